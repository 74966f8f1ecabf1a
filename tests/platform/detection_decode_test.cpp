// The decoding and suppression of FCOS and YOLO-FastestV2 heads on hand-made tensors:
// one hot location per level and grid against hand-computed boxes, the order and scope
// of the suppression, heads that fit nowhere, non-finite values and random heads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/qzDetectionDecode.h"
#include "platform/qzException.h"

namespace {

using qz::Tensor;
using qz::TensorDataType;
using qz::TensorFormat;
using qz::TensorLayout;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Expected scores are worked out with this function, so they do not depend on the decoder under
// test.
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// A 1 x c x h x w map filled with `value`, in either format.
Tensor map(size_t c, size_t h, size_t w, float value, TensorFormat format = TensorFormat::kNCHW,
           size_t batch = 1) {
  // The two formats differ only in the order of the axes, so the element count is the same and the
  // linear fill below is right for both. Zero channels give an empty map, which one of the refusal
  // rows relies on.
  const qz::TensorSize size = format == TensorFormat::kNCHW ? qz::TensorSize{batch, c, h, w}
                                                            : qz::TensorSize{batch, h, w, c};
  Tensor t(TensorLayout(TensorDataType::kF32, format, size));
  float* p = t.data<float>();
  for (size_t k = 0; k < size.elementCount(); ++k) p[k] = value;
  return t;
}

// Takes channel, row and column in that order whatever the format of the tensor, which lets one
// table drive both the NCHW and the NHWC runs. Mind the order at the calls: i is the row (y) and j
// the column (x), while the Row tables list j first.
void set(Tensor& t, size_t c, size_t i, size_t j, float value) {
  *t.data<float>(0, c, i, j) = value;
}

// One kept detection. The corners are fractions of the input size, not pixels, and may lie outside
// 0 to 1: a bottom edge at pixel 436 of a 352 input is 1.239.
struct Detection {
  float x1, y1, x2, y2;
  int32_t cls;
  float score;
};

// Unpacks the three result tensors, k x 4 boxes, k class numbers as 32-bit integers and k scores,
// and checks their shapes on the way. The count k is taken from the scores, and the other two must
// agree with it. The checks are EXPECT because the ASSERT macros of gtest return without a value
// and so cannot stand in a function that returns a vector.
std::vector<Detection> detections(const std::vector<Tensor>& result) {
  std::vector<Detection> out;
  // A result without tensors means that nothing was kept, and is not an error.
  if (result.empty()) return out;
  EXPECT_EQ(result.size(), 3u);
  const size_t k = result[2].layout().elementCount();
  EXPECT_EQ(result[0].layout().size(), (qz::TensorSize{k, 4}));
  EXPECT_EQ(result[1].layout().size(), (qz::TensorSize{k, 1, 1, 1}));
  EXPECT_EQ(result[1].layout().dataType(), TensorDataType::kI32);
  const float* b = result[0].data<float>();
  for (size_t i = 0; i < k; ++i) {
    out.push_back({b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3],
                   *result[1].data<int32_t>(i, 0, 0, 0), result[2].data<float>()[i]});
  }
  return out;
}

// FCOS heads of a 352 x 352 input: five levels (grids 44, 22, 11, 6, 3), `classes`
// class maps at -20, boxes 0, centre-ness 0 (scores far below any threshold).
std::vector<Tensor> fcosHeads(size_t classes, TensorFormat format = TensorFormat::kNCHW) {
  // The grids are 352 divided by the strides 8 to 128 and rounded up: 352 / 64 = 5.5 gives 6. The
  // maps are grouped by kind and not by level, so level l has its classes at heads[l], its box at
  // heads[5 + l] and its centre-ness at heads[10 + l]; the tests below index by this. An untouched
  // location scores sqrt(sigmoid(-20) * sigmoid(0)), about 0.00003.
  const size_t grids[] = {44, 22, 11, 6, 3};
  std::vector<Tensor> heads;
  for (size_t g : grids) heads.push_back(map(classes, g, g, -20.0f, format));
  for (size_t g : grids) heads.push_back(map(4, g, g, 0.0f, format));
  for (size_t g : grids) heads.push_back(map(1, g, g, 0.0f, format));
  return heads;
}

// Runs both steps, decoding and then suppression, for a batch of one and a square input. The fixed
// limits are a score of at least 0.4, an IoU of 0.2 and at most 100 detections; expected values in
// the FCOS tests depend on them.
std::vector<Detection> decodeFcos(const std::vector<Tensor>& heads, bool perClass = true,
                                  int32_t size = 352) {
  std::vector<Tensor> predictions;
  std::vector<Tensor> result;
  qz::processPredictions(heads, predictions, size, size, false, false, false);
  qz::nmsPostProcess(predictions, result, 1, 0.4f, 0.2f, 100, perClass);
  return detections(result);
}

