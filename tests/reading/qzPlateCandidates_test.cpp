// Candidate detection (width bounds, region of interest, detector boxes, failures) and the
// merging of overlapping candidates.
#include <gtest/gtest.h>

#include "qzReadingTestUtil.h"
#include "reading/qzPlateReader.h"

namespace {

using qzread::candidate;
using qzread::ReaderFixture;

// The bounds are percentages of the image width, cut down to whole pixels: 3 % of 638 is 19.14 and
// gives 19, 7 % is 44.66 and gives 44.
TEST(PlateCandidates, WidthBoundsAreTakenInFloatArithmetic) {
  struct Row {
    int32_t width, minPercent, maxPercent, wantMin, wantMax;
  };
  const Row rows[] = {
      {640, 10, 50, 64, 320},  // 6400 * 0.01f rounds to 64.0, not 63.99...
      {640, 0, 100, 0, 640},
      {638, 3, 7, 19, 44},
      {1, 100, 100, 1, 1},
  };
  for (const Row& r : rows) {
    const QzWidthBounds b = plateWidthBounds(r.width, r.minPercent, r.maxPercent);
    EXPECT_EQ(b.min, r.wantMin) << r.width << " " << r.minPercent;
    EXPECT_EQ(b.max, r.wantMax) << r.width << " " << r.maxPercent;
  }
}

// Only the columns are aligned. The left edge goes down to a multiple of four, and the width may
// grow but ends at the frame's edge.
TEST(PlateCandidates, RegionOfInterestIsAlignedToFourPixels) {
  struct Row {
    const char* name;
    QZ_LPR_Rect roi;
    int32_t width, height;
    cv::Rect want;
  };
  // 7 % of 640 is 44.8 and starts at 44; 31 % is 198.4 and becomes 200. 10 % of 638 is 63.8 and
  // starts at 60, where the width 578 reaches the edge, 60 + 578 = 638. In the tiny video half a
  // row is cut to 0 while half a column grows to 4.
  const Row rows[] = {
      {"x 7 %, width 31 % of 640", {7, 10, 31, 50}, 640, 480, cv::Rect(44, 48, 200, 240)},
      {"x 10 %, width 90 % of 638", {10, 0, 90, 100}, 638, 480, cv::Rect(60, 0, 578, 480)},
      {"whole frame", {0, 0, 100, 100}, 640, 480, cv::Rect(0, 0, 640, 480)},
      {"one percent of a tiny video has no rows", {5, 5, 1, 1}, 50, 50, cv::Rect(0, 2, 4, 0)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(roiSearchRect(r.roi, r.width, r.height), r.want) << r.name;
  }
}

TEST(PlateCandidates, DetectionKeepsWidthsWithinTheBoundsAndListsTheirBoxes) {
  ReaderFixture f;
  f.params.common.minPlateWidth = 10;
  f.params.common.maxPlateWidth = 50;
  // At 640 columns the bounds are 64 and 320, both included, so 63 and 321 drop out. The last
  // candidate has a fitting width but no height and is dropped as well.
  f.detector->candidates = {candidate(1, 2, 63, 20), candidate(3, 4, 64, 20, 1),
                            candidate(5, 6, 320, 20), candidate(7, 8, 321, 20),
                            candidate(9, 10, 100, 0)};
  QzLPCandidateVec out;
  std::vector<QzDetectionBox> boxes;
  ASSERT_EQ(f.reader.detectCandidates(f.params, cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), out,
                                      boxes, f.profile),
            0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].w, 64);
  EXPECT_EQ(out[1].w, 320);
  // The boxes list only the kept candidates, in the same order and with their class.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].x, 3);
  EXPECT_EQ(boxes[0].classIndex, 1);
  EXPECT_EQ(boxes[1].width, 320);
}

TEST(PlateCandidates, RegionOfInterestShiftsTheCandidatesIntoTheImage) {
  ReaderFixture f;
  f.params.roi = QZ_LPR_ROI{1, {7, 10, 31, 50}};
  f.detector->candidates = {candidate(10, 20, 100, 30)};
  QzLPCandidateVec out;
  std::vector<QzDetectionBox> boxes;
  const cv::Mat image(480, 640, CV_8UC1, cv::Scalar(0));
  ASSERT_EQ(f.reader.detectCandidates(f.params, image, out, boxes, f.profile), 0);
  ASSERT_EQ(f.detector->seen.size(), 1u);
  // The detector gets the cut-out region, not the whole image, so the candidates it returns count
  // from the region's corner.
  EXPECT_EQ(f.detector->seen[0], cv::Size(200, 240));  // columns 44 to 243, rows 48 to 287
  ASSERT_EQ(out.size(), 1u);
  // The corner (44, 48) is added to the detector's (10, 20), giving (54, 68); the boxes must be
  // shifted in the same way.
  EXPECT_EQ(out[0].x, 54);
  EXPECT_EQ(out[0].y, 68);
  EXPECT_EQ(boxes[0].x, 54);

  // A region without pixels finds nothing and is no failure.
  f.params.roi = QZ_LPR_ROI{1, {0, 0, 100, 0}};
  // Only boxes is cleared here. out still holds the candidate from the first call, so finding it
  // empty below shows that the call itself empties it.
  boxes.clear();
  EXPECT_EQ(f.reader.detectCandidates(f.params, image, out, boxes, f.profile), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(boxes.empty());
  // Still one image: the detector is not called for an empty region.
  EXPECT_EQ(f.detector->seen.size(), 1u);
}

TEST(PlateCandidates, DetectionFailures) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each one breaks a
    // single thing in a fresh fixture.
    void (*spoil)(ReaderFixture&);
    int32_t want;
  };
  const Row rows[] = {
      {"detector throws", [](ReaderFixture& f) { f.detector->fail = true; }, -5},
      {"no detector", [](ReaderFixture& f) { f.reader.detectorHolder.reset(); }, -4},
      {"no rule group matches", [](ReaderFixture& f) { f.profile.rules.ruleGroups.clear(); }, -6},
  };
  const cv::Mat image(48, 64, CV_8UC1, cv::Scalar(0));
  for (const Row& r : rows) {
    ReaderFixture f;
    r.spoil(f);
    QzLPCandidateVec out;
    std::vector<QzDetectionBox> boxes;
    EXPECT_EQ(f.reader.detectCandidates(f.params, image, out, boxes, f.profile), r.want) << r.name;
    // The parameters are looked up before detection, so without a matching rule group the detector
    // must not have run.
    if (r.want == -6) {
      EXPECT_TRUE(f.detector->seen.empty()) << r.name;
    }
  }
}

