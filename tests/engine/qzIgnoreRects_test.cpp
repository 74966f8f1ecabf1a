// Ignore rectangles: validation at hundredths of a percent, the pixel rectangles for the video
// size, drawing into a host image, and the mask cleared by a video change.
#include "engine/qzIgnoreRects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/qzLPREngine.h"
#include "qzEngineTestUtil.h"
#include "qz_lpr.h"

namespace {

// One rectangle in slot 0; the other slots stay zero, which matters where whole structures are
// compared byte by byte.
QZ_LPR_IgnoreRects oneRect(QZ_LPR_RectF rect) {
  QZ_LPR_IgnoreRects rects{};
  rects.rects[0] = rect;
  rects.count = 1;
  return rects;
}

bool sameRect(const QZ_LPR_Rect& a, const QZ_LPR_Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Creates an engine for each test through the internal call and keeps two views of it: the C
// handle for the exported calls, and the engine itself for reading the mask those calls leave in
// the context. TearDown releases the engine before the members go, so the temporary directory
// outlives it.
class IgnoreRectsTest : public testing::Test {
 protected:
  void SetUp() override {
    QZ_LPR_PerformanceParams perf{-1, 0, 0, 0, 0, 1, 0};
    ASSERT_EQ(createEngineExt(&engine_, QZ_LPR_Configuration{}, perf, dir_.path().c_str(), nullptr),
              QZ_LPR_OK);
    handle_ = asHandle(engine_);
  }
  void TearDown() override { releaseEngineImpl(&engine_); }
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
  // the size set before.
  void setVideo(int32_t width, int32_t height) {
    const QZ_LPR_VideoParams video{width, height, 2};
    ASSERT_EQ(QZ_LPR_SetVideoParameters(handle_, &video), QZ_LPR_OK);
  }
  // Returns a reference into the context, so each call sees the mask as the latest export left it.
  const QzIgnoreMask& mask() { return engine_->context().ignoreMask; }

  QzTempDir dir_;
  QzLPREngine* engine_ = nullptr;
  QZ_LPR_Engine* handle_ = nullptr;
};

// Follows one rectangle through both conversions. Percent times 100, truncated, gives hundredths;
// hundredths times the video size over 10000 gives pixels. For 10/10/20/20 on 1000x500, x is 1000
// * 1000 / 10000 = 100 and y is 1000 * 500 / 10000 = 50. A rectangle reaching the right or bottom
// edge comes out one pixel short: 999 wide on 1000 columns.
TEST_F(IgnoreRectsTest, PixelExamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    int32_t width, height;
    QZ_LPR_RectF rect;
    // 0 for accepted, -2 for refused; the next test names the refusal QZ_LPR_ERR_INVALID_ARG for
    // the same x of 100.
    int32_t status;
    QZ_LPR_Rect hundredths;
    QZ_LPR_Rect pixels;
  };
  // The limits are applied to the truncated hundredths: x of -0.001 becomes 0 and passes, while a
  // width of 0.009 becomes 0 and is refused. 50 plus 50.5 percent gives 10050, beyond 10000. 3e7
  // percent would be 3e9 hundredths, more than an int32 holds. On 1920 columns 9999 hundredths are
  // 1919.8 pixels, and the expected x is 1918 with a width of 0.
  const Row rows[] = {
      {"10/10/20/20 on 1000x500",
       1000,
       500,
       {10, 10, 20, 20},
       0,
       {1000, 1000, 2000, 2000},
       {100, 50, 200, 100}},
      {"full frame keeps the last column and row",
       1000,
       500,
       {0, 0, 100, 100},
       0,
       {0, 0, 10000, 10000},
       {0, 0, 999, 499}},
      {"full frame of 384x288: columns 0..382, rows 0..286",
       384,
       288,
       {0, 0, 100, 100},
       0,
       {0, 0, 10000, 10000},
       {0, 0, 383, 287}},
      {"last hundredth pulled back",
       1920,
       1080,
       {99.99f, 0, 0.01f, 100},
       0,
       {9999, 0, 1, 10000},
       {1918, 0, 0, 1079}},
      {"slightly negative x truncates to 0",
       1000,
       500,
       {-0.001f, 0, 10, 10},
       0,
       {0, 0, 1000, 1000},
       {0, 0, 100, 50}},
      {"one-pixel frame", 1, 1, {0, 0, 100, 100}, 0, {0, 0, 10000, 10000}, {0, 0, 0, 0}},
      {"largest frame",
       5760,
       5760,
       {50, 50, 50, 50},
       0,
       {5000, 5000, 5000, 5000},
       {2880, 2880, 2879, 2879}},
      {"x of 100", 1000, 500, {100, 0, 1, 1}, -2, {}, {}},
      {"width of 0.009", 1000, 500, {0, 0, 0.009f, 10}, -2, {}, {}},
      {"beyond the right edge", 1000, 500, {50, 0, 50.5f, 10}, -2, {}, {}},
      {"negative height", 1000, 500, {0, 0, 10, -5}, -2, {}, {}},
      {"NaN x", 1000, 500, {nan, 0, 10, 10}, -2, {}, {}},
      {"NaN width", 1000, 500, {0, 0, nan, 10}, -2, {}, {}},
      {"infinite height", 1000, 500, {0, 0, 10, inf}, -2, {}, {}},
      {"negative infinite y", 1000, 500, {0, -inf, 10, 10}, -2, {}, {}},
      {"beyond int32 once scaled", 1000, 500, {0, 0, 3e7f, 10}, -2, {}, {}},
      {"far below int32 once scaled", 1000, 500, {-3e7f, 0, 10, 10}, -2, {}, {}},
      {"width that overflows a 32-bit sum", 1000, 500, {50, 0, 2.1e7f, 10}, -2, {}, {}},
  };
  for (const Row& row : rows) {
    setVideo(row.width, row.height);
    // All rows share one engine. Since a refusal keeps what was stored before, the rectangle of
    // the preceding row would otherwise still be there and the zero counts below would not hold.
    ASSERT_EQ(QZ_LPR_ResetIgnoreRects(handle_), QZ_LPR_OK);
    const QZ_LPR_IgnoreRects rects = oneRect(row.rect);
    EXPECT_EQ(QZ_LPR_SetIgnoreRects(handle_, &rects), row.status) << row.name;
    if (row.status != 0) {
      EXPECT_EQ(mask().count, 0u) << row.name;
      QZ_LPR_IgnoreRects stored;
      ASSERT_EQ(QZ_LPR_GetIgnoreRects(handle_, &stored), QZ_LPR_OK);
      EXPECT_EQ(stored.count, 0u) << row.name;
      // Refused rows leave their two expected rectangles empty, so they must not reach the
      // comparisons below.
      continue;
    }
    ASSERT_TRUE(mask().ready) << row.name;
    ASSERT_EQ(mask().count, 1u) << row.name;
    EXPECT_TRUE(sameRect(mask().scaledRects[0], row.hundredths)) << row.name;
    const QZ_LPR_Rect& px = mask().pixelRects[0];
    EXPECT_TRUE(sameRect(px, row.pixels))
        << row.name << ": " << px.x << "," << px.y << "," << px.width << "," << px.height;
  }
}

TEST_F(IgnoreRectsTest, StoredAsGivenAndRefusalsChangeNothing) {
  setVideo(1000, 500);
  QZ_LPR_IgnoreRects rects{};
  // Values with more than two decimals: the caller gets these very floats back, not the truncated
  // hundredths the mask works with.
  rects.rects[0] = {10.123f, 10.987f, 20.5f, 20.25f};
  rects.rects[1] = {0, 0, 1, 1};
  rects.rects[7] = {1, 2, 3, 4};  // beyond count: stored, not checked
  rects.count = 2;
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle_, &rects), QZ_LPR_OK);
  QZ_LPR_IgnoreRects stored;
  ASSERT_EQ(QZ_LPR_GetIgnoreRects(handle_, &stored), QZ_LPR_OK);
  EXPECT_EQ(std::memcmp(&stored, &rects, sizeof(rects)), 0);
  EXPECT_EQ(mask().count, 2u);

  QZ_LPR_IgnoreRects tooMany = rects;
  tooMany.count = 21;
  EXPECT_EQ(QZ_LPR_SetIgnoreRects(handle_, &tooMany), QZ_LPR_ERR_INVALID_ARG);
  QZ_LPR_IgnoreRects secondBad = rects;
  // The first rectangle is still valid, so this shows that the whole set is checked before
  // anything is stored; a setter that stored as it went would fail the comparison below.
  secondBad.rects[1].x = 100;
  EXPECT_EQ(QZ_LPR_SetIgnoreRects(handle_, &secondBad), QZ_LPR_ERR_INVALID_ARG);
  ASSERT_EQ(QZ_LPR_GetIgnoreRects(handle_, &stored), QZ_LPR_OK);
  EXPECT_EQ(std::memcmp(&stored, &rects, sizeof(rects)), 0);
  EXPECT_EQ(mask().count, 2u);
  EXPECT_TRUE(mask().ready);

  // A set with count 0 is accepted and empties the mask.
  QZ_LPR_IgnoreRects none{};
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle_, &none), QZ_LPR_OK);
  EXPECT_EQ(mask().count, 0u);

  // Puts the rectangles back so that the reset has something to clear.
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle_, &rects), QZ_LPR_OK);
  ASSERT_EQ(QZ_LPR_ResetIgnoreRects(handle_), QZ_LPR_OK);
  ASSERT_EQ(QZ_LPR_GetIgnoreRects(handle_, &stored), QZ_LPR_OK);
  const QZ_LPR_IgnoreRects zero{};
  EXPECT_EQ(std::memcmp(&stored, &zero, sizeof(zero)), 0);
  // After a reset the mask is no longer ready, and the stored structure is zero throughout,
  // including the slot beyond count.
  EXPECT_FALSE(mask().ready);
  EXPECT_EQ(QZ_LPR_GetIgnoreRects(handle_, nullptr), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_SetIgnoreRects(handle_, nullptr), QZ_LPR_ERR_INVALID_ARG);
}

