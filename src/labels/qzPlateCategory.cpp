/*
 * Maps a plate-type label to a category word by looking for keywords inside it. Each public
 * converter builds its own sorted table from its country's rows on the first call, then passes it
 * with the label to one shared search, so countries differ only in their rows. The first hit ends
 * the search, which makes the sort order of the keywords part of the result.
 */
#include "labels/qzPlateCategory.h"

#include <cstddef>
#include <map>

#include "labels/qzCategoryKeywordData.h"

namespace {

// Keyword -> category, walked in ascending byte order of the keywords (std::string compares
// its bytes as unsigned char, so "Other" sorts between "MOTO" and "POL").
using QzKeywordTable = std::map<std::string, std::string>;

template <std::size_t N>
QzKeywordTable buildKeywordTable(const QzKeywordCategory (&rows)[N]) {
  QzKeywordTable table;
  // The map sorts the rows, so their order in the data has no effect, except that a repeated
  // keyword keeps its first category.
  for (const QzKeywordCategory& row : rows) table.emplace(row.keyword, row.category);
  return table;
}

std::string categoryForLabel(const QzKeywordTable& table, const std::string& label) {
  for (const auto& [keyword, category] : table) {
    // A keyword that begins a longer one sorts before it and hides it: with rows for both "TR" and
    // "TRUCK", the second could never decide.
    if (label.find(keyword) != std::string::npos) return category;
  }
  return "NA";
}

}  // namespace

std::string uaePlateCategoryForType(std::string label) {
  static const QzKeywordTable kUaeCategoryKeywords = buildKeywordTable(kUaeCategoryKeywordRows);
  return categoryForLabel(kUaeCategoryKeywords, label);
}

std::string qatarPlateCategoryForType(std::string label) {
  static const QzKeywordTable kQatarCategoryKeywords = buildKeywordTable(kQatarCategoryKeywordRows);
  return categoryForLabel(kQatarCategoryKeywords, label);
}

std::string iraqPlateCategoryForType(std::string label) {
  static const QzKeywordTable kIraqCategoryKeywords = buildKeywordTable(kIraqCategoryKeywordRows);
  return categoryForLabel(kIraqCategoryKeywords, label);
}

std::string saudiPlateCategoryForType(std::string label) {
  static const QzKeywordTable kSaudiCategoryKeywords = buildKeywordTable(kSaudiCategoryKeywordRows);
  return categoryForLabel(kSaudiCategoryKeywords, label);
}

std::string taiwanPlateCategoryForType(std::string label) {
  static const QzKeywordTable kTaiwanCategoryKeywords =
      buildKeywordTable(kTaiwanCategoryKeywordRows);
  return categoryForLabel(kTaiwanCategoryKeywords, label);
}

std::string kuwaitPlateCategoryForType(std::string label) {
  static const QzKeywordTable kKuwaitCategoryKeywords =
      buildKeywordTable(kKuwaitCategoryKeywordRows);
  return categoryForLabel(kKuwaitCategoryKeywords, label);
}