TEST(DetectionDecode, FcosHotLocationAtEveryLevel) {
  struct Row {
    size_t level;
    size_t j, i;
    float l, t, r, b;
    float x1, y1, x2, y2;  // input pixels: centre ((j + 0.5) s, (i + 0.5) s) minus / plus
  };
  // The four distances are in input pixels and are not multiplied by the stride. In the first row
  // the centre (28, 60) less l = 4 and t = 2 gives the corner (24, 58), and adding r = 8 and b = 6
  // gives (36, 66). In the third row t = -5 counts as 0, so y1 stays at 336, while y2 = 436 shows
  // that boxes are not cut off at the image edge of 352.
  const Row rows[] = {
      {0, 3, 7, 4, 2, 8, 6, 24, 58, 36, 66},             // s = 8: centre (28, 60)
      {1, 5, 2, 8, 4, 24, 12, 80, 36, 112, 52},          // s = 16: centre (88, 40)
      {2, 10, 10, 40, -5, 10, 100, 296, 336, 346, 436},  // s = 32: centre (336, 336); t < 0 -> 0
      {3, 0, 5, 10, 20, 30, 40, 22, 332, 62, 392},       // s = 64: centre (32, 352)
      {4, 2, 1, 64, 64, 64, 64, 256, 128, 384, 256},     // s = 128: centre (320, 192)
  };
  for (const TensorFormat format : {TensorFormat::kNCHW, TensorFormat::kNHWC}) {
    for (const Row& row : rows) {
      const std::string name = "level " + std::to_string(row.level) +
                               (format == TensorFormat::kNHWC ? " NHWC" : " NCHW");
      // Fresh heads for each row, so that the location set here is the only one above the
      // threshold and the count of one below holds.
      std::vector<Tensor> heads = fcosHeads(2, format);
      set(heads[row.level], 1, row.i, row.j, 2.0f);
      Tensor& box = heads[5 + row.level];
      set(box, 0, row.i, row.j, row.l);
      set(box, 1, row.i, row.j, row.t);
      set(box, 2, row.i, row.j, row.r);
      set(box, 3, row.i, row.j, row.b);
      set(heads[10 + row.level], 0, row.i, row.j, 1.0f);
      const std::vector<Detection> found = decodeFcos(heads);
      // Must be an ASSERT: the lines after it read found[0], which does not exist when nothing was
      // kept.
      ASSERT_EQ(found.size(), 1u) << name;
      EXPECT_FLOAT_EQ(found[0].x1, row.x1 / 352.0f) << name;
      EXPECT_FLOAT_EQ(found[0].y1, row.y1 / 352.0f) << name;
      EXPECT_FLOAT_EQ(found[0].x2, row.x2 / 352.0f) << name;
      EXPECT_FLOAT_EQ(found[0].y2, row.y2 / 352.0f) << name;
      EXPECT_EQ(found[0].cls, 1) << name;
      EXPECT_FLOAT_EQ(found[0].score, std::sqrt(sigmoid(2.0f) * sigmoid(1.0f))) << name;
    }
  }
}

// Half-precision heads decode as their single-precision values.
TEST(DetectionDecode, FcosHalfPrecisionHeads) {
  std::vector<Tensor> heads = fcosHeads(2);
  set(heads[1], 1, 2, 5, 2.0f);
  set(heads[6], 2, 2, 5, 24.0f);
  // Every value used here (-20, 0, 2 and 24) has an exact half-precision form, so the conversion
  // loses nothing and the box edge can be compared as in the single-precision test: centre 5.5 *
  // 16 = 88 plus 24 is 112.
  for (Tensor& t : heads) {
    Tensor half(TensorLayout(TensorDataType::kF16, t.layout().format(), t.layout().size()));
    const size_t n = t.layout().elementCount();
    for (size_t k = 0; k < n; ++k) {
      half.data<uint16_t>()[k] = qz::floatToHalf(t.data<float>()[k]);
    }
    t = half;
  }
  const std::vector<Detection> found = decodeFcos(heads);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FLOAT_EQ(found[0].x2, 112.0f / 352.0f);
}

// Input sizes that are not powers of two: 320 gives grids 40, 20, 10, 5, 3 (strides 8
// to 128); a grid that no power of two gives is refused.
TEST(DetectionDecode, FcosStridesOfOtherInputSizes) {
  std::vector<Tensor> heads;
  // 320 / 128 = 2.5 is rounded up to 3, so the last cell is centred at 2.5 * 128 = 320, right on
  // the image edge. A stride computed as 320 / 3 would put it elsewhere; the expected x1 of 320 -
  // 10 = 310 catches that.
  const size_t grids[] = {40, 20, 10, 5, 3};
  for (size_t g : grids) heads.push_back(map(2, g, g, -20.0f));
  for (size_t g : grids) heads.push_back(map(4, g, g, 0.0f));
  for (size_t g : grids) heads.push_back(map(1, g, g, 0.0f));
  set(heads[4], 1, 2, 2, 5.0f);  // s = 128: centre (320, 320)
  set(heads[9], 0, 2, 2, 10.0f);
  const std::vector<Detection> found = decodeFcos(heads, true, 320);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FLOAT_EQ(found[0].x1, 310.0f / 320.0f);
}

