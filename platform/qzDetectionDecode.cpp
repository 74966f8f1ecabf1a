/*
 * Turns the raw output maps of two object detectors into a final list of boxes, class ids and
 * scores, in two steps. A decoding function checks the maps, reads them through MapView and writes
 * one row per grid location, or per anchor, with box corners as fractions of the input image. The
 * matching post-processing function then takes the rows that reach the score threshold and passes
 * them to suppress, which both detectors share. Rows with unusable numbers are filled with NaN,
 * not dropped, so a row's index still tells its location, and the second step skips them. Each
 * post-processing function expects the tensors its own decoder writes: two for processPredictions,
 * three for yoloFastestV2ProcessPredictions.
 */
#include "platform/qzDetectionDecode.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "platform/qzException.h"

namespace qz {
namespace {

[[noreturn]] void reject(const char* function, const std::string& what) {
  throw Exception(kStatusBadArgument, std::string(function) + ": " + what);
}

// Any finite x gives a result from 0 to 1: for a very negative x the exponential overflows to
// infinity and the quotient becomes 0. An x of 0 gives 0.5.
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// One four-axis output map read as f32 through its format and strides.
class MapView {
 public:
  MapView(const Tensor& tensor, const char* function, size_t index) {
    if (!tensor.initialized()) reject(function, "output " + std::to_string(index) + " is empty.");
    const TensorLayout& layout = tensor.layout();
    if (layout.size().axisCount() != 4) {
      reject(function, "output " + std::to_string(index) + " has not four axes.");
    }
    const TensorDataType type = layout.dataType();
    if (type == TensorDataType::kF32) {
      tensor_ = tensor;
    } else if (type == TensorDataType::kF16) {
      // Half floats are widened once here, so at() can read 32-bit floats in either case.
      tensorFp16ToFp32(tensor, tensor_);
    } else {
      reject(function, "output " + std::to_string(index) + " is neither f32 nor f16.");
    }
    // The sizes come from the caller's layout, but the strides below must come from tensor_, whose
    // memory is the one read.
    n_ = layout.batch();
    c_ = layout.depth();
    h_ = layout.height();
    w_ = layout.width();
    base_ = tensor_.data(0, 0, 0, 0);
    // Byte steps along the image axes: NCHW keeps them in order, NHWC puts C last.
    const std::vector<size_t>& st = tensor_.layout().strides();
    const bool nhwc = tensor_.layout().format() == TensorFormat::kNHWC;
    // A dense f32 NHWC map of 20 x 20 cells and 3 channels has the strides 4800, 240, 12, 4,
    // giving sc_ = 4, sh_ = 240 and sw_ = 12. Callers then index by channel, row and column
    // without knowing the format.
    sn_ = st[0];
    sc_ = nhwc ? st[3] : st[1];
    sh_ = nhwc ? st[1] : st[2];
    sw_ = nhwc ? st[2] : st[3];
  }
  size_t batch() const { return n_; }
  size_t channels() const { return c_; }
  size_t height() const { return h_; }
  size_t width() const { return w_; }
  // Indices aren't checked; callers loop within the sizes the view reports. The steps are in
  // bytes, hence the sum on a byte pointer before the cast.
  float at(size_t n, size_t c, size_t i, size_t j) const {
    return *reinterpret_cast<const float*>(base_ + n * sn_ + c * sc_ + i * sh_ + j * sw_);
  }