// Two candidates merge into their bounding box when their classes agree or are ignored, they
// overlap enough, and their heights and tops differ by less than 0.05 of the summed heights.
TEST(PlateCandidates, MergingTable) {
  struct Row {
    const char* name;
    QzLPCandidateVec in;
    bool ignoreClass;
    QzLPCandidateVec want;
  };
  // Heights 40 and 44 allow 0.05 * 84 = 4.2. For 5 against 0.05f * 100 the precision decides:
  // 0.05f lies just above 0.05, but the product rounded to float is exactly 5 and would not merge.
  // The boxes at x 0 and 75 share 25 * 40 = 1000 of 8000 pixels, an eighth. In the last row the
  // box grows from 100 to 110 and then to 120 columns.
  const Row rows[] = {
      {"heights 40 and 41, tops 100 and 101",
       {candidate(0, 100, 100, 40), candidate(10, 101, 100, 41)},
       false,
       {candidate(0, 100, 110, 42)}},
      {"heights 40 and 44, equal tops: 4 < 4.2",
       {candidate(0, 100, 100, 40), candidate(0, 100, 100, 44)},
       false,
       {candidate(0, 100, 100, 44)}},
      {"heights 40 and 45 never: 5 >= 4.25",
       {candidate(0, 100, 100, 40), candidate(0, 100, 100, 45)},
       false,
       {candidate(0, 100, 100, 40), candidate(0, 100, 100, 45)}},
      {"tops 100 and 105 at height 50: 5 < 0.05f * 100",
       {candidate(0, 100, 100, 50), candidate(0, 105, 100, 50)},
       false,
       {candidate(0, 100, 100, 55)}},
      {"different classes stay apart",
       {candidate(0, 100, 100, 40, 0), candidate(10, 101, 100, 41, 1)},
       false,
       {candidate(0, 100, 100, 40, 0), candidate(10, 101, 100, 41, 1)}},
      {"different classes merge when the class is ignored",
       {candidate(0, 100, 100, 40, 0), candidate(10, 101, 100, 41, 1)},
       true,
       {candidate(0, 100, 110, 42, 1)}},
      {"an eighth of the areas is not enough",
       {candidate(0, 100, 100, 40), candidate(75, 100, 100, 40)},
       false,
       {candidate(0, 100, 100, 40), candidate(75, 100, 100, 40)}},
      {"a grown candidate is absorbed by a later one",
       {candidate(0, 100, 100, 40), candidate(10, 100, 100, 40), candidate(20, 100, 100, 40)},
       false,
       {candidate(0, 100, 120, 40)}},
  };
  for (const Row& r : rows) {
    // Merging works in place, so the table row is copied first.
    QzLPCandidateVec list = r.in;
    QzPlateReader::mergeOverlappingCandidates(list, r.ignoreClass);
    // The loop indexes both lists, so their sizes must agree before it starts.
    ASSERT_EQ(list.size(), r.want.size()) << r.name;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(candidateRect(list[i]), candidateRect(r.want[i])) << r.name << " #" << i;
      EXPECT_EQ(list[i].classIndex, r.want[i].classIndex) << r.name << " #" << i;
    }
  }
}

// The pair is the one from the merging table that joins only when the class is ignored. Countries
// 20, 28 and 35 pass on one candidate, while 32 keeps both.
TEST(PlateCandidates, ReaderIgnoresTheClassForGulfOcrCountries) {
  for (const int32_t country : {20, 28, 35, 32}) {
    ReaderFixture f(country);
    f.detector->candidates = {candidate(0, 100, 100, 40, 0), candidate(10, 101, 100, 41, 1)};
    size_t seen = 0;
    // Stands in for the legacy pass to count the candidates that reach it after merging. It gives
    // one empty text per candidate and returns 0, so that read can finish.
    f.passes.legacy = [&](QzLPCandidateVec& c, std::vector<std::string>& texts, auto&, auto&, auto&,
                          auto&) {
      seen = c.size();
      texts.assign(c.size(), "");
      return 0;
    };
    ASSERT_EQ(f.read(), 0) << country;
    EXPECT_EQ(seen, country == 32 ? 2u : 1u) << country;
  }
}

}  // namespace