// Predictions made by hand: boxes as fractions, scores per class.
std::vector<Tensor> fcosPredictions(const std::vector<std::vector<float>>& boxes,
                                    const std::vector<std::vector<float>>& scores) {
  const size_t m = boxes.size();
  // The class count comes from the first row of scores, so every other row must hold at least as
  // many values. Without rows it is 0.
  const size_t c = scores.empty() ? 0 : scores[0].size();
  Tensor b(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, m, 4}));
  Tensor s(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, m, c}));
  for (size_t i = 0; i < m; ++i) {
    for (size_t k = 0; k < 4; ++k) b.data<float>()[4 * i + k] = boxes[i][k];
    for (size_t k = 0; k < c; ++k) s.data<float>()[c * i + k] = scores[i][k];
  }
  return {b, s};
}

// Reduces detections to pairs that a table can list and compare exactly. Rounding x1 to hundredths
// removes the float error, so boxes that a row must tell apart need x1 values at least 0.01 apart.
std::vector<std::vector<int32_t>> keptOf(const std::vector<Tensor>& result) {
  std::vector<std::vector<int32_t>> out;
  for (const Detection& d : detections(result)) {
    out.push_back({static_cast<int32_t>(std::lround(d.x1 * 100)), d.cls});
  }
  return out;
}

// Each row lists boxes (x1 in hundredths identifies them) and per-class scores, and the
// kept (x1, class) pairs in result order.
TEST(DetectionDecode, SuppressionOrderAndScope) {
  const std::vector<float> a = {0.10f, 0.1f, 0.30f, 0.2f};
  const std::vector<float> a2 = {0.11f, 0.1f, 0.31f, 0.2f};  // IoU with a: 0.9
  const std::vector<float> b = {0.50f, 0.5f, 0.70f, 0.6f};   // apart from a
  const std::vector<float> d = {0.20f, 0.1f, 0.40f, 0.2f};   // IoU with a: 0.333
  const std::vector<float> e = {0.25f, 0.1f, 0.45f, 0.2f};   // IoU with a: 0.143
  struct Row {
    const char* name;
    std::vector<std::vector<float>> boxes;
    std::vector<std::vector<float>> scores;
    bool perClass;
    std::vector<std::vector<int32_t>> kept;
  };
  // Decisions the rows pin down: results are ordered by score, and on a tie by location index and
  // not by position, so b (x1 = 0.50) precedes a when it is listed first. In the IoU 1/3 row, d
  // overlaps e with IoU 0.6, yet e stays, because a has already removed d and a removed box
  // suppresses nothing. Two empty boxes have a union of zero, so their IoU would be 0 / 0; it must
  // count as no overlap even at the same place.
  const Row rows[] = {
      {"same class, overlap: the better one stays",
       {a, a2},
       {{0, 0.5f}, {0, 0.9f}},
       true,
       {{11, 1}}},
      {"other class, overlap: both stay",
       {a, a2},
       {{0.5f, 0}, {0, 0.9f}},
       true,
       {{11, 1}, {10, 0}}},
      {"other class, overlap, across classes", {a, a2}, {{0.5f, 0}, {0, 0.9f}}, false, {{11, 1}}},
      {"one location, two classes: both stay, class 0 first on a tie",
       {a},
       {{0.7f, 0.7f}},
       true,
       {{10, 0}, {10, 1}}},
      {"equal scores apart: the lower location first",
       {b, a},
       {{0, 0.6f}, {0, 0.6f}},
       true,
       {{50, 1}, {10, 1}}},
      {"equal scores overlapping: the lower location stays",
       {a2, a},
       {{0, 0.6f}, {0, 0.6f}},
       true,
       {{11, 1}}},
      {"score exactly at the threshold is a candidate", {a}, {{0, 0.4f}}, true, {{10, 1}}},
      {"score just below the threshold is not", {a}, {{0, 0.39999f}}, true, {}},
      {"IoU 1/3 suppresses, 1/7 does not",
       {a, d, e},
       {{0, 0.9f}, {0, 0.8f}, {0, 0.7f}},
       true,
       {{10, 1}, {25, 1}}},
      {"NaN and infinite scores are no candidates",
       {a, b, e},
       {{kNan, kInf}, {-kInf, 0.5f}, {0, kNan}},
       true,
       {{50, 1}}},
      {"a box with a non-finite corner is no candidate",
       {{0.1f, kNan, 0.3f, 0.2f}, {0.5f, 0.5f, kInf, 0.6f}, b},
       {{0, 0.9f}, {0, 0.9f}, {0, 0.5f}},
       true,
       {{50, 1}}},
      {"empty boxes never overlap",
       {{0.3f, 0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f, 0.3f}},
       {{0, 0.9f}, {0, 0.8f}},
       true,
       {{30, 1}, {30, 1}}},
  };
  for (const Row& row : rows) {
    std::vector<Tensor> result = {Tensor()};  // replaced by the call
    qz::nmsPostProcess(fcosPredictions(row.boxes, row.scores), result, 1, 0.4f, 0.2f, 100,
                       row.perClass);
    EXPECT_EQ(keptOf(result), row.kept) << row.name;
    // A result of three tensors with zero detections would also yield an empty list above, so this
    // check adds that nothing kept means no tensors at all.
    if (row.kept.empty()) {
      EXPECT_TRUE(result.empty()) << row.name;
    }
  }
}

