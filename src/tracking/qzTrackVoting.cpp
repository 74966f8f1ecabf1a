#include "tracking/qzTrackVoting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "common/qzUtilities.h"
#include "tracking/qzCharLookAlikeTable.h"

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

int32_t saturatedSum(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, kInt32Min, kInt32Max));
}

// A candidate's confidence: its float score plus the base score, kept within the int32 range.
float candidateConfidence(float score, int32_t baseScore) {
  if (score == 0.0f) return 0.0f;
  const double sum = static_cast<double>(score) + baseScore;
  if (!(sum < kInt32Max)) return static_cast<float>(kInt32Max);
  if (!(sum > kInt32Min)) return static_cast<float>(kInt32Min);
  return static_cast<float>(sum);
}

// score * 1.1 rounded to nearest (halves to even), saturating at the int32 bounds. The product
// is taken in single precision: 55 * 1.1f is exactly 60.5 and gives 60, where the double product
// lies just above the half and would give 61. The rounding itself runs on the float widened to
// double (exact), so a product beyond the int32 range still saturates.
int32_t raisedScore(float score) {
  const float product = score * 1.1f;
  const double raised = std::nearbyint(static_cast<double>(product));
  if (!(raised < kInt32Max)) return kInt32Max;
  if (!(raised > kInt32Min)) return kInt32Min;
  return static_cast<int32_t>(raised);
}

struct Tally {
  double total = 0.0;
  int32_t count = 0;
};

}  // namespace

const QzLookAlikeRow* findLookAlikeRow(char32_t c) {
  static const std::array<const QzLookAlikeRow*, 128> index = [] {
    std::array<const QzLookAlikeRow*, 128> rows{};
    for (const QzLookAlikeRow& row : kCharLookAlikeTable) {
      rows[static_cast<unsigned char>(row.key)] = &row;
    }
    return rows;
  }();
  return c < 128 ? index[c] : nullptr;
}

void pushHistoryEntry(std::vector<QzLPHistoryEntry>& history, bool dropOldest,
                      QzLPHistoryEntry entry) {
  if (history.size() >= kMaxHistory) {
    if (dropOldest) {
      history.erase(history.begin());
    } else {
      // min_element returns the first of equal minima: the earliest goes.
      history.erase(std::min_element(
          history.begin(), history.end(),
          [](const QzLPHistoryEntry& a, const QzLPHistoryEntry& b) { return a.score < b.score; }));
    }
  }
  history.push_back(std::move(entry));
}

std::pair<std::string, int32_t> voteLabel(const std::vector<QzLPHistoryEntry>& history) {
  if (history.empty()) return {"NA", 0};
  // std::string orders by unsigned bytes, so the map walks the labels in byte order.
  std::map<std::string, int32_t> counts;
  for (const QzLPHistoryEntry& e : history) ++counts[e.label];
  auto majority = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->second > majority->second) majority = it;
  }
  int32_t majorityScore = 0;
  const QzLPHistoryEntry* top = nullptr;
  for (const QzLPHistoryEntry& e : history) {
    if (e.label == majority->first) majorityScore = std::max(majorityScore, e.score2);
    if (e.score2 > 0 && (top == nullptr || e.score2 > top->score2)) top = &e;
  }
  if (top != nullptr && top->score2 > majorityScore) {
    // The top label occurs at least 0.3 times as often as the majority label.
    const int64_t topCount = counts[top->label];
    if (10 * topCount >= 3 * static_cast<int64_t>(majority->second)) {
      return {top->label, top->score2};
    }
  }
  return {majority->first, majorityScore};
}

void voteAdvFeatures(QzLPTrack& track, const int32_t advFlags[3], int32_t baseScore) {
  QZ_LPR_LPInfoEx& info = track.info;
  const std::vector<QzLPHistoryEntry>* histories[3] = {&track.countryHistory, &track.stateHistory,
                                                       &track.typeHistory};
  QZ_LPR_AdvFeatureCandidate* lists[3] = {info.countryCandidates, info.stateCandidates,
                                          info.typeCandidates};
  char* texts[3] = {info.country, info.state, info.type};
  int32_t* confidences[3] = {&info.countryConfidence, &info.stateConfidence, &info.typeConfidence};
  for (int k = 0; k < 3; ++k) {
    if (advFlags[k] == 0) continue;
    auto [label, score] = voteLabel(*histories[k]);
    QZ_LPR_AdvFeatureCandidate* candidates = lists[k];
    if (static_cast<float>(score) < candidates[0].score) score = raisedScore(candidates[0].score);

    struct Entry {
      float score;
      std::string label;
    };
    std::vector<Entry> list;
    list.reserve(QZ_LPR_MAX_RANKS + 1);
    for (int r = 0; r < QZ_LPR_MAX_RANKS; ++r) {
      list.push_back({candidates[r].score, fieldText(candidates[r].label, QZ_LPR_TEXT_SIZE)});
    }
    auto same = std::find_if(list.begin(), list.end(),
                             [&label = label](const Entry& e) { return e.label == label; });
    list.erase(same != list.end() ? same : list.end() - 1);
    list.insert(list.begin(), Entry{static_cast<float>(score), label});

    for (int r = 0; r < QZ_LPR_MAX_RANKS; ++r) {
      candidates[r].score = list[r].score;
      candidates[r].confidence = candidateConfidence(list[r].score, baseScore);
      copyTextField(candidates[r].label, QZ_LPR_TEXT_SIZE, list[r].label);
    }
    copyTextField(texts[k], QZ_LPR_TEXT_SIZE, label);
    *confidences[k] = score != 0 ? saturatedSum(score, baseScore) : 0;
  }
}