// The pixels that a drawn mask sets, as a list of (x, y) block bounds.
TEST_F(IgnoreRectsTest, DrawIntoHostImage) {
  // The video is ten times the size of the image drawn into. The percentages are applied to the
  // image: columns 10 to 29 and rows 5 to 14. The mask's own pixel rectangle, 100/50/200/100,
  // would lie outside its 100 columns.
  setVideo(1000, 500);
  const QZ_LPR_IgnoreRects rects = oneRect({10, 10, 20, 20});
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle_, &rects), QZ_LPR_OK);

  // 7 is neither the cleared value nor the drawn one, so untouched, cleared and masked pixels can
  // be told apart.
  std::vector<uint8_t> pixels(100 * 50, 7);
  QZ_LPR_Frame image{};
  image.pixels = pixels.data();
  image.width = 100;
  image.height = 50;
  image.stride = 4096;  // not used: rows are width bytes apart
  ASSERT_EQ(QZ_LPR_DrawIgnoreMask(handle_, &image, 255, 1), QZ_LPR_OK);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= 10 && x <= 29 && y >= 5 && y <= 14;
      ASSERT_EQ(pixels[y * 100 + x], inside ? 255 : 0) << "x " << x << " y " << y;
    }
  }

  std::fill(pixels.begin(), pixels.end(), 7);
  ASSERT_EQ(QZ_LPR_DrawIgnoreMask(handle_, &image, 0x1FF & 0xFF, 0), QZ_LPR_OK);
  EXPECT_EQ(pixels[0], 7);  // kept without clearFirst
  // Row 5, column 10 is the top left pixel of the rectangle.
  EXPECT_EQ(pixels[5 * 100 + 10], 255);

  QZ_LPR_Frame nullPixels = image;
  nullPixels.pixels = nullptr;
  EXPECT_EQ(QZ_LPR_DrawIgnoreMask(handle_, &nullPixels, 255, 1), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_DrawIgnoreMask(handle_, nullptr, 255, 1), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_DrawIgnoreMask(nullptr, &image, 255, 1), QZ_LPR_ERR_INVALID_ARG);

  // Images without area are left untouched; a one-pixel-wide image receives no rectangle.
  QZ_LPR_Frame empty = image;
  // Width 0 here and height -3 below: both calls report success, and the single check of the first
  // pixel after them covers both, as clearing was asked for each time.
  empty.width = 0;
  std::fill(pixels.begin(), pixels.end(), 7);
  EXPECT_EQ(QZ_LPR_DrawIgnoreMask(handle_, &empty, 255, 1), QZ_LPR_OK);
  QZ_LPR_Frame negative = image;
  negative.height = -3;
  EXPECT_EQ(QZ_LPR_DrawIgnoreMask(handle_, &negative, 255, 1), QZ_LPR_OK);
  EXPECT_EQ(pixels[0], 7);
  QZ_LPR_Frame column = image;
  column.width = 1;
  EXPECT_EQ(QZ_LPR_DrawIgnoreMask(handle_, &column, 255, 1), QZ_LPR_OK);
  // With a width of 1 the rows are one byte apart, so the image is the first 50 bytes. Zeros there
  // mean the image was cleared but nothing drawn.
  for (int y = 0; y < 50; ++y) ASSERT_EQ(pixels[y], 0) << "row " << y;
}