// Every location passes: the walk stops after the given number, best first.
TEST(DetectionDecode, SuppressionStopsAtTheMaximum) {
  std::vector<std::vector<float>> boxes;
  std::vector<std::vector<float>> scores;
  for (int k = 0; k < 300; ++k) {
    // The boxes start 1 / 300 = 0.0033 apart and are only 0.001 wide, so none overlap and the
    // limit alone decides how many stay.
    const float x = static_cast<float>(k) / 300.0f;
    boxes.push_back({x, 0.0f, x + 0.001f, 0.01f});
    // Only seven different scores, 0.50 to 0.56, so there are many ties. A limit of 100 takes the
    // 42 boxes at 0.56, the 43 at 0.55 and the first 15 at 0.54, which tests the tie order as well
    // as the cap.
    scores.push_back({0.5f + static_cast<float>(k % 7) * 0.01f});
  }
  for (const size_t limit : {size_t{100}, size_t{1}, size_t{0}}) {
    std::vector<Tensor> result;
    qz::nmsPostProcess(fcosPredictions(boxes, scores), result, 1, 0.4f, 0.2f, limit, true);
    const std::vector<Detection> found = detections(result);
    ASSERT_EQ(found.size(), limit) << limit;
    for (size_t i = 1; i < found.size(); ++i) {
      EXPECT_GE(found[i - 1].score, found[i].score) << limit;
      if (found[i - 1].score == found[i].score) {
        // Location k has x1 = k / 300, so a rising x1 among equal scores means that the lower
        // location index comes first.
        EXPECT_LT(found[i - 1].x1, found[i].x1) << limit;
      }
    }
  }
}

// With perClass the cap holds within each class: a crowd of one class leaves the other
// its places; across classes the cap counts every class together.
TEST(DetectionDecode, SuppressionCapsEachClassOnItsOwn) {
  struct Row {
    const char* name;
    size_t class0, class1;  // separate locations of each class
    bool perClass;
    size_t kept0, kept1;
  };
  // The crowd scores 0.995 against 0.949 and so ranks ahead of class 1 throughout. One cap over
  // all classes is therefore used up by the crowd, and class 1 can keep a place only if each class
  // has its own cap. The result may then hold more than 100 detections, 200 in the second row.
  const Row rows[] = {
      {"120 of class 0 and one plate: the plate stays", 120, 1, true, 100, 1},
      {"120 of each class: 100 of each", 120, 120, true, 100, 100},
      {"across classes the crowd takes every place", 120, 1, false, 100, 0},
  };
  for (const Row& row : rows) {
    std::vector<std::vector<float>> boxes;
    std::vector<std::vector<float>> scores;
    for (size_t k = 0; k < row.class0 + row.class1; ++k) {
      const float x = static_cast<float>(k) / 300.0f;
      boxes.push_back({x, 0.0f, x + 0.001f, 0.01f});
      scores.push_back(k < row.class0 ? std::vector<float>{0.995f, 0.0f}
                                      : std::vector<float>{0.0f, 0.949f});
    }
    std::vector<Tensor> result;
    qz::nmsPostProcess(fcosPredictions(boxes, scores), result, 1, 0.4f, 0.2f, 100, row.perClass);
    size_t kept[2] = {0, 0};
    const std::vector<Detection> found = detections(result);
    for (const Detection& d : found) {
      // Guards the index into kept on the next line, which has room for two classes only.
      ASSERT_TRUE(d.cls == 0 || d.cls == 1) << row.name;
      ++kept[d.cls];
    }
    EXPECT_EQ(kept[0], row.kept0) << row.name;
    EXPECT_EQ(kept[1], row.kept1) << row.name;
    for (size_t i = 1; i < found.size(); ++i) {
      EXPECT_GE(found[i - 1].score, found[i].score) << row.name << ", rank " << i;
    }
  }
}

TEST(DetectionDecode, FcosNonFiniteValuesGiveNothing) {
  struct Row {
    const char* name;
    size_t map;  // index into the heads of fcosHeads
    size_t channel;
    float value;
  };
  // Maps 1, 6 and 11 are the class, box and centre-ness maps of level 1. The infinite rows need
  // the raw values checked, since the decoded ones can look normal: sigmoid of infinity is 1, and
  // a distance of minus infinity, treated like other negative distances, would become 0 and give a
  // finite box.
  const Row rows[] = {
      {"NaN class logit", 1, 1, kNan},  {"infinite class logit", 1, 1, kInf},
      {"NaN distance", 6, 2, kNan},     {"infinite distance", 6, 0, -kInf},
      {"NaN centre-ness", 11, 0, kNan}, {"infinite centre-ness", 11, 0, kInf},
  };
  for (const Row& row : rows) {
    // Starts from a location that would be kept, with 3 in both the class and the centre-ness map,
    // and then spoils one value of it. Without the hot location the result would be empty for any
    // spoiled value and the test would prove nothing.
    std::vector<Tensor> heads = fcosHeads(2);
    set(heads[1], 1, 2, 5, 3.0f);
    set(heads[11], 0, 2, 5, 3.0f);
    set(heads[row.map], row.channel, 2, 5, row.value);
    EXPECT_TRUE(decodeFcos(heads).empty()) << row.name;
  }
}

