// A fixture for frame tests over real model files: the test writes its networks into `dir`, then
// create() makes an engine of its factory over that data directory with video parameters width x
// height in pixel format 2, in processing mode 0 (every frame's records reported as read).
#ifndef QZ_TESTS_ENGINE_QZDATADIRENGINETEST_H_
#define QZ_TESTS_ENGINE_QZDATADIRENGINETEST_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/qzComponentFactory.h"
#include "engine/qzLPREngine.h"
#include "onnx_builder.h"
#include "qzApplyTestUtil.h"
#include "qzFrameTestUtil.h"
#include "qz_lpr.h"

class QzDataDirEngineTest : public ::testing::Test {
 protected:
  void TearDown() override { QZ_LPR_ReleaseEngine(&engine); }
  void create(QzComponentFactory& factory, const QZ_LPR_Configuration& config, int32_t width,
              int32_t height) {
    QzLPREngine* created = nullptr;
    ASSERT_EQ(createEngineExt(&created, config, defaultPerformance(), dir.path().c_str(), nullptr,
                              &factory),
              QZ_LPR_OK);
    engine = frameHandle(created);
    const QZ_LPR_VideoParams video{width, height, 2};
    ASSERT_EQ(QZ_LPR_SetVideoParameters(engine, &video), QZ_LPR_OK);
    ASSERT_EQ(QZ_LPR_SetProcessingMode(engine, 0), QZ_LPR_OK);
  }
  // Processes the frame into `results`.
  void process(QzHostFrame& host) {
    results = QZ_LPR_LPInfoExSet{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(engine, &host.frame, &results, 0), QZ_LPR_OK);
  }

  qztest::TempDir dir;
  QZ_LPR_Engine* engine = nullptr;
  QZ_LPR_LPInfoExSet results{};
};

#endif  // QZ_TESTS_ENGINE_QZDATADIRENGINETEST_H_
