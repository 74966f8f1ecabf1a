/*
 * Binds country ids to converter functions. Country 20 is the one id present in all three maps; 28
 * shares its category converter but has no colour or code row.
 */
#include "labels/qzLabelConverters.h"

#include "labels/qzPlateCategory.h"
#include "labels/qzUaePlateConverters.h"

const std::map<std::int32_t, QzLabelConverter> kPlateCategoryConverters = {
    {20, uaePlateCategoryForType},    {28, uaePlateCategoryForType},
    {32, qatarPlateCategoryForType},  {6, taiwanPlateCategoryForType},
    {52, kuwaitPlateCategoryForType}, {51, iraqPlateCategoryForType},
    {35, saudiPlateCategoryForType},
};

const std::map<std::int32_t, QzLabelConverter> kPlateColorConverters = {
    {20, uaePlateColorForType},
};

const std::map<std::int32_t, QzPlateCodeConverter> kPlateCodeConverters = {
    {20, uaePlateCodeFromText},
};