// YOLO-FastestV2 heads of a 352 x 352 input: grids 22 and 11, `classes` class maps,
// every box value 0 and objectness -20 (scores far below any threshold).
std::vector<Tensor> yoloHeads(size_t classes, TensorFormat format = TensorFormat::kNCHW) {
  std::vector<Tensor> heads;
  // Unlike the FCOS heads, these are grouped by level: box, objectness and classes of the 22 grid,
  // then the same for the 11 grid, so a level starts at heads[3 * level]. The 12 box channels are
  // four values for each of three anchors, and the class maps are shared by the anchors of a cell.
  for (size_t g : {size_t{22}, size_t{11}}) {
    heads.push_back(map(12, g, g, 0.0f, format));
    heads.push_back(map(3, g, g, -20.0f, format));
    heads.push_back(map(classes, g, g, 0.0f, format));
  }
  return heads;
}

// Six width and height pairs as fractions of the input, the first three for the 22 grid and the
// last three for the 11 grid. Level 1 with anchor 2 is pair 5, that is 0.50 by 0.26.
const std::vector<float> kAnchors = {0.02f, 0.01f, 0.05f, 0.03f, 0.09f, 0.05f,
                                     0.12f, 0.10f, 0.30f, 0.08f, 0.50f, 0.26f};

// Counterpart of decodeFcos for these heads. The limits are lower here, 0.2 for both score and
// IoU, and suppression always works across classes.
std::vector<Detection> decodeYolo(const std::vector<Tensor>& heads,
                                  const std::vector<float>& anchors = kAnchors) {
  std::vector<Tensor> predictions;
  std::vector<Tensor> result;
  qz::yoloFastestV2ProcessPredictions(heads, predictions, anchors);
  qz::yoloFastestV2NmsPostProcess(predictions, result, 0.2f, 0.2f, 100);
  return detections(result);
}

TEST(DetectionDecode, YoloHotLocationOnBothGrids) {
  struct Row {
    size_t level;
    size_t j, i, anchor;
    float x, y, w, h, obj;
    std::vector<float> classes;
    int32_t cls;
  };
  // The first and last rows have tied class logits and expect class 0, the lower one. They also
  // show that a location and anchor give one detection, for the best class only, where FCOS
  // suppression per class may keep several.
  const Row rows[] = {
      {0, 10, 4, 0, 0, 0, 0, 0, 0, {0, 0, 0}, 0},
      {0, 21, 0, 2, 1.5f, -0.7f, 0.3f, -1.2f, 2.0f, {0.5f, 1.5f, -1}, 1},
      {1, 3, 8, 1, -2.0f, 0.4f, 1.0f, 0.2f, 1.0f, {0, 0, 4}, 2},
      {1, 10, 10, 2, 0.1f, 0.1f, -0.5f, 0.5f, 5.0f, {3, 3, 1}, 0},
  };
  for (const TensorFormat format : {TensorFormat::kNCHW, TensorFormat::kNHWC}) {
    for (const Row& row : rows) {
      const std::string name = "level " + std::to_string(row.level) + " anchor " +
                               std::to_string(row.anchor) +
                               (format == TensorFormat::kNHWC ? " NHWC" : " NCHW");
      std::vector<Tensor> heads = yoloHeads(3, format);
      Tensor& box = heads[3 * row.level];
      const float raw[4] = {row.x, row.y, row.w, row.h};
      for (size_t k = 0; k < 4; ++k) set(box, 4 * row.anchor + k, row.i, row.j, raw[k]);
      set(heads[3 * row.level + 1], row.anchor, row.i, row.j, row.obj);
      for (size_t c = 0; c < 3; ++c) set(heads[3 * row.level + 2], c, row.i, row.j, row.classes[c]);

      const float g = row.level == 0 ? 22.0f : 11.0f;
      // The offset 2 * sigmoid(x) - 0.5 runs from -0.5 to 1.5, so a centre may lie half a cell
      // outside its own. For the first row x = 0 gives (10 + 1 - 0.5) / 22 = 0.477.
      const float cx = (static_cast<float>(row.j) + 2 * sigmoid(row.x) - 0.5f) / g;
      const float cy = (static_cast<float>(row.i) + 2 * sigmoid(row.y) - 0.5f) / g;
      const size_t pair = 3 * row.level + row.anchor;
      // The factor is 1 for a raw value of 0 and stays below 4, so a box is at most four times its
      // anchor in each direction.
      const float bw = std::pow(2 * sigmoid(row.w), 2.0f) * kAnchors[2 * pair];
      const float bh = std::pow(2 * sigmoid(row.h), 2.0f) * kAnchors[2 * pair + 1];
      // The class probability is a softmax over the classes, and the score weighs objectness by
      // the power 0.6 and the class by 0.4. In the first row 0.5^0.6 * (1/3)^0.4 = 0.660 * 0.644 =
      // 0.425, above the limit of 0.2.
      double sum = 0;
      for (float v : row.classes) sum += std::exp(v);
      const double p = std::exp(row.classes[row.cls]) / sum;
      const double score = std::pow(sigmoid(row.obj), 0.6) * std::pow(p, 0.4);

      const std::vector<Detection> found = decodeYolo(heads);
      ASSERT_EQ(found.size(), 1u) << name;
      EXPECT_NEAR(found[0].x1, cx - bw / 2, 1e-6) << name;
      EXPECT_NEAR(found[0].y1, cy - bh / 2, 1e-6) << name;
      EXPECT_NEAR(found[0].x2, cx + bw / 2, 1e-6) << name;
      EXPECT_NEAR(found[0].y2, cy + bh / 2, 1e-6) << name;
      EXPECT_EQ(found[0].cls, row.cls) << name;
      EXPECT_NEAR(found[0].score, score, 1e-6) << name;
    }
  }
}

