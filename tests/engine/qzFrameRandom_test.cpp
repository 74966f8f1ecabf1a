// Seeded random frames, parameters and readings through the frame road: no call may throw, read
// or write outside the host's buffers (run under AddressSanitizer and UndefinedBehaviorSanitizer),
// or hand back a record whose texts are unterminated or whose character confidences exceed 100.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/qzFrameStep.h"
#include "qzFrameTestUtil.h"

namespace {

// Each value of a case comes from this one seeded generator, so the seed alone replays it with the
// same standard library. Adding, removing or reordering a draw changes the values drawn after it.
class QzRandom {
 public:
  explicit QzRandom(uint32_t seed) : engine_(seed) {}
  // Both ends are included, and lo must not exceed hi.
  int32_t range(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(engine_);
  }
  // chance(30) holds for the draws 0 to 29 out of 0 to 99; chance(0) would never hold.
  bool chance(int percent) { return range(0, 99) < percent; }
  int32_t anyInt() {
    static const int32_t extremes[] = {
        0,    -1,   1,    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
        1009, 1010, -1000};
    // The index bounds are written out by hand and must follow the table's eight entries.
    return chance(30) ? extremes[range(0, 7)] : range(-5000, 5000);
  }
  int16_t anyShort() { return static_cast<int16_t>(range(-32768, 32767)); }
  float anyFloat() {
    static const float extremes[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(), 3e9f, -3e9f};
    // Ordinary values are halves from -250 to 250. The extremes add NaN, both infinities and
    // magnitudes beyond the int32_t range.
    return chance(10) ? extremes[range(0, 4)] : static_cast<float>(range(-500, 500)) / 2.0f;
  }
  // Bytes of any value but 0: valid ASCII and UTF-8 mixed with stray and cut sequences.
  std::string anyText(size_t maxBytes) {
    static const char* pieces[] = {
        "A",    "7", "\xD9\xA1",         "\xD9",          "\xA1", "\"", "\\",
        "\x01", "-", "\xF0\x9F\x98\x80", "KWT_PRIVATE_0", "NA"};
    std::string text;
    const size_t n = static_cast<size_t>(range(0, 12));
    for (size_t i = 0; i < n; ++i) text += pieces[range(0, 11)];
    if (chance(20)) text += std::string(static_cast<size_t>(range(0, 200)), 'X');
    // The cut counts bytes, not characters: "A" followed by the four-byte piece, cut at 4, keeps
    // only three bytes of that sequence.
    return text.substr(0, maxBytes);
  }

