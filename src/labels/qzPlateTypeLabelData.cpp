// Plate-type and Gulf class labels, transcribed from the label documentation.
// Generated once by a script; edit only together with the documentation.

#include "labels/qzLabelTables.h"

// clang-format off
// 52 labels; index = class of the network output.
const char* const kQatarPlateTypeLabels[52] = {
    /*   0 */ "!", "QAT_ARM_1", "QAT_ARM_2", "QAT_ARM_3", "QAT_ISF_1", "QAT_ISF_2", "QAT_ISF_3",
    /*   7 */ "QAT_ISF_4", "QAT_TRK_1", "QAT_TRK_2", "QAT_GOV_1", "QAT_GOV_2", "QAT_POL_1",
    /*  13 */ "QAT_POL_2", "QAT_POL_3", "QAT_POL_4", "QAT_MOTO_1", "QAT_MOTO_2", "QAT_PRV_1",
    /*  19 */ "QAT_PRV_2", "QAT_PRV_3", "QAT_PRV_4", "QAT_PRV_5", "QAT_PRV_6", "QAT_PRV_7",
    /*  25 */ "QAT_PRV_8", "QAT_PRV_9", "QAT_PUB_1", "QAT_PUB_2", "QAT_TEMP_1", "QAT_TAXI_1",
    /*  31 */ "QAT_TAXI_2", "QAT_TAXI_3", "QAT_TRL_1", "QAT_TRL_2", "QAT_AMIRI_1", "QAT_AMIRI_2",
    /*  37 */ "QAT_ROYAL_1", "QAT_DIP_1", "QAT_DIP_2", "QAT_UNO_1", "QAT_UNO_2", "QAT_EXP_1",
    /*  43 */ "QAT_EXP_2", "QAT_EXP_3", "QAT_DLR_1", "QAT_DLR_2", "QAT_AIR_1", "QAT_EQP_1",
    /*  49 */ "QAT_COM_1", "QAT_UE_1", "QAT_LIMO_1",
};