// Equal scores keep the lower prediction index: the earlier location, then the lower
// anchor; overlapping detections of different classes suppress each other.
TEST(DetectionDecode, YoloOrderOfTiesAndSuppressionAcrossClasses) {
  // Anchors 0 and 1 of one size: at (5, 5) both give the same box and score, so only
  // one of them stays; (15, 15) has the same score and comes after (5, 5).
  std::vector<float> anchors = kAnchors;
  // Pair 1 becomes a copy of pair 0. The two boxes at (5, 5) then have an IoU of 1, and their
  // scores are equal too.
  anchors[2] = anchors[0];
  anchors[3] = anchors[1];
  std::vector<Tensor> heads = yoloHeads(2);
  set(heads[1], 0, 15, 15, 2.0f);
  set(heads[1], 0, 5, 5, 2.0f);
  set(heads[1], 1, 5, 5, 2.0f);
  set(heads[2], 1, 5, 5, 3.0f);
  set(heads[2], 1, 15, 15, 3.0f);
  std::vector<Detection> found = decodeYolo(heads, anchors);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_FLOAT_EQ(found[1].x1 - found[0].x1, 10.0f / 22.0f) << "(5, 5) before (15, 15)";
  EXPECT_FLOAT_EQ(found[0].score, found[1].score);

  // Neighbours (j = 5 and 6) with large boxes of anchor 2 overlap: class 0 at (6, 5)
  // scores higher and removes class 1 at (5, 5).
  anchors[4] = anchors[5] = 0.3f;
  // Rebuilding the heads clears the hot cells of the first part. The new boxes are 0.3 wide and 1
  // / 22 = 0.045 apart, so their IoU is about 0.74, far over the limit of 0.2.
  heads = yoloHeads(2);
  set(heads[1], 2, 5, 5, 2.0f);
  set(heads[2], 1, 5, 5, 3.0f);
  set(heads[1], 2, 5, 6, 4.0f);
  set(heads[2], 0, 5, 6, 3.0f);
  found = decodeYolo(heads, anchors);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].cls, 0);
  // With two classes and the other logit at 0, the softmax equals sigmoid(3), which is why no sum
  // over classes is needed here.
  EXPECT_NEAR(found[0].score, std::pow(sigmoid(4.0f), 0.6f) * std::pow(sigmoid(3.0f), 0.4f), 1e-6);
}

TEST(DetectionDecode, YoloNonFiniteValuesGiveNothing) {
  struct Row {
    const char* name;
    size_t map;
    size_t channel;
    float value;
  };
  // The maps are box, objectness and classes of the 22 grid. Some of these values would vanish in
  // the formulas: an infinite h gives a factor of 4, and a class logit of minus infinity simply
  // leaves probability 1 to the other class. The location must be dropped all the same.
  const Row rows[] = {
      {"NaN box x", 0, 0, kNan},       {"infinite box h", 0, 3, kInf},
      {"NaN objectness", 1, 0, kNan},  {"infinite objectness", 1, 0, kInf},
      {"NaN class logit", 2, 1, kNan}, {"infinite class logit", 2, 0, -kInf},
  };
  for (const Row& row : rows) {
    std::vector<Tensor> heads = yoloHeads(2);
    set(heads[1], 0, 3, 3, 4.0f);
    set(heads[row.map], row.channel, 3, 3, row.value);
    EXPECT_TRUE(decodeYolo(heads).empty()) << row.name;
  }
  std::vector<Tensor> heads = yoloHeads(2);
  set(heads[1], 0, 3, 3, 4.0f);
  std::vector<float> anchors = kAnchors;
  // All heads are finite here; the width of anchor 0 alone makes the box infinite.
  anchors[0] = kInf;
  EXPECT_TRUE(decodeYolo(heads, anchors).empty()) << "infinite anchor";
}