 private:
  Tensor tensor_;
  const uint8_t* base_ = nullptr;
  size_t n_ = 0, c_ = 0, h_ = 0, w_ = 0;
  size_t sn_ = 0, sc_ = 0, sh_ = 0, sw_ = 0;
};

std::vector<MapView> viewsOf(const std::vector<Tensor>& outputs, const char* function) {
  std::vector<MapView> views;
  // Room for all views up front keeps them from being relocated as the vector grows; each one
  // holds a pointer into the memory of its own tensor_.
  views.reserve(outputs.size());
  for (size_t k = 0; k < outputs.size(); ++k) views.emplace_back(outputs[k], function, k);
  const size_t batch = views.empty() ? 0 : views[0].batch();
  for (const MapView& v : views) {
    // Comparing with the first view is enough to make all batches equal, and the zero test refuses
    // an empty batch. With no outputs the loop doesn't run and the result is empty.
    if (v.batch() != batch || v.batch() == 0) reject(function, "the outputs differ in batch.");
    if (v.height() == 0 || v.width() == 0) reject(function, "an output has an empty grid.");
  }
  return views;
}

bool sameGrid(const MapView& a, const MapView& b) {
  return a.height() == b.height() && a.width() == b.width();
}

// The smallest power of two s with ceil(size / s) == cells; 0 when there is none.
int64_t levelStride(int64_t width, int64_t height, int64_t w, int64_t h) {
  // For a 320 x 320 input and a 40 x 40 grid, s = 4 gives 80 cells and s = 8 gives 40, so 8 is
  // returned. Several strides can fit a tiny grid: a 10 x 10 input with one cell fits 16, 32 and
  // so on, and the first is taken. The 64-bit type leaves room for the rounding sum.
  for (int64_t s = 1; s <= (int64_t{1} << 30); s *= 2) {
    if ((width + s - 1) / s == w && (height + s - 1) / s == h) return s;
  }
  return 0;
}

Tensor f32Tensor(std::initializer_list<size_t> dims) {
  return Tensor(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, TensorSize(dims)));
}

bool finiteBox(const float* b) {
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

// Intersection over union of two boxes given as left, top, right, bottom. For (0, 0, 2, 2) and (1,
// 1, 3, 3) the intersection is 1 and the union 4 + 4 - 1 = 7, so the result is about 0.14. Boxes
// that merely touch give 0, and an inverted box has area 0.
float iou(const float* a, const float* b) {
  const float iw = std::min(a[2], b[2]) - std::max(a[0], b[0]);
  const float ih = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  if (!(iw > 0.0f) || !(ih > 0.0f)) return 0.0f;
  const float inter = iw * ih;
  const float areaA = std::max(0.0f, a[2] - a[0]) * std::max(0.0f, a[3] - a[1]);
  const float areaB = std::max(0.0f, b[2] - b[0]) * std::max(0.0f, b[3] - b[1]);
  const float uni = areaA + areaB - inter;
  return uni > 0.0f ? inter / uni : 0.0f;
}

// One class of one prediction row. The location is the row's index in the box tensor, so
// candidates of different classes can share a box.
struct Candidate {
  float score;
  uint32_t location;
  int32_t cls;
};

// Greedy suppression shared by both detectors. `boxes` holds 4 floats per location.
// With perClass, both the overlap test and the cap of maxDetections apply within each class,
// so the detections of one class never crowd out another's; without it, over all classes.
void suppress(std::vector<Candidate>& candidates, const float* boxes, float iouThreshold,
              size_t maxDetections, bool perClass, std::vector<Tensor>& result) {
  // Ties are broken by location and then class, which makes the result repeatable although
  // std::sort isn't stable. The scores must not be NaN, or the comparison would be no valid
  // ordering; both callers filter them.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.location != b.location) return a.location < b.location;
    return a.cls < b.cls;
  });
  // These point into candidates, which must not change from here on.
  std::vector<const Candidate*> kept;
  // Kept detections per class id (class ids are channels: small and non-negative).
  std::vector<size_t> keptOfClass;
  for (const Candidate& c : candidates) {
    if (!perClass) {
      // The cap covers all classes here, so nothing later can be kept and the loop ends. In the
      // per-class branch a full class is just passed over, since later candidates may belong to a
      // class with room left.
      if (kept.size() >= maxDetections) break;
    } else {
      const size_t cls = static_cast<size_t>(c.cls);
      if (cls >= keptOfClass.size()) keptOfClass.resize(cls + 1, 0);
      if (keptOfClass[cls] >= maxDetections) continue;
    }
    const float* box = boxes + 4 * static_cast<size_t>(c.location);
    bool suppressed = false;
    for (const Candidate* k : kept) {
      if (perClass && k->cls != c.cls) continue;
      // An overlap equal to the threshold is still kept. Only kept boxes suppress others: if A
      // removes B, B can't remove C, even when B and C overlap strongly.
      if (iou(box, boxes + 4 * static_cast<size_t>(k->location)) > iouThreshold) {
        suppressed = true;
        break;
      }
    }
    if (suppressed) continue;
    kept.push_back(&c);
    if (perClass) ++keptOfClass[static_cast<size_t>(c.cls)];
  }
  // When nothing is kept the result is an empty vector, not three empty tensors, so callers must
  // test its size before indexing. It must not be the vector that owns boxes, which is still read
  // below.
  result.clear();
  if (kept.empty()) return;
  const size_t count = kept.size();
  Tensor outBoxes = f32Tensor({count, 4});
  Tensor outClasses(
      TensorLayout(TensorDataType::kI32, TensorFormat::kNCHW, TensorSize{count, 1, 1, 1}));
  Tensor outScores = f32Tensor({count});
  float* b = outBoxes.data<float>();
  int32_t* k = outClasses.data<int32_t>();
  float* s = outScores.data<float>();
  for (size_t i = 0; i < count; ++i) {
    std::copy_n(boxes + 4 * static_cast<size_t>(kept[i]->location), 4, b + 4 * i);
    k[i] = kept[i]->cls;
    s[i] = kept[i]->score;
  }
  result = {outBoxes, outClasses, outScores};
}