// 168 labels; index = class of the network output.
const char* const kUaePlateTypeLabels[168] = {
    /*   0 */ "AZ_PRV_0", "AZ_PRV_1", "AZ_PRV_2", "AZ_PRV_3", "AZ_PRV_4", "AZ_PRV_5", "AZ_PRV_6",
    /*   7 */ "AZ_PRV_7", "AZ_PRV_8", "AZ_PRV_9", "AZ_PRV_10", "AZ_PRV_11", "AZ_PRV_12",
    /*  13 */ "AZ_PRV_13", "AJ_PRV_0", "AJ_PRV_1", "AJ_PRV_2", "AJ_PRV_3", "AJ_PRV_4", "AJ_PRV_5",
    /*  20 */ "DU_PRV_0", "DU_PRV_1", "DU_PRV_2", "DU_PRV_3", "DU_PRV_4", "DU_PRV_5", "DU_PRV_6",
    /*  27 */ "DU_PRV_7", "DU_PRV_8", "DU_PRV_9", "DU_PRV_10", "DU_PRV_11", "DU_PRV_12",
    /*  33 */ "DU_PRV_13", "DU_PRV_14", "DU_PRV_15", "FU_PRV_0", "FU_PRV_1", "RK_PRV_0", "RK_PRV_1",
    /*  40 */ "RK_PRV_2", "RK_PRV_3", "RK_PRV_4", "RK_PRV_5", "RK_PRV_6", "RK_PRV_7", "SH_PRV_0",
    /*  47 */ "SH_PRV_1", "SH_PRV_2", "SH_PRV_3", "SH_PRV_4", "SH_PRV_5", "SH_PRV_6", "SH_PRV_7",
    /*  54 */ "UQ_PRV_0", "UQ_PRV_1", "UQ_PRV_2", "UQ_PRV_3", "UQ_PRV_4", "UQ_PRV_5", "AZ_TAX_0",
    /*  61 */ "AJ_TAX_0", "DU_TAX_0", "DU_TAX_1", "DU_TAX_2", "DU_TAX_3", "DU_TAX_4", "DU_TAX_5",
    /*  68 */ "FU_TAX_0", "RK_TAX_0", "RK_TAX_1", "SH_TAX_0", "SH_TAX_1", "UQ_TAX_0", "UQ_TAX_1",
    /*  75 */ "AZ_HIRE_0", "AJ_HIRE_0", "AJ_HIRE_1", "AJ_HIRE_2", "AJ_HIRE_3", "AJ_HIRE_4",
    /*  81 */ "DU_HIRE_0", "RK_HIRE_0", "SH_HIRE_0", "SH_HIRE_1", "SH_HIRE_2", "AZ_COM_0",
    /*  87 */ "DU_COM_0", "SH_COM_0", "AZ_MOTO_0", "AZ_MOTO_1", "AZ_MOTO_2", "AZ_MOTO_3",
    /*  93 */ "AJ_MOTO_0", "AJ_MOTO_1", "AJ_MOTO_2", "DU_MOTO_0", "DU_MOTO_1", "FU_MOTO_0",
    /*  99 */ "FU_MOTO_1", "FU_MOTO_2", "RK_MOTO_0", "RK_MOTO_1", "RK_MOTO_2", "SH_MOTO_0",
    /* 105 */ "UQ_MOTO_0", "AZ_EXP_0", "AZ_EXP_1", "AJ_EXP_0", "AJ_EXP_1", "AJ_EXP_2", "DU_EXP_0",
    /* 112 */ "DU_EXP_1", "DU_EXP_2", "FU_EXP_0", "FU_EXP_1", "RK_EXP_0", "RK_EXP_1", "SH_EXP_0",
    /* 119 */ "SH_EXP_1", "UQ_EXP_0", "DU_TRF_0", "AZ_TRA_0", "AZ_TEST_0", "AJ_TEST_0", "FU_TEST_0",
    /* 126 */ "RK_TEST_0", "AZ_POL_0", "AZ_POL_1", "AZ_POL_2", "AZ_POL_3", "AJ_POL_0", "DU_POL_0",
    /* 133 */ "DU_POL_1", "RK_POL_0", "RK_POL_1", "SH_POL_0", "AZ_LRN_0", "DU_LRN_0", "SH_LRN_0",
    /* 140 */ "DIPCC_0", "DIPCC_1", "DIPCC_2", "DIPCC_3", "DIPIO_0", "DIPIO_1", "DIPIO_2",
    /* 147 */ "DIPIO_3", "DIPCD_0", "DIPCD_1", "DIPCD_2", "DIPCD_3", "ARMY_0", "ARMY_1", "ARMY_2",
    /* 155 */ "ARMY_3", "GOV_0", "GOV_1", "GOV_2", "GOV_3", "GOV_4", "GOV_5", "GOV_6", "GOV_7",
    /* 164 */ "GOV_8", "Other_0", "Other_1", "Other_2",
};

// 41 labels; index = class of the network output.
const char* const kIraqPlateTypeLabels[41] = {
    /*   0 */ "!", "IRQ_PRIVATE_1", "IRQ_PRIVATE_2", "IRQ_PRIVATE_3", "IRQ_PRIVATE_4",
    /*   5 */ "IRQ_PRIVATE_5", "IRQ_PRIVATE_6", "IRQ_HIRE_1", "IRQ_HIRE_2", "IRQ_HIRE_3",
    /*  10 */ "IRQ_HIRE_4", "IRQ_GOVERNMENT_1", "IRQ_GOVERNMENT_2", "IRQ_GOVERNMENT_3",
    /*  14 */ "IRQ_GOVERNMENT_4", "IRQ_GOVERNMENT_5", "IRQ_GOVERNMENT_6", "IRQ_TRUCKS_1",
    /*  18 */ "IRQ_TRUCKS_2", "IRQ_TRUCKS_3", "IRQ_TRUCKS_4", "IRQ_TRUCKS_5", "IRQ_AGRO_1",
    /*  23 */ "IRQ_AGRO_2", "IRQ_AGRO_3", "IRQ_TEMP_1", "IRQ_TEMP_2", "IRQ_TEMP_3", "IRQ_TEMP_4",
    /*  29 */ "IRQ_ARMY_1", "IRQ_ARMY_2", "IRQ_ARMY_3", "IRQ_ARMY_4", "IRQ_ARMY_5", "IRQ_ARMY_6",
    /*  35 */ "IRQ_DIPL_1", "IRQ_BORDER_1", "IRQ_BORDER_2", "IRQ_BORDER_3", "IRQ_BORDER_4",
    /*  40 */ "IRQ_BORDER_5",
};

