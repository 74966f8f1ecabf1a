// The pieces of the glyph text road with scripted glyph classes: the constant tables, the plate
// size gate, the read region, the binarisations, the glyph filters, the dominant height, the
// polarity choice and the line layout.
#include "reading/qzGlyphTextRoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reading/qzLegacyBinarize.h"
#include "reading/qzLegacyGlyphs.h"

namespace {

// Builds a solid glyph: its area is the full box, as for the filled rectangles drawn in the filter
// tests.
QzCharBox glyphAt(int32_t x, int32_t y, int32_t w, int32_t h, char c = 'A', int32_t conf = 500) {
  QzCharBox g;
  g.x = x;
  g.y = y;
  g.width = w;
  g.height = h;
  g.area = w * h;
  g.confidence = conf;
  g.utf8[0] = c;
  return g;
}

// The scripted classifiers below rely on this order: class 0 is the reject class, 1 to 10 are the
// digits and 11 to 36 the letters, so label 11 reads as 'A' and 12 as 'B'.
TEST(GlyphTextRoadTables, HoldTheDocumentedValues) {
  EXPECT_EQ(kGlyphCharacterCount, 37);
  const struct {
    int index;
    char c;
  } rows[] = {{0, '!'}, {1, '0'}, {10, '9'}, {11, 'A'}, {36, 'Z'}};
  for (const auto& row : rows) EXPECT_EQ(kGlyphCharacters[row.index], row.c) << row.index;
  EXPECT_EQ(kBinarizationRecipe, (std::array<int32_t, 7>{3, 2, 3, 2, 3, 3, 4}));
  EXPECT_EQ(kLocalMeanFactors, (std::array<float, 4>{-0.01f, -0.1f, -0.2f, -0.3f}));
  EXPECT_EQ(kWolfFactors, (std::array<float, 2>{0.05f, 0.2f}));
}

// The plate is scaled to 96 rows, and its truncated width must lie in 48 to 1536, both ends
// included. For 100 x 50 the exact width would be 48, but the float scale 1.0416667 gives
// 47.999996, which truncates to 47 and is refused. A change to double or to rounding would flip
// that row.
TEST(GlyphTextRoad, PlateWidthGateComputesInFloats) {
  const struct {
    int rows, cols;
    bool read;
    int width;
  } rows[] = {
      {96, 47, false, 0},  {96, 48, true, 48},     {100, 50, false, 0},  // 47.999996
      {192, 96, true, 48}, {96, 1536, true, 1536}, {96, 1537, false, 0},
      {1, 5760, false, 0},  // W' = 552,960: no plate shape
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols));
    const cv::Mat region(row.rows, row.cols, CV_8U, cv::Scalar(100));
    cv::Mat plate;
    float s = 0.0f;
    EXPECT_EQ(normalisePlateRegion(region, plate, s), row.read);
    if (row.read) {
      EXPECT_EQ(plate.size(), cv::Size(row.width, 96));
      // The scale is rows times the float constant and not rows / 96, so the comparison is exact
      // only with the same product.
      EXPECT_EQ(s, static_cast<float>(row.rows) * 0.010416667f);
    }
  }
  cv::Mat plate;
  float s = 0.0f;
  // A region without rows is a caller's error and throws, unlike a bad width, which returns false.
  EXPECT_THROW(normalisePlateRegion(cv::Mat(0, 10, CV_8U), plate, s), std::invalid_argument);
}

