// Text rules for plates written in Latin capitals and digits: India drops texts that cannot be
// plates, Great Britain and France settle the letter-or-digit look-alikes. Texts of these
// countries are ASCII, so lengths and positions count bytes. The rules keep no state; any thread
// may call them.
#ifndef QZ_POSTPROCESS_QZPLAUSIBILITYRULES_H_
#define QZ_POSTPROCESS_QZPLAUSIBILITYRULES_H_

#include <string>

#include "countries/qzCountryRulesDB.h"

// India: false drops the text. With L its length in bytes and W each of rules.nonPlateWords in
// order (length Lw):
//  1. L >= 7: drop a text of digits only, or of the letters "ACEFGHJKLMNPRTUVWXYZ" only.
//  2. Drop a text equal to W, or, when L < 1.6 * Lw, whose look-alike similarity to W is above 70.
//  3. L >= 7: every W with Lw < L is compared with the windows of Lw code points starting at
//     k = 0 .. L - Lw (a window running past the end is shorter, one starting past it empty).
//     Until some window has scored above 70, a window above 90 drops the text only when
//     Lw >= 0.5 * L, and a window above 70 arms the rule; once armed (by an earlier window, of
//     this word or an earlier one) any window above 90 drops it.
// Example, words {"WXYZ", "KLM"}, text "3WXYQ4KLM6": the window "WXYQ" (75) arms, "KLM" (100)
// drops; with the words the other way round "KLM" only arms (3 < 5) and the text stays.
// Throws std::out_of_range for a text that is not valid UTF-8.
bool isPlausiblePlateText(const std::string& text, const QzCountryRules& rules);

// Great Britain: each 'I', '1', 'O' and '0' is decided from the layout of kBritishPlatePatterns
// (same length) that fits the other characters best (most positions where a digit meets '1' or
// another character meets 'L'; then the greatest weight; then the earliest row). In a layout
// that may not hold I, 'I' and '1' become '1'; otherwise the character becomes the digit of its
// pair ('1', '0') where the layout has '1' and the letter ('I', 'O') where it has 'L'. With no
// layout of the text's length every 'I' becomes '1'. Always true.
// Examples: IO12ABC -> 1O12ABC, AB12C0E -> AB12COE, ABI1234 stays, 0I1O1 -> O11O1.
bool fixAmbiguousByPattern(std::string& text);

// France: each 'I' or '1' strictly inside the text becomes 'I' when the character before it
// (as already rewritten) is a digit, the one after it is 'T' and only digits follow the 'T';
// otherwise '1'. First and last characters never change. Always true.
// Examples: 51T23 -> 5IT23, 12I34 -> 12134, 5IIT9 -> 51IT9, 3IT4A -> 31T4A.
bool resolveIOrOne(std::string& text);

#endif  // QZ_POSTPROCESS_QZPLAUSIBILITYRULES_H_
