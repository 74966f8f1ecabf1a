// Ignore rectangles on the sample road: the tiny grid detector and the trained glyph classifier
// read a DejaVu plate "XY1023", unless a rectangle covers it, whichever order the host set the
// rectangles and the video parameters in.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "qzHostFrameBuffer.h"
#include "qz_lpr.h"
#include "reading/qzDejaVuPlate.h"
#include "onnx_builder.h"

namespace {

constexpr int32_t kWidth = 384;
constexpr int32_t kHeight = 288;

enum class Call { kRects, kVideo, kOtherVideo };

QZ_LPR_IgnoreRects oneRect(QZ_LPR_RectF rect) {
  QZ_LPR_IgnoreRects rects{};
  rects.rects[0] = rect;
  rects.count = 1;
  return rects;
}

class IgnoreRectsSample : public testing::Test {
 protected:
  void SetUp() override {
    qztest::writeFile(dir.file("net0_0.qzd"), qzdet::gridModelBytes());
    std::ifstream fixture(QZ_GLYPH_FIXTURE_DIR "/net0_0.qzr", std::ios::binary);
    const std::string weights((std::istreambuf_iterator<char>(fixture)),
                              std::istreambuf_iterator<char>());
    ASSERT_FALSE(weights.empty()) << "the trained glyph fixture is missing";
    qztest::writeFile(dir.file("net0_0.qzr"), weights);
  }

  // The plate of the host program's sample, its corner at (96, 192).
  static QzHostFrame sampleFrame() {
    qztest::DejaVuPlate plate;
    plate.lines = {"XY1023"};
    plate.frame = cv::Size(kWidth, kHeight);
    plate.plate = cv::Rect(96, 192, 96, 32);
    plate.noiseSigma = 4.0;
    const cv::Mat luma = qztest::drawDejaVuPlate(plate);
    QzHostFrame host(kWidth, kHeight, kWidth);
    std::memcpy(host.luma.data(), luma.data, host.luma.size());
    return host;
  }

  // A new engine in processing mode 0 given the calls in order; the texts it reads in the sample.
  std::vector<std::string> read(const std::vector<Call>& calls, const QZ_LPR_IgnoreRects& rects) {
    std::vector<std::string> texts;
    QZ_LPR_Engine* engine = nullptr;
    EXPECT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), QZ_LPR_OK);
    if (engine == nullptr) return {"no engine"};
    // The mode first: a common-group setter after the other calls would apply the rectangles
    // again by itself.
    EXPECT_EQ(QZ_LPR_SetProcessingMode(engine, 0), QZ_LPR_OK);
    for (Call call : calls) {
      if (call == Call::kRects) {
        EXPECT_EQ(QZ_LPR_SetIgnoreRects(engine, &rects), QZ_LPR_OK);
      } else {
        const QZ_LPR_VideoParams video{call == Call::kVideo ? kWidth : 640,
                                       call == Call::kVideo ? kHeight : 480, 2};
        EXPECT_EQ(QZ_LPR_SetVideoParameters(engine, &video), QZ_LPR_OK);
      }
    }
    QzHostFrame host = sampleFrame();
    QZ_LPR_LPInfoExSet results{};
    EXPECT_EQ(QZ_LPR_ProcessFrameEx(engine, &host.frame, &results, 0), QZ_LPR_OK);
    for (int32_t i = 0; i < results.count; ++i) texts.emplace_back(results.records[i].text);
    QZ_LPR_ReleaseEngine(&engine);
    return texts;
  }

  qztest::TempDir dir;
};

TEST_F(IgnoreRectsSample, RectanglesBlankTheFramesInAnyOrderOfTheCalls) {
  const QZ_LPR_IgnoreRects wholeFrame = oneRect({0, 0, 100, 100});
  const QZ_LPR_IgnoreRects topHalf = oneRect({0, 0, 100, 50});  // beside the plate (rows 192..223)
  struct Row {
    const char* name;
    std::vector<Call> calls;
  };
  const Row rows[] = {
      {"rectangles, then video parameters", {Call::kRects, Call::kVideo}},
      {"video parameters, then rectangles", {Call::kVideo, Call::kRects}},
      {"rectangles, video parameters of another size, then of the frame's",
       {Call::kRects, Call::kOtherVideo, Call::kVideo}},
      {"video parameters of another size, rectangles, then the frame's size",
       {Call::kOtherVideo, Call::kRects, Call::kVideo}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read(row.calls, wholeFrame), std::vector<std::string>{}) << row.name;
    EXPECT_EQ(read(row.calls, topHalf), std::vector<std::string>{"XY1023"}) << row.name;
  }
}

}  // namespace