// A dense f32 (or i32) prediction tensor of three axes with the given batch and depth.
void requirePrediction(const Tensor& t, TensorDataType type, size_t depth, const char* function) {
  const TensorLayout& l = t.layout();
  if (!t.initialized() || l.dataType() != type || l.size().axisCount() != 3 || !l.isContinuous() ||
      (depth != 0 && l.size()[2] != depth)) {
    reject(function, "the predictions are not the ones the decoding gives.");
  }
}

}  // namespace

void processPredictions(const std::vector<Tensor>& outputs, std::vector<Tensor>& predictions,
                        int32_t inputWidth, int32_t inputHeight, bool option0, bool option1,
                        bool option2) {
  constexpr const char* kFn = "processPredictions";
  if (option0 || option1 || option2) {
    throw Exception(kStatusUnsupported, std::string(kFn) + ": only the default head is served.");
  }
  if (inputWidth < 1 || inputHeight < 1) reject(kFn, "the input size is empty.");
  if (outputs.empty() || outputs.size() % 3 != 0) {
    reject(kFn, "expected class, box and centre-ness maps for each level.");
  }
  // The maps are grouped by kind: all class maps, then all box maps, then all centre-ness maps.
  // With five levels, level 1 uses outputs 1, 6 and 11.
  const std::vector<MapView> maps = viewsOf(outputs, kFn);
  const size_t levels = maps.size() / 3;
  const size_t classes = maps[0].channels();
  if (classes == 0) reject(kFn, "the class maps have no channel.");
  std::vector<int64_t> strides(levels);
  size_t locations = 0;
  for (size_t l = 0; l < levels; ++l) {
    const MapView& cls = maps[l];
    const MapView& box = maps[levels + l];
    const MapView& ctr = maps[2 * levels + l];
    if (cls.channels() != classes || box.channels() != 4 || ctr.channels() != 1) {
      reject(kFn, "level " + std::to_string(l) + " has the wrong channel counts.");
    }
    if (!sameGrid(cls, box) || !sameGrid(cls, ctr)) {
      reject(kFn, "the maps of level " + std::to_string(l) + " differ in grid.");
    }
    // The stride isn't passed in but derived from the input size and the grid, so the input size
    // must be the one the network was run with.
    strides[l] = levelStride(inputWidth, inputHeight, static_cast<int64_t>(cls.width()),
                             static_cast<int64_t>(cls.height()));
    if (strides[l] == 0) reject(kFn, "level " + std::to_string(l) + " fits no stride.");
    locations += cls.width() * cls.height();
  }

  const size_t batch = maps[0].batch();
  // Resized after the checks above, so input they reject leaves the caller's predictions
  // untouched.
  predictions.resize(2);
  predictions[0].reuse(
      TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, TensorSize{batch, locations, 4}));
  predictions[1].reuse(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW,
                                    TensorSize{batch, locations, classes}));
  float* boxOut = predictions[0].data<float>();
  float* scoreOut = predictions[1].data<float>();
  const float invW = 1.0f / static_cast<float>(inputWidth);
  const float invH = 1.0f / static_cast<float>(inputHeight);
  const float nan = std::nanf("");
  for (size_t n = 0; n < batch; ++n) {
    for (size_t l = 0; l < levels; ++l) {
      const MapView& cls = maps[l];
      const MapView& box = maps[levels + l];
      const MapView& ctr = maps[2 * levels + l];
      const float s = static_cast<float>(strides[l]);
      for (size_t i = 0; i < cls.height(); ++i) {
        // The output pointers advance in the loop header so that the continue for an unusable
        // location still moves on to the next row. Rows therefore run by image, level, grid row
        // and column, and the post-processing relies on no gaps.
        for (size_t j = 0; j < cls.width(); ++j, boxOut += 4, scoreOut += classes) {
          const float d[4] = {box.at(n, 0, i, j), box.at(n, 1, i, j), box.at(n, 2, i, j),
                              box.at(n, 3, i, j)};
          const float centre = ctr.at(n, 0, i, j);
          if (!finiteBox(d) || !std::isfinite(centre)) {
            std::fill_n(boxOut, 4, nan);
            std::fill_n(scoreOut, classes, nan);
            continue;
          }
          // The centre of the cell in input pixels: column 2 at stride 8 gives (2 + 0.5) * 8 = 20.
          const float cx = (static_cast<float>(j) + 0.5f) * s;
          const float cy = (static_cast<float>(i) + 0.5f) * s;
          // The four values are distances in pixels from the centre to the left, top, right and
          // bottom edges. With cx = 20, distances of 4 and 12 and an input width of 320, the box
          // spans 16 / 320 = 0.05 to 32 / 320 = 0.1. Negative distances count as 0, so a box is
          // never inverted, but it isn't clipped to the image.
          boxOut[0] = (cx - std::max(d[0], 0.0f)) * invW;
          boxOut[1] = (cy - std::max(d[1], 0.0f)) * invH;
          boxOut[2] = (cx + std::max(d[2], 0.0f)) * invW;
          boxOut[3] = (cy + std::max(d[3], 0.0f)) * invH;
          const float centreness = sigmoid(centre);
          for (size_t c = 0; c < classes; ++c) {
            const float logit = cls.at(n, c, i, j);
            // The score is the geometric mean of class probability and centre-ness: 0.64 and 0.25
            // give sqrt(0.16) = 0.4. A logit that isn't finite spoils its own class alone; the box
            // and the other classes stay usable.
            scoreOut[c] = std::isfinite(logit) ? std::sqrt(sigmoid(logit) * centreness) : nan;
          }
        }
      }
    }
  }
}

