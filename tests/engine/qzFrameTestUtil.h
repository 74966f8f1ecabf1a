// Helpers of the frame-road tests: a read stage that plays back scripted readings and detector
// boxes, a factory that hands it to the engine, host-owned frame buffers and time stamps.
#ifndef QZ_TESTS_ENGINE_QZFRAMETESTUTIL_H_
#define QZ_TESTS_ENGINE_QZFRAMETESTUTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/qzComponentFactory.h"
#include "engine/qzLPREngine.h"
#include "qzHostFrameBuffer.h"
#include "qzAcceptingOcr.h"

#include "qzAcceptingClassifier.h"
#include "reading/qzPlateReading.h"

// Plays back the readings and boxes it holds; records what it was asked.
class QzScriptedReadStage : public QzPlateReadStage {
 public:
  int32_t readPlates(const QzPlateReadRequest& request, QzPlateSlot* slots, uint32_t slotCount,
                     uint32_t* count, std::vector<QzDetectionBox>& outBoxes) override {
    ++calls;
    luma = *request.luma;
    plane2 = *request.plane2;
    maxReadings = request.maxReadings;
    outBoxes = boxes;
    if (throwError) throw std::runtime_error("CNN output is invalid.");
    if (status != 0) return status;
    const size_t n = std::min<size_t>({readings.size(), request.maxReadings, slotCount});
    for (size_t i = 0; i < n; ++i) slots[i] = readings[i];
    *count = static_cast<uint32_t>(n);
    return 0;
  }

  std::vector<QzPlateReading> readings;
  std::vector<QzDetectionBox> boxes;
  int32_t status = 0;
  bool throwError = false;
  int calls = 0;
  QzImageDesc luma;
  QzImageDesc plane2;
  uint32_t maxReadings = 0;
};

// A detector that accepts every profile.
class QzIdleDetector : public QzDetectorFacade {
 public:
  void configure(const QzCountryProfile&) override {}
  // Finds no plate.
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override { candidates.clear(); }
};

class QzFrameTestFactory : public QzComponentFactory {
 public:
  std::shared_ptr<QzDetectorFacade> createDetector(const std::string&,
                                                   const std::string&) override {
    return std::make_shared<QzIdleDetector>();
  }
  // OCRs that need no model file.
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }

  // Classifiers load no model.
  std::unique_ptr<QzAdvFeatureClassifier> createAdvClassifier() override {
    return std::make_unique<QzAcceptingClassifier>();
  }
  QzPlateReadStage& plateReadStage() override { return stage; }

  QzScriptedReadStage stage;
};

// A reading of text (ASCII or UTF-8) with a box; one character entry per code point, each
// 10 pixels wide with confidence 900.
inline QzPlateReading makeReading(const std::string& text, int16_t x = 10, int16_t y = 20,
                                  int16_t width = 100, int16_t height = 30) {
  QzPlateReading r;
  std::strncpy(r.text, text.c_str(), sizeof(r.text) - 1);
  r.x = x;
  r.y = y;
  r.width = width;
  r.height = height;
  r.statusScore = 60;
  r.plateConfidence = 30;
  size_t k = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) {
      ++len;
    }
    if (k < QzPlateReading::kMaxChars) {
      std::memcpy(r.chars[k].utf8, text.data() + i, std::min<size_t>(len, 4));
      r.chars[k].x = static_cast<float>(x + 10 * static_cast<int>(k));
      r.chars[k].y = y;
      r.chars[k].width = 10;
      r.chars[k].height = height;
      r.chars[k].confidence = 900;
    }
    ++k;
  }
  r.length = k;
  return r;
}

inline QZ_LPR_Engine* frameHandle(QzLPREngine* engine) {
  return reinterpret_cast<QZ_LPR_Engine*>(engine);
}

// An engine made with the scripted factory for the default configuration (country 0, profile 0),
// video parameters 200 x 100 in pixel format 2, in processing mode 0 (every frame's records
// reported as read; tests of tracking switch to mode 1).
class QzFrameRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QZ_LPR_Configuration config{};
    const QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    ASSERT_EQ(createEngineExt(&engine, config, performance, nullptr, nullptr, &factory), QZ_LPR_OK);
    setVideo(200, 100);
    live().processingMode = 0;
  }
  void TearDown() override { releaseEngineImpl(&engine); }

  void setVideo(int32_t width, int32_t height) {
    const QZ_LPR_VideoParams video{width, height, 2};
    ASSERT_EQ(QZ_LPR_SetVideoParameters(handle(), &video), QZ_LPR_OK);
  }
  void setCommon(int32_t minWidth, int32_t maxWidth, int32_t minChars, int32_t maxChars) {
    const QZ_LPR_CommonParams common{minWidth, maxWidth, minChars, maxChars};
    ASSERT_EQ(QZ_LPR_SetCommonParams(handle(), &common), QZ_LPR_OK);
  }
  // Makes the engine behave as configured for country with the sub-mode, without resolving a
  // profile: the frame road reads only the configuration and the rules' country and sub-mode.
  void pretendCountry(int32_t country, int32_t subMode) {
    live().configuration.country = country;
    live().configuration.Reserved1 = subMode;
    engine->context().profiles.at(0).rules.country = country;
    engine->context().profiles.at(0).rules.settings.reserved1 = subMode;
  }

  QZ_LPR_Engine* handle() { return frameHandle(engine); }
  QZ_LPR_EngineParams& live() { return *engine->state->params; }
  QzScriptedReadStage& stage() { return factory.stage; }

  QzFrameTestFactory factory;
  QzLPREngine* engine = nullptr;
};

#endif  // QZ_TESTS_ENGINE_QZFRAMETESTUTIL_H_
