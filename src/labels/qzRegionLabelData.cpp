// Region class labels, transcribed from the label documentation.
// Generated once by a script; edit only together with the documentation.

#include "labels/qzLabelTables.h"

// clang-format off
// 13 labels; index = class of the network output.
const char* const kCanadaRegionLabels[13] = {
    /*   0 */ "CA_AB", "CA_BC", "CA_MB", "CA_NB", "CA_NL", "CA_NS", "CA_NT", "CA_NU", "CA_ON",
    /*   9 */ "CA_PE", "CA_QC", "CA_SK", "CA_YT",
};

// 33 labels; index = class of the network output.
const char* const kMexicoRegionLabels[33] = {
    /*   0 */ "MX_AGU", "MX_BCN", "MX_BCS", "MX_CAM", "MX_CHH", "MX_CHP", "MX_CMX", "MX_COA",
    /*   8 */ "MX_COL", "MX_DUR", "MX_GRO", "MX_GUA", "MX_HID", "MX_JAL", "MX_MEX", "MX_MIC",
    /*  16 */ "MX_MOR", "MX_NAY", "MX_NLE", "MX_OAX", "MX_Other", "MX_PUE", "MX_QUE", "MX_ROO",
    /*  24 */ "MX_SIN", "MX_SLP", "MX_SON", "MX_TAB", "MX_TAM", "MX_TLA", "MX_VER", "MX_YUC",
    /*  32 */ "MX_ZAC",
};

// 53 labels; index = class of the network output.
const char* const kUsaRegionLabels[53] = {
    /*   0 */ "!", "US_AK", "US_AL", "US_AR", "US_AZ", "US_CA", "US_CO", "US_CT", "US_DE", "US_FL",
    /*  10 */ "US_GA", "US_HI", "US_IA", "US_ID", "US_IL", "US_IN", "US_KS", "US_KY", "US_LA",
    /*  19 */ "US_MA", "US_MD", "US_ME", "US_MI", "US_MN", "US_MO", "US_MS", "US_MT", "US_NC",
    /*  28 */ "US_ND", "US_NE", "US_NH", "US_NJ", "US_NM", "US_NV", "US_NY", "US_OH", "US_OK",
    /*  37 */ "US_OR", "US_Other", "US_PA", "US_RI", "US_SC", "US_SD", "US_TN", "US_TX", "US_UT",
    /*  46 */ "US_VA", "US_VI", "US_VT", "US_WA", "US_WI", "US_WV", "US_WY",
};

// 100 labels; index = class of the network output.
const char* const kNorthAmericaRegionLabels[100] = {
    /*   0 */ "!", "NOT_PLATE", "CA_AB", "CA_BC", "CA_MB", "CA_NB", "CA_NL", "CA_NT", "CA_NS",
    /*   9 */ "CA_NU", "CA_ON", "CA_PE", "CA_QC", "CA_SK", "CA_YT", "MX_AGU", "MX_BCN", "MX_BCS",
    /*  18 */ "MX_CAM", "MX_CHP", "MX_CHH", "MX_COA", "MX_COL", "MX_DUR", "MX_CMX", "MX_GUA",
    /*  26 */ "MX_GRO", "MX_HID", "MX_JAL", "MX_MEX", "MX_MIC", "MX_MOR", "MX_NAY", "MX_NLE",
    /*  34 */ "MX_OAX", "MX_PUE", "MX_QUE", "MX_ROO", "MX_SLP", "MX_SIN", "MX_SON", "MX_TAB",
    /*  42 */ "MX_TAM", "MX_TLA", "MX_VER", "MX_YUC", "MX_ZAC", "US_AK", "US_AL", "US_AR", "US_AZ",
    /*  51 */ "US_CA", "US_CO", "US_CT", "US_DE", "US_FL", "US_GA", "US_HI", "US_IA", "US_ID",
    /*  60 */ "US_IL", "US_IN", "US_KS", "US_KY", "US_LA", "US_MA", "US_MD", "US_ME", "US_MI",
    /*  69 */ "US_MN", "US_MO", "US_MS", "US_MT", "US_NC", "US_ND", "US_NE", "US_NH", "US_NJ",
    /*  78 */ "US_NM", "US_NV", "US_NY", "US_OH", "US_OK", "US_OR", "US_Other", "US_PA", "US_RI",
    /*  87 */ "US_SC", "US_SD", "US_TN", "US_TX", "US_UT", "US_VA", "US_VI", "US_VT", "US_WA",
    /*  96 */ "US_WI", "US_WV", "US_WY", "MX_Other",
};

// 5 labels; index = class of the network output.
const char* const kGermanyRegionLabels[5] = {
    /*   0 */ "!", "0", "1", "2", "3",
};

// 12 labels; index = class of the network output.
const char* const kGulfRegionLabels[12] = {
    /*   0 */ "AE_AZ", "AE_AJ", "AE_DU", "AE_FU", "AE_RK", "AE_SH", "AE_UQ", "QAT", "BHR", "OMN",
    /*  10 */ "SAU", "LBN",
};

// 5 labels; index = class of the network output.
const char* const kKubrRegionLabels[5] = {
    /*   0 */ "!", "RUS", "UKR", "KAZ", "BLR",
};

// 18 labels; index = class of the network output.
const char* const kEuropeRegionLabels[18] = {
    /*   0 */ "!", "DEU", "AUT", "CHE", "FIN", "SWE", "CZE", "FRA", "SVN", "GBR", "MCO", "NLD",
    /*  12 */ "ESP", "ITA", "POL", "BEL", "PRT", "LUX",
};

// 4 labels; index = class of the network output.
const char* const kHongKongRegionLabels[4] = {
    /*   0 */ "!", "HKG", "MAC", "CHN",
};

// 4 labels; index = class of the network output.
const char* const kThailandRegionLabels[4] = {
    /*   0 */ "!", "MYS", "SGP", "THA",
};
// clang-format on