// 34 labels; index = class of the network output.
const char* const kSaudiPlateTypeLabels[34] = {
    /*   0 */ "!", "1_PRIVATE", "8_PRIVATE", "9_COMMERCIAL", "10_PUBLIC_TRANSPORT", "11_DIPL",
    /*   6 */ "12_TEMP", "13_CUSTOM", "14_PRIVATE", "15_COMMERCIAL", "16_PUBLIC_TRANSPORT",
    /*  11 */ "17_DIPL", "18_TEMP", "20_PUBLIC_WORKS", "21_PRIVATE", "22_CUSTOM", "23_TRUCK",
    /*  17 */ "24_PRIVATE", "25_CUSTOM", "26_TRUCK", "27_TAXI", "30_TEMP", "31_BUS", "32_MOTO",
    /*  24 */ "33_DIPL", "34_DIPL", "35_CUSTOM", "36_CUSTOM", "37_CUSTOM", "38_CUSTOM", "39_CUSTOM",
    /*  31 */ "40_PRIVATE", "4_DIPL", "19_TEMP",
};

// 202 labels; index = class of the network output.
const char* const kGulfPlateClassLabels[202] = {
    /*   0 */ "!", "NOT_PLATE", "AZ_PRV_0", "AZ_PRV_1", "AZ_PRV_2", "AZ_PRV_3", "AZ_PRV_4",
    /*   7 */ "AZ_PRV_5", "AZ_PRV_6", "AZ_PRV_7", "AZ_TAX_0", "AZ_HIRE_0", "AZ_COM_0", "AZ_COM_1",
    /*  14 */ "AZ_MOTO_0", "AZ_MOTO_1", "AZ_MOTO_2", "AZ_MOTO_3", "AZ_EXP_0", "AZ_EXP_1",
    /*  20 */ "AZ_EXP_2", "AZ_TEST_0", "AZ_TRL_0", "AZ_TRA_0", "AZ_POL_0", "AZ_POL_1", "AZ_POL_2",
    /*  27 */ "AZ_POL_3", "AZ_LRN_0", "AJ_PRV_0", "AJ_PRV_1", "AJ_PRV_2", "AJ_PRV_3", "AJ_PRV_4",
    /*  34 */ "AJ_PRV_5", "AJ_TAX_0", "AJ_HIRE_0", "AJ_HIRE_1", "AJ_HIRE_2", "AJ_HIRE_3",
    /*  40 */ "AJ_MOTO_0", "AJ_MOTO_1", "AJ_MOTO_2", "AJ_EXP_0", "AJ_EXP_1", "AJ_EXP_2",
    /*  46 */ "AJ_TEST_0", "AJ_POL_0", "DU_PRV_0", "DU_PRV_1", "DU_PRV_2", "DU_PRV_3", "DU_PRV_4",
    /*  53 */ "DU_PRV_5", "DU_PRV_6", "DU_PRV_7", "DU_PRV_8", "DU_PRV_9", "DU_PRV_10", "DU_PRV_11",
    /*  60 */ "DU_PRV_12", "DU_PRV_13", "DU_PRV_14", "DU_TAX_0", "DU_TAX_1", "DU_TAX_2", "DU_TAX_3",
    /*  67 */ "DU_TAX_4", "DU_TAX_5", "DU_HIRE_0", "DU_COM_0", "DU_COM_1", "DU_MOTO_0", "DU_MOTO_1",
    /*  74 */ "DU_EXP_0", "DU_EXP_1", "DU_EXP_2", "DU_TRF_0", "DU_TRL_0", "DU_TRA_0", "DU_POL_0",
    /*  81 */ "DU_POL_1", "DU_POL_2", "DU_POL_3", "DU_POL_4", "DU_POL_5", "DU_LRN_0", "FU_PRV_0",
    /*  88 */ "FU_PRV_1", "FU_PRV_2", "FU_PRV_3", "FU_TAX_0", "FU_MOTO_0", "FU_MOTO_1", "FU_MOTO_2",
    /*  95 */ "FU_EXP_0", "FU_EXP_1", "FU_TEST_0", "RK_PRV_0", "RK_PRV_1", "RK_PRV_2", "RK_PRV_3",
    /* 102 */ "RK_PRV_4", "RK_PRV_5", "RK_PRV_6", "RK_PRV_7", "RK_PRV_8", "RK_PRV_9", "RK_TAX_0",
    /* 109 */ "RK_TAX_1", "RK_HIRE_0", "RK_COM_0", "RK_MOTO_0", "RK_MOTO_1", "RK_MOTO_2",
    /* 115 */ "RK_EXP_0", "RK_EXP_1", "RK_TEST_0", "RK_POL_0", "RK_POL_1", "RK_Other_0",
    /* 121 */ "RK_Other_1", "SH_PRV_0", "SH_PRV_1", "SH_PRV_2", "SH_PRV_3", "SH_PRV_4", "SH_PRV_5",
    /* 128 */ "SH_PRV_6", "SH_PRV_7", "SH_TAX_0", "SH_TAX_1", "SH_HIRE_0", "SH_HIRE_1", "SH_HIRE_2",
    /* 135 */ "SH_COM_0", "SH_MOTO_0", "SH_EXP_0", "SH_EXP_1", "SH_TRA_0", "SH_POL_0", "SH_LRN_0",
    /* 142 */ "UQ_PRV_0", "UQ_PRV_1", "UQ_PRV_2", "UQ_PRV_3", "UQ_PRV_4", "UQ_PRV_5", "UQ_PRV_6",
    /* 149 */ "UQ_PRV_7", "UQ_TAX_0", "UQ_TAX_1", "UQ_TAX_2", "UQ_MOTO_0", "UQ_EXP_0", "ARMY_0",
    /* 156 */ "ARMY_1", "DIP_0", "DIP_1", "DIP_2", "DIP_3", "GOV_0", "GOV_1", "GOV_2", "GOV_3",
    /* 165 */ "GOV_4", "GOV_5", "GOV_6", "GOV_7", "Other_0", "Other_1", "QAT", "SAU", "LBN", "BHR",
    /* 175 */ "OMN", "KWT", "IRQ", "YEM", "JOR", "SYR", "EGY", "AJ_PRV_6", "AZ_PRV_8", "AZ_PRV_9",
    /* 185 */ "AZ_PRV_10", "AZ_PRV_16", "AZ_PRV_12", "AZ_PRV_13", "AZ_PRV_14", "AZ_PRV_11",
    /* 191 */ "AZ_PRV_15", "AZ_PRV_17", "DIP_8", "DIP_9", "DIP_10", "DIP_11", "DIP_4", "DIP_5",
    /* 199 */ "DIP_6", "DIP_7", "UQ_PRV_8",
};

