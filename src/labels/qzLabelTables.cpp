/*
 * Ties country ids to label arrays, one map per kind of label, and looks labels up by country and
 * class index. Several countries share one array, as 53 and 54 do for regions, so editing an array
 * changes the labels of each country that names it.
 */
#include "labels/qzLabelTables.h"

namespace {

// N is deduced from the array itself, so adding or removing a label adjusts the table's length
// without a separate count.
template <std::size_t N>
QzLabelTable tableOf(const char* const (&labels)[N]) {
  return QzLabelTable{labels, N};
}

}  // namespace

const QzLabelTableMap kPlateTypeLabelsByCountry = {
    {32, tableOf(kQatarPlateTypeLabels)},  {20, tableOf(kUaePlateTypeLabels)},
    {52, tableOf(kKuwaitPlateTypeLabels)}, {51, tableOf(kIraqPlateTypeLabels)},
    {35, tableOf(kSaudiPlateTypeLabels)},
};

const QzLabelTableMap kUaeClassLabelsByCountry = {
    {20, tableOf(kGulfPlateClassLabels)},
    {28, tableOf(kGulfPlateClassLabels)},
};

const QzLabelTableMap kGulfClassLabelsByCountry = {
    {20, tableOf(kGulfPlateClassLabels)}, {32, tableOf(kGulfPlateClassLabels)},
    {35, tableOf(kGulfPlateClassLabels)}, {28, tableOf(kGulfPlateClassLabels)},
    {52, tableOf(kGulfPlateClassLabels)},
};

const QzLabelTableMap kRegionLabelsByCountry = {
    {8, tableOf(kCanadaRegionLabels)},    {15, tableOf(kMexicoRegionLabels)},
    {2, tableOf(kUsaRegionLabels)},       {25, tableOf(kNorthAmericaRegionLabels)},
    {28, tableOf(kGulfRegionLabels)},     {20, tableOf(kGulfRegionLabels)},
    {30, tableOf(kKubrRegionLabels)},     {14, tableOf(kGermanyRegionLabels)},
    {3, tableOf(kEuropeRegionLabels)},    {53, tableOf(kHongKongRegionLabels)},
    {33, tableOf(kThailandRegionLabels)}, {54, tableOf(kHongKongRegionLabels)},
};

// The result points into the map's own row, so it is valid only while that row exists.
const QzLabelTable* findLabelTable(const QzLabelTableMap& map, std::int32_t country) noexcept {
  const auto row = map.find(country);
  return row == map.end() ? nullptr : &row->second;
}

const char* findClassLabel(const QzLabelTableMap& map, std::int32_t country,
                           std::size_t classIndex) noexcept {
  // A country without a row yields null before the index is looked at.
  const QzLabelTable* table = findLabelTable(map, country);
  return table == nullptr ? nullptr : table->at(classIndex);
}
