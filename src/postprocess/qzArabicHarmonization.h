// Two-script plates of Saudi Arabia, Egypt and Iraq carry the registration in Latin letters and
// ASCII digits and again in Arabic letters and Arabic-Indic digits. These rules make one half
// agree with the other. The letter maps are built once, on first use, with thread-safe
// initialisation; afterwards any thread may call the rules.
#ifndef QZ_POSTPROCESS_QZARABICHARMONIZATION_H_
#define QZ_POSTPROCESS_QZARABICHARMONIZATION_H_

#include <map>
#include <string>

// Latin capital -> Arabic letter; no Arabic letter occurs twice.
using QzLatinToArabicMap = std::map<char32_t, char32_t>;

// The letter maps of the three rules (17 pairs each).
const QzLatinToArabicMap& saudiLatinToArabic();
const QzLatinToArabicMap& egyptLatinToArabic();
const QzLatinToArabicMap& iraqLatinToArabic();

// Splits text into Latin letters (A-Z), Latin digits (0-9), Arabic letters (values of letters)
// and Arabic-Indic digits (U+0660..U+0669), dropping every other character; the Arabic letters
// are collected in reverse text order. Where Latin and Arabic letters number the same, the
// master script rebuilds the other: from Latin, each mapped Latin letter puts its Arabic letter
// in front of those built so far; from Arabic, the collected letters give their Latin keys in
// collected order and return to text order. Where the digits number the same, the master's
// digits are written in the other script. A text without Latin letters and digits has its Arabic
// letters put back in text order. The result joins Latin letters, Latin digits, Arabic letters,
// Arabic digits (Latin digits first unless latinLettersFirst) when the text held any Arabic
// letter or digit; otherwise it is text unchanged and *hadArabic (when given) becomes false. It
// is true in every other case.
// Example, Arabic master, Latin letters first: "AB12" U+0627 U+0628 -> "BA12" U+0627 U+0628.
// Throws std::out_of_range for a text that is not valid UTF-8.
std::string harmonizeLatinArabic(const QzLatinToArabicMap& letters, const std::string& text,
                                 bool latinIsMaster, bool latinLettersFirst,
                                 bool* hadArabic = nullptr);

// Saudi Arabia: Latin master, Latin digits first. Always true.
bool saudiTextRule(std::string& text);

// Egypt: Arabic master, Latin digits first. Always true.
bool egyptTextRule(std::string& text);

// Iraq: Arabic master, Latin letters first; then the state is the first two bytes of a text
// without Arabic of the form two digits, one non-digit, digits ("12A3456" -> "12"), else "NA".
// Always true.
bool iraqTextRule(std::string& text, std::string& state);

#endif  // QZ_POSTPROCESS_QZARABICHARMONIZATION_H_
