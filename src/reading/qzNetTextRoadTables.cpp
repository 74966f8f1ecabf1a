/*
 * Defines the text road's constant tables, from which a configuration's reading order and region
 * grouping are looked up.
 */
#include "reading/qzNetTextRoadTables.h"

#include "countries/qzCountryRegistry.h"

const std::vector<int32_t> kQatarTextGroups = {32, 20, 35, 36, 28};
const std::vector<int32_t> kSaudiTextGroups = {35, 20, 32, 36, 28};
const std::vector<int32_t> kUaeTextGroups = {20, 32, 35, 36, 28};

// Rows store addresses rather than copies, so the lists defined elsewhere need not be constructed
// before this table.
const std::vector<QzTextGroupRow> kTextGroupRows = {
    {32, 3, &kQatarTextGroups},    {35, 7, &kSaudiTextGroups},      {20, 7, &kUaeTextGroups},
    {52, 1, &kKuwaitMultiMembers}, {5, 3, &kChinaMultiMembers},     {53, 3, &kHongKongMultiMembers},
    {54, 3, &kMacauMultiMembers},  {33, 3, &kThailandMultiMembers},
};

const std::vector<const char*> kGulfOwnGroupLabels = {"SAU", "QAT", "ARE", "EGY", "NA"};
const std::vector<const char*> kMalsinLabels = {"MYS", "SGP"};
