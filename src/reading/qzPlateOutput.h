// The last step of the reading pipeline: the per-country output rules and the readings.
#ifndef QZ_READING_QZPLATEOUTPUT_H_
#define QZ_READING_QZPLATEOUTPUT_H_

#include <cstdint>
#include <string>

#include "reading/qzPlateReading.h"
#include "reading/qzReadingState.h"

// Germany: a region label of decimal digits n becomes "DE_" and the first n characters of the
// text ("DE_Other" for n 0), or "NA" when the text has fewer than n characters; any other label
// stays. Characters are code points, so "MÜL1234" with "3" gives "DE_MÜL". Examples with the
// text "BAB1234": "2" -> "DE_BA", "0" -> "DE_Other", "9" -> "NA".
void germanRegionCode(const std::string& text, std::string& label);

// Vietnam: a text of exactly 8 bytes has its look-alike letters made digits (B -> 8, G -> 6):
// positions 1 to 7 of a text starting with 'T'; otherwise positions 0, 1 and 3 to 7, while
// position 2 goes the other way (8 -> B, 6 -> G). "5B812345" becomes "58B12345"; "51G12345"
// stays.
void lettersToDigits(std::string& text);

// Vietnam: false for a text without a digit, or where a non-digit follows a digit after an
// earlier non-digit; otherwise true when at most 6 digits (7 for a text starting with 'T')
// follow the last non-digit (all digits count when there is none). "58B12345" passes,
// "12345678" fails.
bool isVietnamPlateText(const std::string& text);

// Fills readings from the candidates, in candidate order, until maxReadings are filled; returns
// their number. Per candidate with a text: a type label "NOT_PLATE" drops it; country 25 turns a
// region label "NOT_PLATE" into "NA"; country 14 applies germanRegionCode to the region label and
// its ranked labels; country 16 applies lettersToDigits and drops a text that fails
// isVietnamPlateText; in the Qatar mode a "QAT" candidate whose text score lies below the Qatar
// threshold gets the type "NA". An accepted candidate becomes a duplicate (4) when an earlier
// reading has its text, or 2 when its length lies outside minChars..maxChars; only accepted
// candidates are filled. A candidate within 5 pixels of the image border has its text score
// cut to 90 %. The text is cut before the first character that does not fit 135 bytes, and
// `length` counts the characters kept.
uint64_t emitReadings(QzReadingState& state, const QzReadingRules& rules, QzPlateReading* readings,
                      uint64_t maxReadings);

#endif  // QZ_READING_QZPLATEOUTPUT_H_