TEST(DetectionDecode, HeadsThatFitNowhereAreRefused) {
  struct Row {
    const char* name;
    std::function<void()> call;
    int32_t status;
  };
  // Each call builds valid heads and lets spoil break one thing, so a refusal has a single cause.
  // The returned lambda runs after this one has ended, so it must capture by value. The option
  // flag is the exception among the rows: the heads are sound, and the status expected is
  // "unsupported" instead of "bad argument".
  const auto fcos = [](std::function<void(std::vector<Tensor>&)> spoil, int32_t w = 352,
                       bool option = false) {
    return [spoil, w, option] {
      std::vector<Tensor> heads = fcosHeads(2);
      spoil(heads);
      std::vector<Tensor> predictions;
      qz::processPredictions(heads, predictions, w, w, false, option, false);
    };
  };
  const auto yolo = [](std::function<void(std::vector<Tensor>&)> spoil,
                       std::vector<float> anchors = kAnchors) {
    return [spoil, anchors] {
      std::vector<Tensor> heads = yoloHeads(2);
      spoil(heads);
      std::vector<Tensor> predictions;
      qz::yoloFastestV2ProcessPredictions(heads, predictions, anchors);
    };
  };
  const auto nms = [](std::vector<Tensor> predictions, int32_t batch) {
    return [predictions, batch] {
      std::vector<Tensor> result;
      qz::nmsPostProcess(predictions, result, batch, 0.4f, 0.2f, 100, true);
    };
  };
  const auto none = [](std::vector<Tensor>&) {};
  const int32_t bad = qz::kStatusBadArgument;
  const std::vector<Row> rows = {
      {"FCOS: no output", fcos([](std::vector<Tensor>& h) { h.clear(); }), bad},
      {"FCOS: one map missing", fcos([](std::vector<Tensor>& h) { h.pop_back(); }), bad},
      {"FCOS: box map of 3 channels",
       fcos([](std::vector<Tensor>& h) { h[6] = map(3, 22, 22, 0); }), bad},
      {"FCOS: centre-ness of 2 channels",
       fcos([](std::vector<Tensor>& h) { h[12] = map(2, 11, 11, 0); }), bad},
      {"FCOS: class maps of different counts",
       fcos([](std::vector<Tensor>& h) { h[2] = map(3, 11, 11, 0); }), bad},
      {"FCOS: class maps without channels", fcos([](std::vector<Tensor>& h) {
         // All five class maps lose their channels together, so the counts still agree and only
         // their being zero is left to refuse.
         for (int l = 0; l < 5; ++l)
           h[l] = map(0, h[l].layout().height(), h[l].layout().width(), 0);
       }),
       bad},
      {"FCOS: box grid differs", fcos([](std::vector<Tensor>& h) { h[5] = map(4, 44, 43, 0); }),
       bad},
      {"FCOS: grid of no stride", fcos([](std::vector<Tensor>& h) {
         // Changed in all three maps of the level, so that they agree with each other: only the
         // stride fails, since 352 / 8 gives 44 and no other power of two gives 45.
         h[0] = map(2, 45, 45, 0);
         h[5] = map(4, 45, 45, 0);
         h[10] = map(1, 45, 45, 0);
       }),
       bad},
      {"FCOS: input size of another network", fcos(none, 512), bad},
      {"FCOS: empty input size", fcos(none, 0), bad},
      {"FCOS: batches differ",
       fcos([](std::vector<Tensor>& h) { h[14] = map(1, 3, 3, 0, TensorFormat::kNCHW, 2); }), bad},
      {"FCOS: three-axis map", fcos([](std::vector<Tensor>& h) {
         h[14] = Tensor(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 3, 3}));
       }),
       bad},
      {"FCOS: integer map", fcos([](std::vector<Tensor>& h) {
         h[14] = Tensor(TensorLayout(TensorDataType::kI32, TensorFormat::kNCHW, {1, 1, 3, 3}));
       }),
       bad},
      {"FCOS: uninitialised map", fcos([](std::vector<Tensor>& h) { h[3] = Tensor(); }), bad},
      {"FCOS: another head convention", fcos(none, 352, true), qz::kStatusUnsupported},
      {"NMS: batch size does not match", nms(fcosPredictions({{0, 0, 1, 1}}, {{0.5f}}), 2), bad},
      {"NMS: scores missing", nms({fcosPredictions({{0, 0, 1, 1}}, {{0.5f}})[0]}, 1), bad},
      {"YOLO: five outputs", yolo([](std::vector<Tensor>& h) { h.pop_back(); }), bad},
      {"YOLO: seven outputs", yolo([](std::vector<Tensor>& h) { h.push_back(h[0]); }), bad},
      {"YOLO: box of 11 channels", yolo([](std::vector<Tensor>& h) { h[0] = map(11, 22, 22, 0); }),
       bad},
      {"YOLO: objectness of 2 channels",
       yolo([](std::vector<Tensor>& h) { h[4] = map(2, 11, 11, 0); }), bad},
      {"YOLO: class counts differ", yolo([](std::vector<Tensor>& h) { h[5] = map(3, 11, 11, 0); }),
       bad},
      {"YOLO: second grid is not half the first", yolo([](std::vector<Tensor>& h) {
         // The whole second level moves to 10 x 10 with its channel counts kept, so each map is
         // valid by itself and only the relation to the 22 grid is wrong: half of it is 11.
         for (int k = 3; k < 6; ++k) h[k] = map(h[k].layout().depth(), 10, 10, 0);
       }),
       bad},
      {"YOLO: grids swapped", yolo([](std::vector<Tensor>& h) {
         for (int k = 0; k < 3; ++k) std::swap(h[k], h[k + 3]);
       }),
       bad},
      {"YOLO: objectness grid differs",
       yolo([](std::vector<Tensor>& h) { h[1] = map(3, 21, 22, 0); }), bad},
      {"YOLO: eleven anchor values", yolo(none, std::vector<float>(11, 0.1f)), bad},
  };
  for (const Row& row : rows) {
    // Only qz::Exception is caught. Any other exception type leaves the test body, and gtest then
    // reports the test as failed.
    try {
      row.call();
      ADD_FAILURE() << row.name << ": nothing thrown";
    } catch (const qz::Exception& e) {
      EXPECT_EQ(e.status(), row.status) << row.name << ": " << e.what();
    }
  }
}

