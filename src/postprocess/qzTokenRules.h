// Thai and Bangladeshi plates name their province or region in native script; the OCR reads the
// name as one token character, which these rules turn back into the name.
#ifndef QZ_POSTPROCESS_QZTOKENRULES_H_
#define QZ_POSTPROCESS_QZTOKENRULES_H_

#include <string>

// Thailand: not applied yet; the three strings are kept as they are. Always true.
bool thaiProvinceRule(std::string& text, std::string& country, std::string& state);

// Bangladesh: not applied yet; the three strings are kept as they are. Always true.
bool bangladeshRegionRule(std::string& text, std::string& country, std::string& state);

#endif  // QZ_POSTPROCESS_QZTOKENRULES_H_