int32_t voteText(QzLPTrack& track, int32_t profile) {
  const std::vector<QzLPHistoryEntry>& history = track.textHistory;
  std::vector<std::u32string> codePoints;
  codePoints.reserve(history.size());
  for (const QzLPHistoryEntry& e : history) codePoints.push_back(utf8ToUtf32(e.label));

  // 1. Length choice: among the lengths that carry the best score, the most frequent, then the
  // shortest. The true best score is used, so a history of low scores still votes a text.
  struct LengthStats {
    int32_t entries = 0;
    int32_t best = kInt32Min;
  };
  std::map<size_t, LengthStats> lengths;
  int32_t best = kInt32Min;
  for (size_t i = 0; i < history.size(); ++i) {
    LengthStats& s = lengths[codePoints[i].size()];
    ++s.entries;
    s.best = std::max(s.best, history[i].score);
    best = std::max(best, history[i].score);
  }
  size_t n = 0;
  int32_t chosenEntries = 0;
  for (const auto& [length, s] : lengths) {  // ascending length: a tie keeps the shorter
    if (s.best == best && s.entries > chosenEntries) {
      n = length;
      chosenEntries = s.entries;
    }
  }

  // 2. Selection and the voting threshold.
  int32_t maxScore = kInt32Min;
  int32_t textScore = 0;
  for (size_t i = 0; i < history.size(); ++i) {
    if (codePoints[i].size() != n) continue;
    maxScore = std::max(maxScore, history[i].score);
    textScore = std::max(textScore, history[i].score2);
  }
  const int64_t threshold = static_cast<int64_t>(maxScore) - 10;
  std::vector<size_t> voters;
  for (size_t i = 0; i < history.size(); ++i) {
    if (codePoints[i].size() == n && history[i].score >= threshold) voters.push_back(i);
  }

  // 3. The vote per position.
  std::u32string voted;
  voted.reserve(n);
  std::map<char32_t, Tally> tally;
  for (size_t pos = 0; pos < n; ++pos) {
    tally.clear();
    char32_t previous = 0;
    int32_t run = 0;
    for (size_t v : voters) {
      const char32_t c = codePoints[v][pos];
      if (c == previous) {
        ++run;
      } else {
        run = 1;
        previous = c;
      }
      const float w = 1.0f + 0.05f * static_cast<float>(run - 1);
      const float weight = std::exp(static_cast<float>(history[v].score) * w * 0.1f);
      if (c > 127) {
        Tally& t = tally[c];
        t.total += weight;
        ++t.count;
        continue;
      }
      const QzLookAlikeRow* row = findLookAlikeRow(c);
      if (row == nullptr) continue;
      ++tally[c].count;
      const int pairs = profile == 0 ? 5 : 1;
      for (int p = 0; p < pairs; ++p) {
        const QzLookAlikePair& pair = row->pairs[p];
        if (pair.character == 0) continue;
        tally[static_cast<char32_t>(pair.character)].total +=
            profile == 0 ? static_cast<double>(pair.weight) : static_cast<double>(weight);
      }
    }
    char32_t winner = 0;
    const Tally* won = nullptr;
    for (const auto& [c, t] : tally) {  // ascending code points: a full tie keeps the smaller
      if (won == nullptr || t.total > won->total ||
          (t.total == won->total && t.count > won->count)) {
        winner = c;
        won = &t;
      }
    }
    if (winner == 0) break;  // the text ends at the first empty position
    voted.push_back(winner);
  }

  // 4. Write the text, cut at a whole character.
  copyTextField(track.info.text, sizeof(track.info.text), utf32ToUtf8(voted));
  return textScore;
}