// The full-frame rectangle drawn into an image of any size leaves its last column and last row.
TEST_F(IgnoreRectsTest, DrawnFullFrameLeavesTheLastColumnAndRow) {
  setVideo(384, 288);
  const QZ_LPR_IgnoreRects rects = oneRect({0, 0, 100, 100});
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle_, &rects), QZ_LPR_OK);
  // Once at the video's own size and once at another: 384x288 leaves column 383 and row 287 clear,
  // 50x20 leaves column 49 and row 19.
  for (const auto& [width, height] : {std::pair{384, 288}, std::pair{50, 20}}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 7);
    QZ_LPR_Frame image{};
    image.pixels = pixels.data();
    image.width = width;
    image.height = height;
    ASSERT_EQ(QZ_LPR_DrawIgnoreMask(handle_, &image, 255, 1), QZ_LPR_OK);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool masked = x < width - 1 && y < height - 1;
        ASSERT_EQ(pixels[y * width + x], masked ? 255 : 0)
            << width << "x" << height << ": x " << x << " y " << y;
      }
    }
  }
}

// The stored rectangles follow the video size: set before the video parameters they are in
// pixels as soon as a size is set, and every change of size rescales them, with no further
// ignore-rectangle call or common-group setter.
TEST_F(IgnoreRectsTest, VideoChangeRescalesTheStoredRectangles) {
  const QZ_LPR_IgnoreRects rects = oneRect({10, 10, 20, 20});
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle_, &rects), QZ_LPR_OK);
  EXPECT_FALSE(mask().ready);  // no video size yet: stored, not in pixels

  struct Row {
    int32_t width, height;
    QZ_LPR_Rect pixels;
  };
  // Only the size changes between rows. At 500x1000 the 1000 hundredths of x give 50 pixels and
  // those of y give 100. The order matters: the checks after the loop rely on 200x100 being the
  // last size set.
  const Row rows[] = {{1000, 500, {100, 50, 200, 100}},
                      {500, 1000, {50, 100, 100, 200}},
                      {200, 100, {20, 10, 40, 20}}};
  for (const Row& row : rows) {
    setVideo(row.width, row.height);
    ASSERT_TRUE(mask().ready) << row.width << "x" << row.height;
    EXPECT_EQ(mask().count, 1u);
    // The hundredths do not depend on the video size, so they stay the same in each row.
    EXPECT_TRUE(sameRect(mask().scaledRects[0], {1000, 1000, 2000, 2000}));
    EXPECT_TRUE(sameRect(mask().pixelRects[0], row.pixels)) << row.width << "x" << row.height;
  }
  QZ_LPR_IgnoreRects stored;
  ASSERT_EQ(QZ_LPR_GetIgnoreRects(handle_, &stored), QZ_LPR_OK);
  EXPECT_EQ(std::memcmp(&stored, &rects, sizeof(rects)), 0);

  // Setting them again after the video parameters gives the same mask.
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle_, &rects), QZ_LPR_OK);
  EXPECT_TRUE(sameRect(mask().pixelRects[0], {20, 10, 40, 20}));
  // A setter that applies the rectangles again must arrive at the same pixels, not scale the
  // scaled values once more.
  ASSERT_EQ(QZ_LPR_SetProcessingMode(handle_, 1), QZ_LPR_OK);
  EXPECT_TRUE(sameRect(mask().pixelRects[0], {20, 10, 40, 20}));

  // Removed rectangles stay removed across a change of size.
  ASSERT_EQ(QZ_LPR_ResetIgnoreRects(handle_), QZ_LPR_OK);
  // The change of size rebuilds the mask from the stored rectangles, which the reset has emptied.
  setVideo(1000, 500);
  EXPECT_EQ(mask().count, 0u);

  // A refused size changes nothing: the mask stays that of the size in force.
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle_, &rects), QZ_LPR_OK);
  // One column more than 5760, the widest size these tests set with success. The size in force is
  // still 1000x500, which is why x is expected at 100 again.
  const QZ_LPR_VideoParams tooWide{5761, 500, 2};
  EXPECT_EQ(QZ_LPR_SetVideoParameters(handle_, &tooWide), QZ_LPR_ERR_UNSUPPORTED);
  ASSERT_TRUE(mask().ready);
  EXPECT_TRUE(sameRect(mask().pixelRects[0], {100, 50, 200, 100}));
}

