// The votes over a track's histories: each time a track takes a record, its text and its country,
// state and type labels are recomputed from everything the track has seen.
//
// The operations read a track's histories and write only its record (info); they change a
// history only through pushHistoryEntry. A history holds at most kMaxHistory entries, oldest
// first. Texts must be valid UTF-8 (the frame driver writes nothing else); an invalid text makes
// voteText throw std::out_of_range from utf8ToUtf32.
#ifndef QZ_TRACKING_QZTRACKVOTING_H_
#define QZ_TRACKING_QZTRACKVOTING_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tracking/qzTrackerLP.h"

constexpr size_t kMaxHistory = 30;

// Appends entry. When the history already holds kMaxHistory or more entries, one goes first: the
// oldest with dropOldest, otherwise the lowest-scored (by score; the earliest among equals).
void pushHistoryEntry(std::vector<QzLPHistoryEntry>& history, bool dropOldest,
                      QzLPHistoryEntry entry);

// Majority vote with a confident-minority override, on score2 only.
// The majority label is the most frequent (ties: first in byte order), scored by its best score2
// (at least 0). The top entry is the first with the highest positive score2. The top entry wins
// when its score2 beats the majority's and its label occurs at least 0.3 times as often.
// Example: X 50, X 50, Y 90 gives (Y, 90); ten X at 40 and two Y at 90 give (X, 40), since
// 2 < 0.3 * 10. An empty history gives ("NA", 0).
std::pair<std::string, int32_t> voteLabel(const std::vector<QzLPHistoryEntry>& history);

// For each feature k (country, state, type) whose switch advFlags[k] is non-zero: votes the k-th
// history with voteLabel into (L, s); when s is below the score of the first candidate, s becomes
// that score times 1.1 in single precision, rounded to nearest with halves to even (55 gives
// 60.5, so 60), saturating at the int32 maximum, so repeated matches never overflow; L with
// score s moves to the front of the five candidates (the old candidate carrying L is removed,
// or the fifth when none does); the feature text becomes L and its
// confidence s + baseScore (0 when s is 0). Each candidate's confidence becomes its score +
// baseScore (0 when the score is 0). Sums saturate at the int32 bounds. A feature whose switch is
// 0 keeps its text, confidence and candidates.
// Example: label score 50 and a first candidate at 60 give 66; the next match 73, then 80, 88...
void voteAdvFeatures(QzLPTrack& track, const int32_t advFlags[3], int32_t baseScore);

// Votes the track's text from textHistory, writes it into info.text (cut at a whole character to
// at most 159 bytes) and returns the text score: the best score2 among the entries of the chosen
// length, at least 0.
//
// 1. Length: the code-point length that carries the best score of the history; among several,
//    the one with the most entries, then the shortest.
// 2. Entries of that length vote when their score is at least the best of them minus 10.
// 3. Per position each voting character adds weight to a tally; the highest total wins (ties: the
//    higher count of readings, then the smaller code point). A position with an empty tally ends
//    the text. Profile 0 weighs Latin letters and digits by kCharLookAlikeTable, so a character
//    also supports the characters it is mistaken for (a B read adds 3 to B, 2 to 8, 1 to P and R).
//    Other profiles give each character exp(score * W * 0.1) for itself only, W growing by 0.05
//    per preceding voting entry in a row that read the same character. Characters above 127
//    always weigh exponentially; other characters without a row (lower case, '-') add nothing.
// Example (profile 6): "AB123CD" at 90, "AB123CD" at 90, "A8123CD" at 90: position 1 gives B
// e^9 + e^9.45 against 8 e^9, so the text is "AB123CD".
int32_t voteText(QzLPTrack& track, int32_t profile);

#endif  // QZ_TRACKING_QZTRACKVOTING_H_