void nmsPostProcess(const std::vector<Tensor>& predictions, std::vector<Tensor>& result,
                    int32_t batchSize, float scoreThreshold, float iouThreshold,
                    size_t maxDetections, bool perClass) {
  constexpr const char* kFn = "nmsPostProcess";
  if (predictions.size() != 2) reject(kFn, "expected boxes and scores.");
  requirePrediction(predictions[0], TensorDataType::kF32, 4, kFn);
  requirePrediction(predictions[1], TensorDataType::kF32, 0, kFn);
  const TensorSize& boxSize = predictions[0].layout().size();
  const TensorSize& scoreSize = predictions[1].layout().size();
  if (boxSize[0] != scoreSize[0] || boxSize[1] != scoreSize[1]) {
    reject(kFn, "boxes and scores differ in batch or locations.");
  }
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (batchSize < 0 || boxSize[0] != static_cast<size_t>(batchSize)) {
    reject(kFn, "the batch size does not match the predictions.");
  }
  if (batchSize != 1) {
    throw Exception(kStatusUnsupported, std::string(kFn) + ": only a batch of one is served.");
  }
  const size_t locations = boxSize[1];
  const size_t classes = scoreSize[2];
  const float* boxes = predictions[0].data<float>();
  const float* scores = predictions[1].data<float>();
  std::vector<Candidate> candidates;
  for (size_t m = 0; m < locations; ++m) {
    if (!finiteBox(boxes + 4 * m)) continue;
    // A location yields one candidate for every class that reaches the threshold, not just its
    // best class. With 3 classes, location 4 and class 2 read scores[4 * 3 + 2] = scores[14].
    for (size_t c = 0; c < classes; ++c) {
      const float score = scores[m * classes + c];
      if (std::isfinite(score) && score >= scoreThreshold) {
        candidates.push_back({score, static_cast<uint32_t>(m), static_cast<int32_t>(c)});
      }
    }
  }
  suppress(candidates, boxes, iouThreshold, maxDetections, perClass, result);
}