// Format 1 halves both sides of the auxiliary planes, format 2 only the width, each rounded down:
// 1001x501 gives 500x250 and 500x501. A 1x1 video in format 1 is accepted too and has planes of
// size 0x0.
TEST_F(IgnoreRectsTest, VideoParametersSizeTheWorkingImages) {
  struct Row {
    int32_t width, height, format;
    int auxWidth, auxHeight;
  };
  const Row rows[] = {{1001, 501, 1, 500, 250},
                      {1001, 501, 2, 500, 501},
                      {1, 1, 1, 0, 0},
                      {5760, 5760, 2, 2880, 5760}};
  for (const Row& row : rows) {
    const QZ_LPR_VideoParams video{row.width, row.height, row.format};
    ASSERT_EQ(QZ_LPR_SetVideoParameters(handle_, &video), QZ_LPR_OK) << row.width;
    // The header carries the full video size, unlike the planes checked after it.
    const QzFrameContext& ctx = engine_->context();
    ASSERT_NE(ctx.frameHeader, nullptr);
    EXPECT_EQ(ctx.frameHeader->width, row.width);
    EXPECT_EQ(ctx.frameHeader->height, row.height);
    ASSERT_NE(ctx.auxPlane1, nullptr);
    EXPECT_EQ(ctx.auxPlane1->width, row.auxWidth) << row.width << " format " << row.format;
    EXPECT_EQ(ctx.auxPlane2->height, row.auxHeight) << row.width << " format " << row.format;
  }
}

}  // namespace
