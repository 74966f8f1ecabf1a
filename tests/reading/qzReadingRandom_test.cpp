// The pipeline under random candidates, passes that leave lists of any length, NaN and extreme
// scores, and random texts (run under the sanitizers): every frame ends with a result, and every
// reading is well formed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "qzReadingTestUtil.h"

namespace {

using Strings = std::vector<std::string>;

// One seeded engine feeds every draw, the scripted passes included, so a frame depends on all the
// draws before it. Adding, removing or reordering a single draw changes every later frame. A
// failing frame number can therefore be reproduced only with the same code and toolchain, as the
// standard leaves the distribution's algorithm to the library.
struct Random {
  explicit Random(uint32_t seed) : engine(seed) {}
  // Both ends are inclusive and lo must not exceed hi. Index draws such as range(0, 10) must
  // follow the length of their table.
  int32_t range(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(engine);
  }
  bool chance(int percent) { return range(0, 99) < percent; }
  // Cases 0 to 2 give NaN, infinity and a value near the lowest finite float, so half of the
  // scores are extreme. The rest lie within about -14.3 to 14.3.
  float score() {
    switch (range(0, 5)) {
      case 0:
        return std::numeric_limits<float>::quiet_NaN();
      case 1:
        return std::numeric_limits<float>::infinity();
      case 2:
        return -3e38f;
      default:
        return static_cast<float>(range(-100, 100)) / 7.0f;
    }
  }
  // Pieces are one to three bytes long, so 12 pieces and the stray byte make at most 37 bytes, and
  // byte length differs from character count.
  std::string text() {
    static const char* const kPieces[] = {
        "A", "1", "I", "B", "8", "G", "6", "T", "\xC3\x9C", "\xE6\xB8\xAF", "Z"};
    std::string t;
    const int n = range(0, 12);
    for (int i = 0; i < n; ++i) t += kPieces[range(0, 10)];
    if (chance(3)) t += "\xFF";  // not UTF-8
    return t;
  }
  std::string label() {
    static const char* const kLabels[] = {"CHN", "HKG",       "MAC", "QAT", "SAU",        "NA",
                                          "3",   "NOT_PLATE", "DEU", "",    "99999999999"};
    return kLabels[range(0, 10)];
  }
  // For n candidates the size is 0 to n + 2, so a reader that indexes by candidate meets lists
  // that are too short as well as too long.
  Strings labels(size_t n) {
    Strings out(static_cast<size_t>(range(0, static_cast<int32_t>(n) + 2)));
    for (std::string& l : out) l = label();
    return out;
  }
  // Entries are neither sorted by score nor unique by label, and an inner list may be empty.
  QzRankedLists lists(size_t n) {
    QzRankedLists out(static_cast<size_t>(range(0, static_cast<int32_t>(n) + 2)));
    for (auto& list : out) {
      const int k = range(0, 6);
      for (int i = 0; i < k; ++i) list.push_back(QzLabelScore{score(), label()});
    }
    return out;
  }
  // Corners may lie outside the 640 x 480 image, and sides may be zero or negative.
  cv::Rect box() {
    return cv::Rect(range(-50, 700), range(-50, 500), range(-5, 300), range(-5, 120));
  }
  // One value in five is within 3 of the int32 maximum, where an unguarded signed addition
  // overflows and the sanitizers can report it.
  int32_t anyScore() {
    return chance(20) ? std::numeric_limits<int32_t>::max() - range(0, 3) : range(-1000, 1000);
  }
  std::mt19937 engine;
};

TEST(ReadingRandom, FramesEndWithWellFormedReadings) {
  Random rnd(20240511);
  // Each row holds country, Reserved1 and Profile; the last also becomes the reader's OCR mode.
  const int32_t modes[][3] = {{0, 0, 0},  {14, 1, 0}, {5, 3, 6}, {32, 3, 9}, {35, 7, 6},
                              {16, 0, 6}, {25, 0, 7}, {1, 0, 6}, {6, 0, 0},  {20, 7, 6}};
  for (int frame = 0; frame < 400; ++frame) {
    const auto& mode = modes[rnd.range(0, 9)];
    // About half of the frames get an OCR built for country 20 whatever the mode, so the OCR's
    // country and the configured one often differ.
    qzread::ReaderFixture f(rnd.chance(50) ? mode[0] : 20);
    f.params.configuration.country = mode[0];
    f.params.configuration.Reserved1 = mode[1];
    f.params.configuration.Profile = mode[2];
    f.params.configuration.classifyType = rnd.range(0, 1);
    f.reader.ocrMode = mode[2];
    // The two ranges meet at 4, so minChars never exceeds maxChars.
    f.params.common.minChars = rnd.range(1, 4);
    f.params.common.maxChars = rnd.range(4, 12);
    if (rnd.chance(30))
      f.params.roi =
          QZ_LPR_ROI{1, {rnd.range(0, 50), rnd.range(0, 50), rnd.range(1, 50), rnd.range(1, 50)}};
    f.reader.countryClassifier = std::make_unique<QzAdvFeatureClassifier>();
    f.reader.countryClassifier->countryFlag = 1;
    if (rnd.chance(50)) f.reader.regionClassifier = std::make_unique<QzAdvFeatureClassifier>();
    if (rnd.chance(50)) {
      f.reader.multiFeatureRecognizer = std::make_unique<QzMultiFeatureRecognizer>();
      f.reader.multiFeatureRecognizer->regionFlag = 1;
      f.reader.multiFeatureRecognizer->typeFlag = 1;
    }
    if (rnd.chance(50)) f.reader.plateTypeRecognizer = std::make_unique<QzPlateTypeRecognizer>();
    // Up to 25 candidates against at most 15 readings lets the output limit come into play.
    const int32_t n = rnd.range(0, 25);
    for (int32_t i = 0; i < n; ++i) {
      const cv::Rect b(rnd.range(-20, 600), rnd.range(-20, 440), rnd.range(-2, 200),
                       rnd.range(-2, 90));
      f.detector->candidates.push_back(
          qzread::candidate(b.x, b.y, b.width, b.height, rnd.range(0, 1)));
    }

    // The scripts run inside f.read and capture by reference. Each output is sized by its own
    // draw, so the lists disagree with one another as well as with the candidates.
    f.passes.adv = [&](QzLPCandidateVec& c, int32_t, Strings& raw, Strings& mapped,
                       QzRankedLists& mappedLists, QzRankedLists& rawLists) {
      raw = rnd.labels(c.size());
      mapped = rnd.labels(c.size());
      mappedLists = rnd.lists(c.size());
      rawLists = rnd.lists(c.size());
      for (QzLPCandidate& k : c) k.countryScore = rnd.anyScore();
    };
    f.passes.multi = [&](QzLPCandidateVec& c, Strings& regions, Strings& countries, Strings& types,
                         QzRankedLists& countryLists, QzRankedLists& regionLists,
                         QzRankedLists& typeLists) {
      regions = rnd.labels(c.size());
      countries = rnd.labels(c.size());
      types = rnd.labels(c.size());
      countryLists = rnd.lists(c.size());
      regionLists = rnd.lists(c.size());
      typeLists = rnd.lists(c.size());
    };
    // Shared by both OCR scripts, which hold it by reference, so it must stay in scope until
    // f.read returns.
    const auto texts = [&](QzLPCandidateVec& c, Strings& out, std::vector<cv::Rect>& boxes) {
      out.assign(static_cast<size_t>(rnd.range(0, static_cast<int32_t>(c.size()) + 2)), "");
      for (std::string& t : out) t = rnd.text();
      boxes.resize(static_cast<size_t>(rnd.range(0, static_cast<int32_t>(c.size()) + 2)));
      for (cv::Rect& b : boxes) b = rnd.box();
      for (QzLPCandidate& k : c) k.textScore = rnd.anyScore();
    };
    f.passes.cnn = [&](QzLPCandidateVec& c, Strings& out, Strings&, Strings&, const std::string&,
                       int32_t, std::vector<cv::Rect>& boxes, Strings& types,
                       QzRankedLists& typeLists) {
      texts(c, out, boxes);
      types = rnd.labels(c.size());
      typeLists = rnd.lists(c.size());
      // About one call in twenty fails with -5, which the status check below accepts.
      return rnd.chance(5) ? -5 : 0;
    };
    f.passes.legacy = [&](QzLPCandidateVec& c, Strings& out,
                          std::vector<std::vector<QzCharBox>>& chars, std::vector<bool>& flags,
                          std::vector<cv::Rect>& boxes, std::vector<int32_t>&) {
      texts(c, out, boxes);
      chars.resize(static_cast<size_t>(rnd.range(0, static_cast<int32_t>(c.size()) + 2)));
      for (auto& list : chars) {
        list.resize(static_cast<size_t>(rnd.range(0, 40)));
        for (QzCharBox& g : list) {
          g = QzCharBox{rnd.anyScore(),
                        rnd.anyScore(),
                        rnd.anyScore(),
                        rnd.anyScore(),
                        0,
                        rnd.range(-5, 1200),
                        "A"};
        }
      }
      flags.resize(static_cast<size_t>(rnd.range(0, static_cast<int32_t>(c.size()) + 2)));
      // std::vector<bool> hands out proxies instead of bool references, hence the index loop.
      for (size_t i = 0; i < flags.size(); ++i) flags[i] = rnd.chance(50);
      return 0;
    };
    f.passes.plateType = [&](QzLPCandidateVec& c, Strings& types, QzRankedLists& typeLists) {
      const Strings more = rnd.labels(c.size());
      // Appends where the other scripts replace, as the real plate-type pass keeps labels already
      // present.
      types.insert(types.end(), more.begin(), more.end());
      typeLists = rnd.lists(c.size());
      for (QzLPCandidate& k : c) k.typeScore = rnd.anyScore();
    };

    // The limit may be 0, so a frame with no room for a reading is covered too.
    const int32_t status = f.read(static_cast<uint64_t>(rnd.range(0, 15)));
    ASSERT_TRUE(status == 0 || status == 1 || status == -5) << frame;
    if (status != 0) continue;
    // Must stay an ASSERT: it keeps the loop below inside the fixture's 64 readings.
    ASSERT_LE(f.count, 15u) << frame;
    for (uint64_t i = 0; i < f.count; ++i) {
      const QzPlateReading& r = f.readings[i];
      ASSERT_LT(std::strlen(r.text), QzPlateReading::kTextSize) << frame;
      EXPECT_EQ(r.valid, 1) << frame;
      EXPECT_EQ(r.statusScore, 50) << frame;
      // minChars is at least 1 here, so this asks for a non-empty reading, not for minChars
      // characters.
      EXPECT_GE(r.length, f.params.common.minChars > 0 ? 1u : 0u) << frame;
      EXPECT_LT(std::strlen(r.country), QzPlateReading::kLabelSize) << frame;
      EXPECT_LE(r.countryList.size(), 6u) << frame;
      // The scripts do supply NaN scores, so the reader has to keep them out of the list; infinite
      // ones are allowed.
      for (const QzLabelScore& e : r.countryList) EXPECT_FALSE(std::isnan(e.score)) << frame;
    }
  }
}

}  // namespace