void yoloFastestV2ProcessPredictions(const std::vector<Tensor>& outputs,
                                     std::vector<Tensor>& predictions,
                                     const std::vector<float>& anchors) {
  constexpr const char* kFn = "yoloFastestV2ProcessPredictions";
  if (outputs.size() != 6) reject(kFn, "expected six outputs.");
  if (anchors.size() != 12) reject(kFn, "expected twelve anchor values.");
  // Here the maps are grouped by level: box, objectness and class maps of the first level, then
  // those of the second. The 12 box channels are four values for each of three anchors, the 3
  // objectness channels one per anchor, and the class map is shared by all three.
  const std::vector<MapView> maps = viewsOf(outputs, kFn);
  const size_t classes = maps[2].channels();
  if (classes == 0) reject(kFn, "the class maps have no channel.");
  for (size_t level = 0; level < 2; ++level) {
    const MapView& box = maps[3 * level];
    const MapView& obj = maps[3 * level + 1];
    const MapView& cls = maps[3 * level + 2];
    if (box.channels() != 12 || obj.channels() != 3 || cls.channels() != classes) {
      reject(kFn, "level " + std::to_string(level) + " has the wrong channel counts.");
    }
    if (!sameGrid(box, obj) || !sameGrid(box, cls)) {
      reject(kFn, "the maps of level " + std::to_string(level) + " differ in grid.");
    }
  }
  // No input size is given, so the grids are checked against each other: the second must be half
  // the first, rounded up. A width of 22 needs 11, and 25 needs 13.
  if (maps[3].width() != (maps[0].width() + 1) / 2 ||
      maps[3].height() != (maps[0].height() + 1) / 2) {
    reject(kFn, "the second grid is not the stride-32 grid of the first.");
  }

  const size_t batch = maps[0].batch();
  // Three anchors per cell over both levels: grids of 22 x 22 and 11 x 11 give 3 * (484 + 121) =
  // 1815 rows.
  const size_t count =
      3 * (maps[0].width() * maps[0].height() + maps[3].width() * maps[3].height());
  predictions.resize(3);
  predictions[0].reuse(
      TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, TensorSize{batch, count, 4}));
  predictions[1].reuse(
      TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, TensorSize{batch, count, 1}));
  predictions[2].reuse(
      TensorLayout(TensorDataType::kI32, TensorFormat::kNCHW, TensorSize{batch, count, 1}));
  float* boxOut = predictions[0].data<float>();
  float* scoreOut = predictions[1].data<float>();
  int32_t* classOut = predictions[2].data<int32_t>();
  const float nan = std::nanf("");
  std::vector<float> logits(classes);
  for (size_t n = 0; n < batch; ++n) {
    for (size_t level = 0; level < 2; ++level) {
      const MapView& box = maps[3 * level];
      const MapView& obj = maps[3 * level + 1];
      const MapView& cls = maps[3 * level + 2];
      const float gw = static_cast<float>(box.width());
      const float gh = static_cast<float>(box.height());
      for (size_t i = 0; i < box.height(); ++i) {
        for (size_t j = 0; j < box.width(); ++j) {
          // The class of the location: the softmax's argmax and its probability.
          bool finiteClasses = true;
          size_t best = 0;
          for (size_t c = 0; c < classes; ++c) {
            logits[c] = cls.at(n, c, i, j);
            finiteClasses = finiteClasses && std::isfinite(logits[c]);
            // A strict comparison, so equal logits pick the lowest class id.
            if (logits[c] > logits[best]) best = c;
          }
          // The class factor p^0.4 of the score, the same for the three anchors.
          float classFactor = nan;
          if (finiteClasses) {
            float sum = 0.0f;
            // Subtracting the largest logit keeps each exponent at or below 0, so nothing
            // overflows, and the best class adds exactly 1. The inverse of the sum is then its
            // softmax probability: logits 2 and 0 give 1 / (1 + 0.135), about 0.88.
            for (size_t c = 0; c < classes; ++c) sum += std::exp(logits[c] - logits[best]);
            // The score below multiplies this by objectness to the power 0.6. The two exponents
            // sum to 1, making it a weighted geometric mean that stays between 0 and 1.
            classFactor = std::pow(1.0f / sum, 0.4f);
          }
          for (size_t a = 0; a < 3; ++a, boxOut += 4, ++scoreOut, ++classOut) {
            const float v[5] = {box.at(n, 4 * a, i, j), box.at(n, 4 * a + 1, i, j),
                                box.at(n, 4 * a + 2, i, j), box.at(n, 4 * a + 3, i, j),
                                obj.at(n, a, i, j)};
            *classOut = static_cast<int32_t>(best);
            if (!finiteClasses || !finiteBox(v) || !std::isfinite(v[4])) {
              std::fill_n(boxOut, 4, nan);
              *scoreOut = nan;
              continue;
            }
            // The anchors are six width and height pairs, three for each level. Level 1 with
            // anchor 2 reads the values 2 * (3 + 2) = 10 and 11, the last pair.
            const float anchorW = anchors[2 * (3 * level + a)];
            const float anchorH = anchors[2 * (3 * level + a) + 1];
            // The offset runs from -0.5 to 1.5 cells, so a centre can lie up to half a cell
            // outside its own. A raw value of 0 means the middle: column 3 of 22 gives 3.5 / 22,
            // about 0.16.
            const float cx = (static_cast<float>(j) + 2.0f * sigmoid(v[0]) - 0.5f) / gw;
            const float cy = (static_cast<float>(i) + 2.0f * sigmoid(v[1]) - 0.5f) / gh;
            // Squared below, this scales the anchor by 0 to 4, and a raw value of 0 keeps the
            // anchor's size. The product is used as a fraction of the image without further
            // scaling, so the anchors must be given in that unit.
            const float sw = 2.0f * sigmoid(v[2]);
            const float sh = 2.0f * sigmoid(v[3]);
            const float bw = sw * sw * anchorW;
            const float bh = sh * sh * anchorH;
            boxOut[0] = cx - 0.5f * bw;
            boxOut[1] = cy - 0.5f * bh;
            boxOut[2] = cx + 0.5f * bw;
            boxOut[3] = cy + 0.5f * bh;
            *scoreOut = std::pow(sigmoid(v[4]), 0.6f) * classFactor;
          }
        }
      }
    }
  }
}

