// UAE plate colours and emirate-code rule lists, transcribed from the label documentation.
#ifndef QZ_LABELS_QZUAEPLATEDATA_H_
#define QZ_LABELS_QZUAEPLATEDATA_H_

// clang-format off
// Plate-type labels of each plate colour, in list order. No label stands in two lists.
// 20 labels.
constexpr const char* kUaeBluePlateTypes[] = {
    "DU_EXP_0", "DU_EXP_1", "AZ_EXP_0", "UQ_EXP_0", "SH_EXP_1", "DU_TRF_0", "AZ_POL_2", "AJ_POL_0",
    "RK_EXP_0", "RK_EXP_1", "AJ_EXP_0", "AJ_EXP_1", "AJ_EXP_2", "FU_EXP_0", "FU_EXP_1", "RK_POL_0",
    "RK_POL_1", "GOV_5", "Other_0", "Other_1",
};

// 5 labels.
constexpr const char* kUaeBrownPlateTypes[] = {
    "DU_PRV_11", "DU_PRV_13", "AZ_PRV_2", "SH_PRV_0", "SH_PRV_1",
};

// 19 labels.
constexpr const char* kUaeGreenPlateTypes[] = {
    "AZ_PRV_3", "UQ_TAX_0", "UQ_TAX_1", "UQ_TAX_2", "SH_TAX_0", "AJ_TAX_0", "FU_TAX_0",
    "DU_HIRE_0", "RK_HIRE_0", "SH_HIRE_0", "SH_HIRE_1", "SH_HIRE_2", "AJ_HIRE_0", "AJ_HIRE_1",
    "DU_COM_1", "DU_EXP_2", "DU_TRL_1", "AZ_TRL_0", "DU_TRA_0",
};

// 10 labels.
constexpr const char* kUaeRedPlateTypes[] = {
    "RK_TEST_0", "AJ_TEST_0", "FU_TEST_0", "AZ_POL_0", "AZ_POL_3", "GOV_0", "GOV_2", "GOV_3",
    "ARMY_0", "ARMY_1",
};

// 74 labels.
constexpr const char* kUaeWhitePlateTypes[] = {
    "DU_PRV_0", "DU_PRV_1", "DU_PRV_2", "DU_PRV_3", "DU_PRV_5", "DU_PRV_6", "DU_PRV_7", "DU_PRV_8",
    "DU_PRV_9", "DU_PRV_10", "DU_PRV_12", "DU_PRV_14", "AZ_PRV_1", "AZ_PRV_7", "AZ_PRV_16",
    "AZ_PRV_17", "UQ_PRV_0", "UQ_PRV_1", "UQ_PRV_2", "UQ_PRV_3", "UQ_PRV_4", "UQ_PRV_5",
    "UQ_PRV_6", "UQ_PRV_7", "UQ_PRV_8", "SH_PRV_2", "SH_PRV_3", "SH_PRV_4", "SH_PRV_5", "SH_PRV_6",
    "SH_PRV_7", "RK_PRV_0", "RK_PRV_1", "RK_PRV_2", "RK_PRV_3", "RK_PRV_4", "RK_PRV_5", "RK_PRV_6",
    "RK_PRV_7", "RK_PRV_8", "RK_PRV_9", "AJ_PRV_0", "AJ_PRV_1", "AJ_PRV_2", "AJ_PRV_3", "AJ_PRV_5",
    "AJ_PRV_6", "FU_PRV_0", "FU_PRV_1", "FU_PRV_2", "FU_PRV_3", "DU_COM_0", "SH_COM_0", "RK_COM_0",
    "AZ_COM_0", "AZ_COM_1", "DU_MOTO_0", "DU_MOTO_1", "RK_MOTO_0", "RK_MOTO_1", "RK_MOTO_2",
    "AJ_MOTO_0", "AJ_MOTO_1", "AJ_MOTO_2", "FU_MOTO_0", "FU_MOTO_1", "FU_MOTO_2", "AZ_MOTO_0",
    "AZ_MOTO_2", "UQ_MOTO_0", "SH_MOTO_0", "AZ_TEST_0", "AZ_POL_1", "DU_LRN_0",
};

// 6 labels.
constexpr const char* kUaeYellowPlateTypes[] = {
    "DU_TAX_0", "DU_TAX_1", "DU_TAX_2", "DU_TAX_3", "DU_TAX_4", "DU_TAX_5",
};

// Plate-type lists that choose where the emirate code stands in the plate text.
// 12 entries.
constexpr const char* kUaeLeadingLetterTypeEntries[] = {
    "DU_PRV", "UQ_PRV", "RK_PRV_3", "RK_PRV_6", "RK_PRV_8", "RK_PRV_9", "AJ_PRV_0", "AJ_PRV_1",
    "AJ_PRV_2", "FU_PRV_0", "FU_PRV_2", "FU_PRV_3",
};

// 2 entries.
constexpr const char* kUaeTrailingLetterTypeEntries[] = {
    "RK_PRV_5", "AJ_PRV_5",
};

// 15 entries.
constexpr const char* kUaeFirstDigitTypeEntries[] = {
    "AZ_PRV_1", "AZ_PRV_5", "AZ_PRV_6", "AZ_PRV_7", "SH_PRV_2", "SH_PRV_7", "AZ_HIRE_0",
    "DU_MOTO_1", "AZ_MOTO_2", "AZ_MOTO_3", "AZ_EXP_2", "SH_EXP_0", "AZ_TRL_0", "AZ_TRA_0",
    "SH_TRA_0",
};

// 4 entries.
constexpr const char* kUaeTwoDigitTypeEntries[] = {
    "AZ_PRV_11", "AZ_PRV_15", "AZ_PRV_16", "AZ_PRV_17",
};

// 1 entry.
constexpr const char* kUaeOneOrTwoDigitTypeEntries[] = {
    "AZ_PRV_2",
};

// 25 entries.
constexpr const char* kUaeTwoDigitCodeEntries[] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17",
    "18", "19", "20", "21", "22", "23", "24", "50",
};

// clang-format on

#endif  // QZ_LABELS_QZUAEPLATEDATA_H_
