// The alphabets of the network OCR: per country, the Unicode code point that each class index of
// the recognizer stands for, and the marker text that makes the OCR discard a reading.
//
// Contract:
// - kOcrAlphabets holds 35 rows, country id -> code points in class order; a row has exactly as
//   many entries as the country's kOcrAlphabetSizes row (the class count C the recognizer gives
//   per character position). Class 0 of every alphabet is '!' (U+0021), the reject class; no code
//   point occurs twice in one alphabet.
// - A country without a row (0, 2, 7..10, 12, 18, 20, 22, 23, 25..28, 34, 40, 45, 48, 49, 54..56,
//   58) reads with kDefaultOcrAlphabet: "!", A..Z, 0..9 (C = 37).
// - Some classes are tokens rather than plate characters: the Thailand (33) and Bangladesh (47)
//   alphabets hold Cyrillic, hiragana and Latin classes that the country text rules replace by
//   province or region names; Italy (39) and Europe (3) end with the euro sign U+20AC.
// - Everything here is built once when the library loads and only read afterwards: any thread may
//   read it without locking.
//
// Example: ocrAlphabet(4) is "!", A..E, H, K, M, O, P, T, X, Y, 0..9 (24 classes), so
// ocrClassUtf8(4, 6) is "H"; ocrAlphabet(2) is the default, ocrClassUtf8(2, 36) is "9", and
// ocrClassUtf8(2, 37) throws std::out_of_range.
#ifndef QZ_READING_QZOCRALPHABETS_H_
#define QZ_READING_QZOCRALPHABETS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using QzOcrAlphabet = std::vector<uint32_t>;

// Country id -> alphabet, 35 rows.
extern const std::map<int32_t, QzOcrAlphabet> kOcrAlphabets;
// The 37 classes of a country without a row.
extern const QzOcrAlphabet kDefaultOcrAlphabet;
// A decoded OCR text that contains this marker is discarded by the OCR.
extern const std::string kOcrDiscardMarker;  // "NEWLP"

// The country's alphabet, or kDefaultOcrAlphabet when it has no row. The reference stays valid
// for the life of the library.
const QzOcrAlphabet& ocrAlphabet(int32_t countryId);

// UTF-8 of class `classIndex` of the alphabet (codePointToUtf8 of its code point). Throws
// std::out_of_range when classIndex is outside 0..alphabet.size() - 1.
std::string ocrClassUtf8(const QzOcrAlphabet& alphabet, int32_t classIndex);
// The same with the country's alphabet.
std::string ocrClassUtf8(int32_t countryId, int32_t classIndex);

// ---- the data rows and their notation ----

// One alphabet as the data file writes it: country id, registry code, class count, and the classes
// in order as space-separated items. An item is one printable ASCII character (itself), "U+XXXX"
// (a hexadecimal code point) or "X..Y" with X and Y of those forms (every code point from X to Y
// inclusive). So "! A..C U+00C4" is 33, 65, 66, 67, 196.
struct QzOcrAlphabetRow {
  int32_t country;
  const char* code;
  int32_t classCount;
  const char* classes;
};
constexpr size_t kOcrAlphabetRowCount = 35;
extern const QzOcrAlphabetRow kOcrAlphabetRows[kOcrAlphabetRowCount];

// Expands the notation above into code points. Throws std::invalid_argument for an item of any
// other form, a run whose end lies below its start, or a code point above U+10FFFF.
QzOcrAlphabet expandAlphabetRuns(const std::string& classes);

#endif  // QZ_READING_QZOCRALPHABETS_H_