void yoloFastestV2NmsPostProcess(const std::vector<Tensor>& predictions,
                                 std::vector<Tensor>& result, float scoreThreshold,
                                 float iouThreshold, size_t maxDetections) {
  constexpr const char* kFn = "yoloFastestV2NmsPostProcess";
  if (predictions.size() != 3) reject(kFn, "expected boxes, scores and class ids.");
  requirePrediction(predictions[0], TensorDataType::kF32, 4, kFn);
  requirePrediction(predictions[1], TensorDataType::kF32, 1, kFn);
  requirePrediction(predictions[2], TensorDataType::kI32, 1, kFn);
  const TensorSize& boxSize = predictions[0].layout().size();
  if (predictions[1].layout().size()[1] != boxSize[1] ||
      predictions[2].layout().size()[1] != boxSize[1] || boxSize[0] == 0 ||
      predictions[1].layout().size()[0] != boxSize[0] ||
      predictions[2].layout().size()[0] != boxSize[0]) {
    reject(kFn, "boxes, scores and class ids differ in batch or count.");
  }
  const size_t count = boxSize[1];
  const float* boxes = predictions[0].data<float>();
  const float* scores = predictions[1].data<float>();
  const int32_t* classes = predictions[2].data<int32_t>();
  std::vector<Candidate> candidates;
  for (size_t m = 0; m < count; ++m) {
    // Each row already has a single class, so it gives at most one candidate. The finiteness tests
    // drop the NaN rows of the decoding.
    if (std::isfinite(scores[m]) && scores[m] >= scoreThreshold && finiteBox(boxes + 4 * m)) {
      candidates.push_back({scores[m], static_cast<uint32_t>(m), classes[m]});
    }
  }
  // Suppression runs across classes: a box can remove an overlapping one of another class, and
  // maxDetections caps the whole list. The class ids are just copied to the result, never used as
  // an index.
  suppress(candidates, boxes, iouThreshold, maxDetections, false, result);
}

}  // namespace qz