// Seeded random heads, some values not finite, of random valid grids and class counts:
// every kept detection is finite, above the threshold and in order, at most 100.
TEST(DetectionDecode, RandomHeadsGiveOnlyFiniteOrderedDetections) {
  std::mt19937 rng(27);
  std::normal_distribution<float> value(0.0f, 4.0f);
  std::uniform_int_distribution<int> pick(0, 199);
  // 3e38 is finite but close to the float limit of about 3.4e38. A box with two such distances is
  // 6e38 wide, which overflows to infinity even though all its inputs passed as finite.
  const float specials[] = {kNan, kInf, -kInf, 3e38f, -3e38f};
  const auto fill = [&](Tensor& t) {
    float* p = t.data<float>();
    for (size_t k = 0; k < t.layout().elementCount(); ++k) {
      // Five of the 200 draws select a special value, so about 2.5 percent of each map is extreme,
      // and most locations still decode.
      const int r = pick(rng);
      p[k] = r < 5 ? specials[r] : value(rng);
    }
  };
  // The cap of 100 holds per class, or over all classes when perClass is false.
  const auto check = [](const std::vector<Detection>& found, float threshold, bool perClass,
                        const std::string& name) {
    std::vector<size_t> perClassCount;
    for (size_t i = 0; i < found.size(); ++i) {
      const Detection& d = found[i];
      // With one shared cap every detection counts as class 0, so the same counter serves both
      // rules. The vector grows as higher class numbers turn up.
      const size_t cls = perClass ? static_cast<size_t>(d.cls) : 0;
      if (cls >= perClassCount.size()) perClassCount.resize(cls + 1, 0);
      EXPECT_LE(++perClassCount[cls], 100u) << name << ", class " << d.cls;
      EXPECT_TRUE(std::isfinite(d.x1) && std::isfinite(d.y1) && std::isfinite(d.x2) &&
                  std::isfinite(d.y2) && std::isfinite(d.score))
          << name;
      EXPECT_GE(d.score, threshold) << name;
      if (i > 0) {
        EXPECT_GE(found[i - 1].score, d.score) << name;
      }
    }
  };
  for (int round = 0; round < 40; ++round) {
    const std::string name = "round " + std::to_string(round);
    const TensorFormat format = round % 2 ? TensorFormat::kNHWC : TensorFormat::kNCHW;
    const size_t classes = 1 + static_cast<size_t>(round % 4);
    // Sizes from 64 to 192 in steps of 32. All are multiples of 32, the largest stride used here,
    // so the grids below come out exact: size 96 gives 12, 6 and 3.
    const int32_t size = 64 + 32 * (round % 5);
    std::vector<Tensor> heads;
    const size_t levels = 1 + static_cast<size_t>(round % 3);
    // The outer loop runs over the kinds of map and the inner one over the levels, which gives the
    // order the decoder expects: all class maps, then all boxes, then all centre-ness maps. One to
    // three levels are used, so the decoder must take the number of levels from the number of
    // heads.
    for (int part = 0; part < 3; ++part) {
      for (size_t l = 0; l < levels; ++l) {
        const size_t g = static_cast<size_t>((size + (8 << l) - 1) / (8 << l));
        heads.push_back(map(part == 0 ? classes : part == 1 ? 4 : 1, g, g, 0.0f, format));
        fill(heads.back());
      }
    }
    check(decodeFcos(heads, round % 3 != 0, size), 0.4f, round % 3 != 0, "FCOS " + name);

    std::vector<Tensor> yolo;
    const size_t g16 = static_cast<size_t>((size + 15) / 16);
    // The second grid must be half of the first, as the refusal rows require: size 96 gives 6 and
    // 3.
    for (size_t g : {g16, (g16 + 1) / 2}) {
      for (size_t c : {size_t{12}, size_t{3}, classes}) {
        yolo.push_back(map(c, g, g, 0.0f, format));
        fill(yolo.back());
      }
    }
    check(decodeYolo(yolo), 0.2f, false, "YOLO " + name);
  }
}

}  // namespace
