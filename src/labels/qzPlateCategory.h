// Plate category converters: a plate-type class label ("DU_TAX_3", "QAT_POL_2", "27_TAXI",
// "KWT_HEAVY_1", "TWN_MACH") becomes a category word of the country's vocabulary ("TAXI",
// "POLICE_BIKE", "PUBLIC_TRANSPORT", "HEAVY"), or "NA" when the label names no known kind.
//
// Each converter owns one keyword table, ordered by the byte-wise order of its keywords. The
// keywords are tried in that order, each searched as a case-sensitive substring anywhere in the
// label; the first keyword found decides. So "ARM" matches "QAT_ARM_2", and a label holding
// both "POL" and "PRV" is "POLICE" under the UAE table because "POL" sorts first.
//
// The label is taken by value; the converters never fail (anything unmapped gives "NA"), keep
// no state besides their table, which is built once on first call (thread-safe), and may be
// called from any number of threads.
#ifndef QZ_LABELS_QZPLATECATEGORY_H_
#define QZ_LABELS_QZPLATECATEGORY_H_

#include <string>

std::string uaePlateCategoryForType(std::string label);     // UAE (20) and Middle East (28)
std::string qatarPlateCategoryForType(std::string label);   // Qatar (32)
std::string iraqPlateCategoryForType(std::string label);    // Iraq (51)
std::string saudiPlateCategoryForType(std::string label);   // Saudi Arabia (35)
std::string taiwanPlateCategoryForType(std::string label);  // Taiwan (6)
std::string kuwaitPlateCategoryForType(std::string label);  // Kuwait (52)

#endif  // QZ_LABELS_QZPLATECATEGORY_H_
