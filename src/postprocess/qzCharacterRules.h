// Rules that set a record's state or plate type from single characters: the German district
// code, the Taiwanese plate type and the Chinese province. None changes the text. The lookup maps
// are built once, on first use, with thread-safe initialisation; afterwards any thread may call
// the rules. Each throws std::out_of_range for a text or state it decodes that is not valid UTF-8.
#ifndef QZ_POSTPROCESS_QZCHARACTERRULES_H_
#define QZ_POSTPROCESS_QZCHARACTERRULES_H_

#include <string>

// Germany: when "DE_" occurs in the state, the state becomes "DE_" followed by what follows its
// first three bytes (and after the rest of a character those bytes cut), with the digits removed
// when that suffix mixes digits and other characters.
// "DE_M1" -> "DE_M", "DE_AB12" -> "DE_AB"; "DE_12", "DE_Other" and "NA" stay. Always true.
bool germanRegionRule(std::string& state);

// Taiwan: a non-empty text's first character names the plate type (使 or 外 "TWN_DIPL", 械 or
// 機 "TWN_MACH", 臨 "TWN_TEMP", 試 "TWN_TEST", 軍 "TWN_ARMY", anything else "TWN_NA"); an empty
// text leaves the type alone. Always true.
bool taiwanPlateTypeRule(const std::string& text, std::string& type);

// China: the state becomes the province whose abbreviation is the text's first character
// (粤 -> "Guangdong", 川 -> "Sichuan"), or "NA". Always true.
bool chinaProvinceRule(const std::string& text, std::string& state);

#endif  // QZ_POSTPROCESS_QZCHARACTERRULES_H_
