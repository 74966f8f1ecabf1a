// Thai and Bangladeshi plates name their province or region in native script; the OCR reads the
// name as one token character (Cyrillic capitals and hiragana for Thailand; Latin capitals, ASCII
// digits and Cyrillic capitals for Bangladesh). These rules write the names back. They keep no
// state; any thread may call them.
#ifndef QZ_POSTPROCESS_QZTOKENRULES_H_
#define QZ_POSTPROCESS_QZTOKENRULES_H_

#include <string>

// Thailand: every token of the text, taken from the text as it came in, in order, is replaced in
// place (its first occurrence in the current text) by the province's Thai name; the state
// becomes the name of the last token and the country code the registry code of Thailand
// ("THA"). A text without a token leaves the three strings alone. Names hold no token, so a
// second call changes nothing. Always true.
// Example: "1กข234" U+0410 -> "1กข234กรุงเทพมหานคร", state "กรุงเทพมหานคร", country "THA".
// Throws std::out_of_range for a text that is not valid UTF-8, before anything is changed.
bool thaiProvinceRule(std::string& text, std::string& country, std::string& state);

// Bangladesh: as the Thai rule, with the region's Bengali name in the text and its Latin-letter
// name as the state; the country code becomes "BGD". Bengali letters and digits and the Cyrillic
// Ъ, Ы and Ь are not tokens.
// Example: "12" -> the names of the tokens 1 and 2, "জুপুরহাটসিরাজগঞ্জ", state "Serajganj".
bool bangladeshRegionRule(std::string& text, std::string& country, std::string& state);

#endif  // QZ_POSTPROCESS_QZTOKENRULES_H_