// 48 labels; index = class of the network output.
const char* const kKuwaitPlateTypeLabels[48] = {
    /*   0 */ "!", "KWT_PRIVATE_0", "KWT_PRIVATE_1", "KWT_PRIVATE_2", "KWT_PRIVATE_3",
    /*   5 */ "KWT_PRIVATE_4", "KWT_PRIVATE_5", "KWT_PRIVATE_6", "KWT_PRIVATE_7", "KWT_PRIVATE_8",
    /*  10 */ "KWT_PRIVATE_9", "KWT_PRIVATE_10", "KWT_MOTO_0", "KWT_MOTO_1", "KWT_PUBLIC_0",
    /*  15 */ "KWT_PUBLIC_1", "KWT_PUBLIC_2", "KWT_PUBLIC_3", "KWT_POLICE_0", "KWT_POLICE_1",
    /*  20 */ "KWT_POLICE_2", "KWT_GOVERNMENT_0", "KWT_GOVERNMENT_1", "KWT_GOVERNMENT_2",
    /*  24 */ "KWT_GOVERNMENT_3", "KWT_DIPL_0", "KWT_DIPL_1", "KWT_FOREIGN_0", "KWT_FOREIGN_1",
    /*  29 */ "KWT_FOREIGN_2", "KWT_FOREIGN_3", "KWT_FOREIGN_4", "KWT_HEAVY_0", "KWT_HEAVY_1",
    /*  34 */ "KWT_HEAVY_2", "KWT_TEMP_0", "KWT_TEMP_1", "KWT_TEMP_2", "KWT_ARMY_0", "KWT_ARMY_1",
    /*  40 */ "KWT_TAXI_0", "KWT_AIRPORT_0", "KWT_BORDER_0", "KWT_BORDER_1", "KWT_BORDER_2",
    /*  45 */ "KWT_BORDER_3", "KWT_BORDER_4", "KWT_BORDER_5",
};
// clang-format on