 private:
  std::mt19937 engine_;
};

// Clears the field first and copies at most size - 1 bytes, so a zero always remains at the end.
// The size must be at least 1, because size - 1 would wrap at 0.
void fill(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

QzPlateReading randomReading(QzRandom& rnd) {
  QzPlateReading r;
  fill(r.text, sizeof(r.text), rnd.anyText(sizeof(r.text) - 1));
  // Drawn independently of the text, so the two may disagree.
  r.length = static_cast<uint64_t>(rnd.range(0, 40));
  r.x = rnd.anyShort();
  r.y = rnd.anyShort();
  r.width = rnd.chance(50) ? static_cast<int16_t>(rnd.range(0, 300)) : rnd.anyShort();
  r.height = rnd.anyShort();
  r.statusScore = rnd.anyInt();
  r.plateConfidence = rnd.anyInt();
  r.countryConfidence = rnd.anyInt();
  r.regionConfidence = rnd.anyInt();
  r.typeConfidence = rnd.anyInt();
  r.candidateClass = rnd.anyInt();
  for (QzReadingChar& c : r.chars) {
    c.x = rnd.anyFloat();
    c.y = rnd.anyFloat();
    c.width = rnd.anyFloat();
    c.height = rnd.anyFloat();
    const std::string bytes = rnd.anyText(4);
    // The limit of 4 above is what bounds this copy, so utf8 must hold at least 4 bytes. No
    // terminator is copied.
    std::memcpy(c.utf8, bytes.data(), bytes.size());
    c.confidence = rnd.anyInt();
  }
  fill(r.country, sizeof(r.country), rnd.chance(50) ? "KWT" : rnd.anyText(200));
  fill(r.region, sizeof(r.region), rnd.anyText(200));
  fill(r.type, sizeof(r.type), rnd.chance(30) ? "KWT_MOTO_0" : rnd.anyText(200));
  for (auto* ranks : {&r.countryList, &r.regionList, &r.typeList}) {
    const int n = rnd.range(0, 7);
    for (int k = 0; k < n; ++k) ranks->push_back(QzLabelScore{rnd.anyFloat(), rnd.anyText(300)});
  }
  return r;
}

// Searches within the field only, so an unterminated text is reported without reading past its
// end.
bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

void checkRecord(const QZ_LPR_LPInfoEx& r, const std::string& where) {
  EXPECT_TRUE(terminated(r.text, sizeof(r.text))) << where;
  // The loop variable is a pointer, so sizeof would give the pointer's size; the shared field size
  // is passed instead.
  for (const char* f : {r.country, r.state, r.type, r.extra}) {
    EXPECT_TRUE(terminated(f, QZ_LPR_TEXT_SIZE)) << where;
  }
  for (const QZ_LPR_CharInfo& c : r.chars) EXPECT_LE(c.confidence, 100) << where;
}

using FrameRandom = QzFrameRoadTest;

// All 300 seeds run on the fixture's one engine, so what an earlier seed leaves in it can still be
// there for a later one. Settings and stage data are therefore drawn anew in each round.
TEST_F(FrameRandom, RandomFramesParametersAndReadingsStayWithinBounds) {
  const int32_t countries[] = {0, 2, 5, 6, 14, 20, 33, 35, 51, 52, 53, 54};
  const int32_t subModes[] = {0, 1, 2, 3, 7};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    QzRandom rnd(seed);
    const std::string where = "seed " + std::to_string(seed);
    const int32_t videoWidth = rnd.range(1, rnd.chance(80) ? 64 : 400);
    const int32_t videoHeight = rnd.range(1, rnd.chance(80) ? 64 : 300);
    live().configuration = QZ_LPR_Configuration{};
    setVideo(videoWidth, videoHeight);
    // The ranges step just outside 0 to 100, and the minimum may exceed the maximum. The setter's
    // status is ignored, since a refusal is acceptable here.
    const QZ_LPR_CommonParams common{rnd.range(-1, 100), rnd.range(0, 101), rnd.range(0, 20),
                                     rnd.range(0, 160)};
    QZ_LPR_SetCommonParams(handle(), &common);
    QZ_LPR_SetProcessingMode(handle(), rnd.range(0, 1));
    QZ_LPR_IgnoreRects rects{};
    rects.count = static_cast<uint32_t>(rnd.range(0, 3));
    for (uint32_t i = 0; i < rects.count; ++i) {
      // Ordinary values become -50 to 50 after the division, while NaN and the infinities pass
      // through it unchanged.
      rects.rects[i] = QZ_LPR_RectF{rnd.anyFloat() / 5, rnd.anyFloat() / 5, rnd.anyFloat() / 5,
                                    rnd.anyFloat() / 5};
    }
    QZ_LPR_SetIgnoreRects(handle(), &rects);
    pretendCountry(countries[rnd.range(0, 11)], subModes[rnd.range(0, 4)]);
    live().configuration.classifyCountry = rnd.range(0, 1);
    live().configuration.classifyState = rnd.range(0, 1);
    live().configuration.classifyType = rnd.range(0, 1);

    stage().readings.clear();
    for (int i = rnd.range(0, 20); i > 0; --i) stage().readings.push_back(randomReading(rnd));
    stage().boxes.clear();
    for (int i = rnd.range(0, 80); i > 0; --i) {
      stage().boxes.push_back(QzDetectionBox{rnd.anyShort(), rnd.anyShort(),
                                             static_cast<int16_t>(rnd.range(-5, 400)),
                                             rnd.anyShort(), rnd.anyShort()});
    }
    // Both are assigned for every seed, so a failure scripted for one does not carry over to the
    // next.
    stage().status = rnd.chance(5) ? 1 : 0;
    stage().throwError = rnd.chance(5);

    // The host's buffers hold exactly what the frame says, so any read beyond them is caught.
    const int32_t width =
        rnd.chance(20) ? rnd.range(1, videoWidth) : rnd.range(videoWidth, 2 * videoWidth);
    // With a video height of 64 the frame is usually 64 to 128 high, and in about one case of five
    // 1 to 64, so smaller, equal and larger frames all occur.
    const int32_t height =
        rnd.chance(20) ? rnd.range(1, videoHeight) : rnd.range(videoHeight, 2 * videoHeight);
    const int32_t stride = width + rnd.range(rnd.chance(5) ? -2 : 0, 8);
    // The buffer needs a positive stride, but the frame then gets the drawn one: width 1 with
    // slack -2 allocates with stride 1 and announces -1.
    QzHostFrame host(width, height, std::max(stride, 1));
    host.frame.stride = stride;
    // Only the frame's description is altered here; the host's buffers keep the size they were
    // built with.
    if (rnd.chance(10)) host.frame.plane2 = nullptr;
    if (rnd.chance(10)) host.frame.plane2Width = rnd.range(-3, 3);
    host.frame.time = stampAt(rnd.range(-9000, 9000));
    if (rnd.chance(5)) host.frame.time.year = 1950;

    QZ_LPR_LPInfoExSet full{};
    QZ_LPR_LPInfoSet brief{};
    int32_t status = 0;
    try {
      switch (rnd.range(0, 2)) {
        case 0:
          status = processFrameEx(*engine, host.frame, full, rnd.chance(50));
          break;
        case 1:
          status = processFrameLegacy(*engine, host.frame, brief, true);
          break;
        default:
          status = processFrameLegacy(*engine, host.frame, brief, false);
      }
    } catch (const std::exception& e) {
      // An escaping exception is recorded with its seed, and the checks below still run.
      ADD_FAILURE() << where << ": " << e.what();
    }
    // Other error codes are accepted, because many of these frames do not fit the video settings.
    EXPECT_NE(status, QZ_LPR_ERR_FAILED) << where;
    if (status == QZ_LPR_OK) {
      // After a legacy call the count is still the 0 it was initialised with, so this loop checks
      // only records of the extended call.
      for (int32_t i = 0; i < full.count; ++i) checkRecord(full.records[i], where);
    }

    QZ_LPR_LPInfoEx info{};
    QZ_LPR_LPDInfo boxes{};
    QZ_LPR_AdvFeatureValue values[5];
    // The boxes must be obtainable whatever status the frame itself returned.
    EXPECT_EQ(QZ_LPR_GetLPDInfo(handle(), &boxes), QZ_LPR_OK) << where;
    EXPECT_LE(boxes.count, QZ_LPR_MAX_DETECTIONS) << where;
    // The range includes a negative id and ids that may have no plate, so the lookup below may be
    // refused; a record is checked only when one is returned.
    const int32_t id = rnd.range(-1, 3);
    if (QZ_LPR_GetLPInfoEx(handle(), id, &info) == QZ_LPR_OK) checkRecord(info, where);
    EXPECT_NE(QZ_LPR_GetRankNAdvFeatureValues(handle(), id, rnd.range(-1, 20), rnd.range(-1, 3),
                                              static_cast<uint32_t>(rnd.range(0, 6)), values),
              QZ_LPR_ERR_FAILED)
        << where;
  }
}

}  // namespace
