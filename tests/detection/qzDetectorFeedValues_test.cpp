// What each detector network is told it will be fed (NetInputFeed::floatValues, the range the model
// trial feeds it) is what the detector writes into a float input: a frame of black and white
// areas reaches both ends of the range and nothing outside it, whole numbers only where the range
// says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzLPDCNN.h"
#include "detection/qzLPDFCOS.h"
#include "detection/qzLPDYF.h"
#include "qzDetectionTestUtil.h"
#include "qzHeadTestUtil.h"

namespace {

// The lowest and highest value of input 0 of a run, and whether all were whole numbers.
struct Seen {
  float lowest = 0.0f;
  float highest = 0.0f;
  bool integral = true;
};

// Wraps the script's run so that every run's input 0 (f32) is summed up in `seen`.
void record(qz::FakeNetScript& script, std::shared_ptr<std::vector<Seen>> seen) {
  const auto run = script.onRun;
  script.onRun = [run, seen](const std::vector<qz::Tensor>& inputs,
                             std::vector<qz::Tensor>& outputs) {
    const qz::Tensor& in = inputs.at(0);
    ASSERT_EQ(in.layout().dataType(), qz::TensorDataType::kF32);
    const float* p = in.data<float>();
    const size_t n = in.layout().elementCount();
    Seen s{*std::min_element(p, p + n), *std::max_element(p, p + n), true};
    for (size_t i = 0; i < n; ++i) s.integral = s.integral && p[i] == std::round(p[i]);
    seen->push_back(s);
    run(inputs, outputs);
  };
}

TEST(DetectorFeedValues, EachNetworkIsToldTheValuesItIsFed) {
  struct Row {
    const char* name;
    std::function<std::shared_ptr<qz::FakeNetScript>()> script;
    std::function<void()> detect;  // builds the detector over the registered script and detects
    size_t networks;               // the detector network, and its fine-tune network if any
  };
  // Left third black, the rest white: every network's input holds both.
  const cv::Mat frame = [] {
    cv::Mat m(704, 704, CV_8UC1, cv::Scalar(255));
    m(cv::Rect(0, 0, 200, 704)).setTo(0);
    return m;
  }();
  QzLPCandidateVec list;
  const std::vector<Row> rows = {
      {"grid detector",
       [] {
         return qzdet::gridScript(std::make_shared<qzdet::GridPlanes>(384, 288, 1),
                                  qz::TensorDataType::kF32, 0);
       },
       [&] { QzLPDCNN("/d", "", qzdet::gridConfig(), 4).detect(frame, list); }, 1},
      {"YOLO-FastestV2 detector",
       [] {
         return qzdet::headScript(
             std::make_shared<std::vector<qz::Tensor>>(qzdet::YoloHeads().maps),
             qzdet::squareInput(352));
       },
       [&] {
         QzLPDYF("/models", "", qzdet::headConfig(16, "net53_0.qzd"), 16).detect(frame, list);
       },
       1},
      {"FCOS detector and its box fine-tune network",
       [] {
         qzdet::FcosHeads heads;
         heads.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, 2.0f);  // (80, 200, 200, 60)
         auto script = qzdet::headScript(std::make_shared<std::vector<qz::Tensor>>(heads.maps),
                                         qzdet::squareInput(352));
         qzdet::answerFineTune(*script, {0.25f, 0.25f, 0.75f, 0.5f});
         return script;
       },
       [&] {
         QzLPDConfig config = qzdet::headConfig(32, "net53_0.qzd");
         config.finetuneBBox = 1;
         QzLPDFCOS("/models", "", config, 32).detect(frame, list);
       },
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto script = row.script();
    auto seen = std::make_shared<std::vector<Seen>>();
    record(*script, seen);
    qz::ScopedBackend backend(0, script);
    row.detect();
    ASSERT_EQ(script->feeds.size(), row.networks);
    ASSERT_EQ(seen->size(), row.networks);
    for (size_t k = 0; k < row.networks; ++k) {
      SCOPED_TRACE(k);
      const qz::NetInputValues& told = script->feeds[k].floatValues;
      EXPECT_FLOAT_EQ((*seen)[k].lowest, told.lowest);
      EXPECT_FLOAT_EQ((*seen)[k].highest, told.highest);
      if (told.integral) EXPECT_TRUE((*seen)[k].integral);
    }
  }
}

}  // namespace