// The margins are a fifth of the width on each side and a tenth of the height above and below; the
// edges are clamped afterwards. For {600, 450, 100, 50} the region would end at (720, 505), is cut
// to (640, 480), and keeps 640 - 580 = 60 by 480 - 445 = 35. A box beyond the right edge gives 640
// - 860 = -220: the negative width is kept, so callers must test for an empty region before they
// cut it out of the image.
TEST(GlyphTextRoad, ReadRegionAddsMarginsAndClampsToTheImage) {
  const struct {
    const char* name;
    cv::Rect box;
    cv::Rect region;
  } rows[] = {
      {"inside", {100, 200, 400, 100}, {20, 190, 560, 120}},
      {"top-left corner", {0, 0, 100, 50}, {0, 0, 120, 55}},
      {"bottom-right corner", {600, 450, 100, 50}, {580, 445, 60, 35}},
      {"outside on the right", {900, 100, 200, 50}, {860, 95, -220, 60}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QzLPCandidate c;
    c.x = row.box.x;
    c.y = row.box.y;
    c.w = row.box.width;
    c.h = row.box.height;
    EXPECT_EQ(legacyReadRegion(c, 640, 480), row.region);
  }
  // The candidate's box becomes the region; a flat region gives no text and the corner as box.
  QzLPCandidateVec candidates(1);
  candidates[0].w = 100;
  candidates[0].h = 50;
  const cv::Mat image(480, 640, CV_8U, cv::Scalar(90));
  std::string text;
  std::vector<QzCharBox> glyphs;
  int32_t dark = 0;
  // The region of 120 x 55 passes the width gate with 120 * 96 / 55 = 209 columns, so it is
  // binarised. A flat image yields no component to classify, and any call fails the test.
  const QzGlyphClassifierFn never = [](const cv::Mat&, int32_t&, int32_t&) { FAIL(); };
  const cv::Rect box = recognizeCandidatesLegacy(candidates, 0, image, never, text, glyphs, dark);
  EXPECT_EQ(cv::Rect(candidates[0].x, candidates[0].y, candidates[0].w, candidates[0].h),
            cv::Rect(0, 0, 120, 55));
  EXPECT_EQ(box, cv::Rect());
  EXPECT_EQ(text, "");
  EXPECT_EQ(dark, 1);
}

// A row is cut when ten times its foreground count is below three times the width of the bars,
// here 12. The two bridge widths lie on either side of that limit of 36.
TEST(GlyphTextRoadBinarize, RemoveThinNecksCutsNarrowBridgesOnly) {
  for (const int bridge : {2, 4}) {
    SCOPED_TRACE(bridge);
    // Bars 12 wide on rows 0-1 and 5-6, a bridge on rows 2-4 in the bars' middle columns.
    cv::Mat b = cv::Mat::zeros(7, 20, CV_8U);
    b(cv::Rect(4, 0, 12, 2)).setTo(255);
    b(cv::Rect(4, 5, 12, 2)).setTo(255);
    b(cv::Rect(9, 2, bridge, 3)).setTo(255);
    const cv::Mat before = b.clone();
    removeThinNecks(b);
    // The comparison gives a mask that is nonzero at each changed pixel, so counting it counts the
    // changes.
    const cv::Mat changed = b != before;
    if (bridge == 2) {
      // Only the middle row of the bridge goes (10 x 2 < 3 x 12).
      EXPECT_EQ(cv::countNonZero(changed), 2);
      EXPECT_EQ(cv::countNonZero(b.row(3)), 0);
    } else {
      EXPECT_EQ(cv::countNonZero(changed), 0);  // 40 is not below 36
    }
  }
}

// The result is inverted: dark pixels become 255, the foreground. On a flat image there is no
// split to find, and only pixels of value 0 count as dark, hence all 600 or none.
TEST(GlyphTextRoadBinarize, OtsuOnAFlatImageKeepsOnlyZeroPixels) {
  for (const int value : {0, 7, 255}) {
    SCOPED_TRACE(value);
    cv::Mat bilevel;
    otsuBinarize(cv::Mat(20, 30, CV_8U, cv::Scalar(value)), bilevel);
    EXPECT_EQ(cv::countNonZero(bilevel), value == 0 ? 600 : 0);
  }
  // Two grey levels split between them.
  cv::Mat two(10, 10, CV_8U, cv::Scalar(200));
  two(cv::Rect(0, 0, 10, 4)).setTo(40);
  cv::Mat bilevel;
  otsuBinarize(two, bilevel);
  // The four dark rows of ten pixels are the foreground.
  EXPECT_EQ(cv::countNonZero(bilevel), 40);
  EXPECT_EQ(bilevel.at<uint8_t>(0, 0), 255);
}

TEST(GlyphTextRoadBinarize, BoxMeanSpreadsAnImpulseOverItsWindow) {
  cv::Mat x = cv::Mat::zeros(40, 50, CV_64F);
  // 225 is 15 * 15, so each window that contains the impulse has a mean of exactly 1.
  x.at<double>(20, 25) = 225.0;
  cv::Mat mean;
  boxMean(x, mean, 15, 15);
  ASSERT_EQ(mean.type(), CV_64F);
  ASSERT_EQ(mean.size(), x.size());
  // Rows 14..28 and columns 19..33 see the impulse (window y-8..y+6 around each pixel).
  cv::Mat expected = cv::Mat::zeros(40, 50, CV_64F);
  expected(cv::Rect(19, 14, 15, 15)).setTo(1.0);
  EXPECT_LT(cv::norm(mean, expected, cv::NORM_INF), 1e-12);
  // Edges are replicated: a constant image stays constant.
  cv::Mat flat(5, 6, CV_64F, cv::Scalar(3.5));
  boxMean(flat, mean, 15, 15);
  EXPECT_LT(cv::norm(mean, flat, cv::NORM_INF), 1e-12);
}

// Compares the maps with a direct sum over each sampled 48 x 48 window, then feeds flat and bright
// plates through to the Wolf threshold. The value for a window is stored at its pixel (24, 24),
// counted from the window's corner.
TEST(GlyphTextRoadBinarize, LocalMeanStdMatchesAPlainReferenceAndStaysFinite) {
  cv::Mat image(96, 300, CV_8U);
  cv::RNG rng(5);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  cv::Mat mean, dev;
  const double largest = localMeanStd(image, mean, dev);
  double referenceLargest = 0.0;
  // The bound 49 for rows against 48 for columns matches the centres: rows 24 to rows - 25,
  // columns 24 to cols - 24. Steps of 7 and 5 sample the windows and keep the plain reference
  // quick.
  for (int i = 0; i + 49 <= image.rows; i += 7) {
    for (int j = 0; j + 48 <= image.cols; j += 5) {
      double s = 0.0, q = 0.0;
      for (int y = i; y < i + 48; ++y) {
        for (int x = j; x < j + 48; ++x) {
          const double v = image.at<uint8_t>(y, x);
          s += v;
          q += v * v;
        }
      }
      // 2304 is 48 * 48. The variance is the mean of the squares minus the squared mean, written
      // with the sums s and q.
      const double m = s / 2304.0;
      const double d = std::sqrt((q - m * s) / 2304.0);
      EXPECT_NEAR(mean.at<float>(i + 24, j + 24), m, 1e-3) << i << "," << j;
      EXPECT_NEAR(dev.at<float>(i + 24, j + 24), d, 1e-2) << i << "," << j;
      referenceLargest = std::max(referenceLargest, d);
    }
  }
  // Only a lower bound: the reference visits a sample of the windows, so the true maximum may lie
  // in one it skipped.
  EXPECT_GE(largest, referenceLargest - 1e-2);
  // With 96 rows the centres run from row 24 to row 71. Rows 23 and 72 are the first ones outside
  // and stay 0 until the threshold map fills them.
  EXPECT_EQ(mean.at<float>(23, 100), 0.0f);  // outside the centres
  EXPECT_EQ(mean.at<float>(72, 100), 0.0f);

  // Flat and 1,500-column plates, bright and noisy: no NaN anywhere, also in the Wolf maps.
  for (const bool noisy : {false, true}) {
    SCOPED_TRACE(noisy);
    cv::Mat wide(96, 1500, CV_8U, cv::Scalar(250));
    if (noisy) rng.fill(wide, cv::RNG::UNIFORM, 230, 256);
    const double r = localMeanStd(wide, mean, dev);
    EXPECT_TRUE(cv::checkRange(mean) && cv::checkRange(dev));
    if (!noisy) {
      // A flat plate has a largest deviation of 0, the case in which a deviation divided by it
      // would be 0 / 0. The range checks around this fail on any NaN.
      EXPECT_EQ(r, 0.0);
    }
    const cv::Mat t = wolfThresholdMap(mean, dev, static_cast<float>(r), 230.0f, 0.2f);
    EXPECT_TRUE(cv::checkRange(t));
    cv::Mat bilevel;
    wolfThreshold(wide, mean, dev, bilevel, static_cast<float>(r), 230.0f, 0.2f);
    if (!noisy) {
      // A flat bright plate must not turn into foreground.
      EXPECT_EQ(cv::countNonZero(bilevel), 0);
    }
  }
}

TEST(GlyphTextRoadBinarize, WolfThresholdFillsTheEdgesFromTheNearestCentre) {
  const int rows = 96, cols = 60;
  cv::Mat mean = cv::Mat::zeros(rows, cols, CV_32F);
  const cv::Mat dev = cv::Mat::zeros(rows, cols, CV_32F);
  // With k = 0 the threshold is the mean; give every centre its own value.
  for (int y = 24; y <= rows - 25; ++y) {
    // The value encodes its own position, so a wrong source can be read from a failure: 7136 comes
    // from row 71, column 36.
    for (int x = 24; x <= cols - 24; ++x) mean.at<float>(y, x) = static_cast<float>(y * 100 + x);
  }
  // For 60 columns the centres span columns 24 to 36, but column 35 takes the value of column 36,
  // while column 34 keeps its own. Corners take the nearest centre in both directions, such as
  // (95, 59) from (71, 36).
  const cv::Mat t = wolfThresholdMap(mean, dev, 0.0f, 0.0f, 0.0f);
  const struct {
    int y, x;
    int fromY, fromX;
  } rows_[] = {
      {0, 0, 24, 24},   {10, 30, 24, 30}, {95, 30, 71, 30}, {50, 0, 50, 24},
      {50, 23, 50, 24}, {50, 59, 50, 36}, {50, 35, 50, 36},  // column C'-25 gives way
      {50, 34, 50, 34}, {95, 59, 71, 36}, {0, 59, 24, 36},  {95, 0, 71, 24},
  };
  for (const auto& r : rows_) {
    EXPECT_EQ(t.at<float>(r.y, r.x), static_cast<float>(r.fromY * 100 + r.fromX))
        << r.y << "," << r.x;
  }
  // With 48 rows the last centre row would be 48 - 25 = 23, below the first one at 24. No centre
  // exists to fill from, so the call throws.
  EXPECT_THROW(wolfThresholdMap(cv::Mat::zeros(48, 60, CV_32F), cv::Mat::zeros(48, 60, CV_32F),
                                1.0f, 0.0f, 0.1f),
               std::invalid_argument);
}

// One solid rectangle component in a 96 x 300 bilevel image, classified as scripted.
struct FilterRow {
  const char* name;
  cv::Rect box;
  // Index into kGlyphCharacters; 0 and anything from 37 up must be rejected whatever the
  // confidence.
  int32_t label;
  int32_t confidence;
  bool kept;
};

// The rows sit close to the limits of the filter: height from 10, height over width from 0.5 to 8,
// width up to a third of the image (100 of 300), no contact with the left or right edge, and
// confidence from 200. The area must reach 0.01 * 96 * 96 = 92.16, so 9 x 10 = 90 fails and 10 x
// 10 = 100 passes.
TEST(GlyphTextRoadGlyphs, FilterComponentsByShapeSideAndConfidence) {
  const FilterRow rows[] = {
      {"plain glyph", {100, 20, 20, 40}, 11, 600, true},
      {"starts at column 0", {0, 20, 20, 40}, 11, 1000, false},
      {"ends at the last column", {280, 20, 20, 40}, 11, 1000, false},
      {"confidence 199", {100, 20, 20, 40}, 11, 199, false},
      {"confidence 200", {100, 20, 20, 40}, 11, 200, true},
      {"height 9", {100, 20, 20, 9}, 11, 600, false},
      {"height 10", {100, 20, 10, 10}, 11, 600, true},
      {"width 4", {100, 20, 4, 30}, 11, 600, false},
      {"ratio 0.49", {100, 20, 100, 49}, 11, 600, false},
      {"ratio 0.5", {100, 20, 100, 50}, 11, 600, true},
      {"ratio 8.0", {100, 5, 10, 80}, 11, 600, true},
      {"ratio 8.1", {100, 5, 10, 81}, 11, 600, false},
      {"wider than a third", {100, 20, 101, 60}, 11, 600, false},
      {"area below 0.01 R^2", {100, 20, 9, 10}, 11, 600, false},
      {"reject class", {100, 20, 20, 40}, 0, 600, false},
      {"class beyond the table", {100, 20, 20, 40}, 37, 900, false},
  };
  for (const FilterRow& row : rows) {
    SCOPED_TRACE(row.name);
    cv::Mat b = cv::Mat::zeros(96, 300, CV_8U);
    b(row.box).setTo(255);
    int calls = 0;
    // The classifier must get the component cut to its exact bounding box, with every pixel set,
    // since the rectangles are solid.
    const QzGlyphClassifierFn classify = [&](const cv::Mat& glyph, int32_t& l, int32_t& c) {
      ++calls;
      EXPECT_EQ(glyph.size(), row.box.size());
      EXPECT_EQ(cv::countNonZero(glyph), row.box.area());
      l = row.label;
      c = row.confidence;
    };
    std::vector<QzCharBox> glyphs;
    // Starts at -1, so the expected 0 for a rejected glyph proves that the score is written.
    int64_t score = -1;
    EXPECT_EQ(classifyGlyphs({b}, glyphs, score, classify), row.kept);
    ASSERT_EQ(glyphs.size(), row.kept ? 1u : 0u);
    if (row.kept) {
      EXPECT_EQ(glyphs[0].x, row.box.x);
      EXPECT_EQ(glyphs[0].height, row.box.height);
      EXPECT_EQ(glyphs[0].area, row.box.area());
      EXPECT_EQ(glyphs[0].utf8[0], 'A');
      // A glyph adds its height times its confidence: the plain glyph scores 40 * 600 = 24,000.
      // The polarity choice below depends on this weighting by height.
      EXPECT_EQ(score, int64_t{row.box.height} * row.confidence);
    } else {
      EXPECT_EQ(score, 0);
    }
  }
}

// The two images stand for two binarisations of one plate. Their rectangles are shifted by (2, 2)
// and share 18 x 38 pixels, so they count as the same glyph, and only a strictly higher confidence
// replaces the earlier one.
TEST(GlyphTextRoadGlyphs, OverlappingComponentsKeepTheMoreConfidentOne) {
  const struct {
    const char* name;
    int32_t first, second;
    char kept;
  } rows[] = {
      {"equal confidence: the first stays", 600, 600, 'A'},
      {"a more confident second replaces it", 600, 700, 'B'},
      {"a less confident second is set aside", 700, 600, 'A'},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    cv::Mat a = cv::Mat::zeros(96, 300, CV_8U);
    a(cv::Rect(100, 20, 20, 40)).setTo(255);
    cv::Mat b = cv::Mat::zeros(96, 300, CV_8U);
    b(cv::Rect(102, 22, 20, 40)).setTo(255);
    int call = 0;
    const QzGlyphClassifierFn classify = [&](const cv::Mat&, int32_t& l, int32_t& c) {
      // The component is identified by call order alone: the images are visited in list order, so
      // the first call is for a and the second for b.
      l = call == 0 ? 11 : 12;
      c = call == 0 ? row.first : row.second;
      ++call;
    };
    std::vector<QzCharBox> glyphs;
    int64_t score = 0;
    ASSERT_TRUE(classifyGlyphs({a, b}, glyphs, score, classify));
    ASSERT_EQ(glyphs.size(), 1u);  // the set-aside glyph overlaps the kept one: not added back
    EXPECT_EQ(glyphs[0].utf8[0], row.kept);
  }
}

// In the first row 40, 41 and 42 agree on 41 and the 20 is dropped. With 20 and 50 neither height
// wins, the result is their average 35, and both glyphs are too far from it. An empty kept list is
// therefore possible although the input was not empty.
TEST(GlyphTextRoadGlyphs, DominantHeightKeepsTheAgreeingGlyphs) {
  const struct {
    const char* name;
    std::vector<int32_t> heights;
    float height;
    std::vector<int32_t> kept;
  } rows[] = {
      {"40 41 42 20", {40, 41, 42, 20}, 41.0f, {40, 41, 42}},
      {"ties average", {20, 50}, 35.0f, {}},
      {"one glyph", {30}, 30.0f, {30}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<QzCharBox> glyphs;
    for (size_t i = 0; i < row.heights.size(); ++i) {
      glyphs.push_back(glyphAt(static_cast<int32_t>(10 * i), 0, 5, row.heights[i]));
    }
    std::vector<QzCharBox> kept;
    float h = 0.0f;
    // The return value reports empty input and not an empty result: it is false even for the tie
    // that keeps nothing.
    EXPECT_FALSE(dominantHeightGlyphs(glyphs, kept, h));
    EXPECT_FLOAT_EQ(h, row.height);
    std::vector<int32_t> keptHeights;
    for (const QzCharBox& g : kept) keptHeights.push_back(g.height);
    EXPECT_EQ(keptHeights, row.kept);
  }
  // Stale contents, to show that empty input clears both outputs.
  std::vector<QzCharBox> kept(1);
  float h = 5.0f;
  EXPECT_TRUE(dominantHeightGlyphs({}, kept, h));
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(h, 0.0f);
}

TEST(GlyphTextRoad, EqualPolarityScoresChooseTheUnchangedImage) {
  // A region whose left half is light with a dark block and whose right half is its negative
  // mirror: both polarities find one block. Scripted classes give the same confidence, so the
  // scores tie unless the light block is taller.
  for (const int lightHeight : {40, 48}) {
    SCOPED_TRACE(lightHeight);
    // At 96 rows the region already has the plate height, so the block sizes below are also the
    // glyph sizes that the classifier sees.
    cv::Mat region(96, 400, CV_8U, cv::Scalar(230));
    region(cv::Rect(200, 0, 200, 96)).setTo(25);
    region(cv::Rect(90, 28, 20, 40)).setTo(25);
    region(cv::Rect(290, 28, 20, lightHeight)).setTo(230);
    // The blocks are glyphs; the rings around them and the stripes along the middle are rejects.
    const QzGlyphClassifierFn classify = [](const cv::Mat& glyph, int32_t& l, int32_t& c) {
      // The limits leave room around the 20 x 40 and 20 x 48 blocks for small changes by the
      // binarisation, yet exclude the larger shapes.
      const bool block = glyph.cols <= 24 && glyph.rows <= 60;
      l = block ? 11 : 0;
      c = block ? 500 : 1;
    };
    std::string text;
    cv::Rect box;
    std::vector<QzCharBox> glyphs;
    int32_t dark = -1;
    segmentPlateLegacy(classify, region, text, box, glyphs, dark);
    // Equal blocks score 40 * 500 = 20,000 in both polarities, and the tie goes to the unchanged
    // image, dark = 1. At height 48 the light block scores 24,000 and the negative wins.
    EXPECT_EQ(dark, lightHeight == 40 ? 1 : 0);
    EXPECT_EQ(text, "");  // a single glyph is no text
    EXPECT_TRUE(glyphs.empty());
  }
}

// Distances run between matching edges of neighbours: from x = 60 to x = 150 is 90, above 84,
// although only 60 pixels lie between the two boxes. One such gap inside the line is accepted and
// two are not; a gap or rise next to an end glyph drops that glyph instead.
TEST(GlyphTextRoad, LayoutKeepsOneLineOfGlyphs) {
  // Glyphs 40 high (H = 80 for a pair: rises above 16, gaps above 84), scale 1.25.
  const struct {
    const char* name;
    std::vector<QzCharBox> glyphs;
    std::string text;
    // Number of glyphs left after the end glyphs are dropped. It can be nonzero while the text is
    // refused.
    size_t boxes;
    // An empty box marks a row whose text is refused. Otherwise it is the union of the kept glyphs
    // times 1.25, truncated: the flat line spans x 10 to 140, giving 12 and 162 from 12.5 and
    // 162.5.
    cv::Rect box;
  } rows[] = {
      {"flat line",
       {glyphAt(110, 20, 30, 40, 'C'), glyphAt(10, 20, 30, 40, 'A'), glyphAt(60, 20, 30, 40, 'B')},
       "ABC",
       3,
       {12, 25, 162, 50}},
      {"one rise",
       {glyphAt(10, 0, 30, 40), glyphAt(60, 0, 30, 40), glyphAt(110, 20, 30, 40),
        glyphAt(160, 20, 30, 40)},
       "AAAA",
       4,
       {}},
      // A rise between the first or last two glyphs drops the end glyph, so rises sit inside.
      {"two rises",
       {glyphAt(10, 0, 30, 40), glyphAt(60, 0, 30, 40), glyphAt(110, 20, 30, 40),
        glyphAt(160, 40, 30, 40), glyphAt(210, 40, 30, 40)},
       "AAAAA",
       5,
       {12, 0, 287, 100}},
      {"two rises and a fall",
       {glyphAt(10, 0, 30, 40), glyphAt(60, 0, 30, 40), glyphAt(110, 20, 30, 40),
        glyphAt(160, 40, 30, 40), glyphAt(210, 20, 30, 40), glyphAt(260, 20, 30, 40)},
       "AAAAAA",
       6,
       {}},
      {"one gap",
       {glyphAt(10, 0, 30, 40), glyphAt(60, 0, 30, 40), glyphAt(150, 0, 30, 40),
        glyphAt(200, 0, 30, 40)},
       "AAAA",
       4,
       {12, 0, 275, 50}},
      {"two gaps",
       {glyphAt(10, 0, 30, 40), glyphAt(60, 0, 30, 40), glyphAt(150, 0, 30, 40),
        glyphAt(240, 0, 30, 40), glyphAt(290, 0, 30, 40)},
       "AAAAA",
       5,
       {}},
      {"first glyph stands off",
       {glyphAt(0, 0, 30, 40, 'X'), glyphAt(100, 0, 30, 40, 'A'), glyphAt(150, 0, 30, 40, 'B')},
       "AB",
       2,
       {125, 0, 100, 50}},
      {"last glyph lower",
       {glyphAt(10, 0, 30, 40, 'A'), glyphAt(60, 0, 30, 40, 'B'), glyphAt(110, 20, 30, 40, 'X')},
       "AB",
       2,
       {12, 0, 100, 50}},
      {"single glyph left",
       {glyphAt(0, 0, 30, 40, 'X'), glyphAt(100, 0, 30, 40, 'A')},
       "A",
       1,
       {125, 0, 37, 50}},
      {"one glyph", {glyphAt(10, 0, 30, 40)}, "", 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    // A nonempty start value, so that rows expecting an empty box prove the reset.
    cv::Rect box(1, 1, 1, 1);
    std::vector<QzCharBox> charBoxes;
    layGlyphText(row.glyphs, 1.25f, text, box, charBoxes);
    EXPECT_EQ(charBoxes.size(), row.boxes);
    // The row's text serves two checks: it is the expected text only if a box is expected, but the
    // characters of the kept glyphs must spell it in either case.
    EXPECT_EQ(text, row.box.area() > 0 ? row.text : "");
    EXPECT_EQ(box, row.box);
    std::string boxText;
    // Joining the glyphs in their output order also checks the sort by x: the flat line is passed
    // in as C, A, B and must come out as ABC.
    for (const QzCharBox& g : charBoxes) boxText += g.utf8;
    EXPECT_EQ(boxText, row.boxes ? row.text : "");
  }
}

}  // namespace
