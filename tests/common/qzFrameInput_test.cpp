/*
 * Compares the status codes of the frame and image descriptor checks with tables of expected ones.
 * The frame tests start from one valid frame, change some of its fields and run under a fixture
 * that pins the time zone, because the stamp's bounds are judged in local time. The descriptor
 * tests build a small image, edit only its descriptor or derive a view that names it as parent,
 * and validate that. Some rows break two rules at once, so their status shows which rule is tested
 * first.
 */
#include "common/qzFrameInput.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qzScopedTimeZone.h"

namespace {

// Every frame test runs in UTC.
class UtcZone : public ::testing::Test {
 private:
  // GoogleTest builds a new fixture object for each test, so the zone is set before the test body
  // and the previous one comes back after it.
  ScopedTimeZone utc_{"UTC0"};
};

using FrameChecks = UtcZone;

// The month counts from 0, so this is midnight on 1 June 2024. Pixel format 2 matches the second
// argument that the tests pass to checkFrame.
QZ_LPR_Frame goodFrame() {
  QZ_LPR_Frame f{};
  f.width = 640;
  f.height = 480;
  f.stride = 640;
  f.pixelFormat = 2;
  f.time.year = 2024;
  f.time.month = 5;
  f.time.day = 1;
  return f;
}

TEST_F(FrameChecks, StatusesInCheckOrder) {
  struct Row {
    const char* name;
    int32_t width, height, stride;
    int year, month;
    int32_t pixelFormat;
    int32_t status;
  };
  // Width 6000 with stride 100 breaks the stride rule (-2) and the size rule (-3) and must give
  // -2; with stride 6000 and the year 1960, the size's -3 must win over the time's -2. Width -1
  // comes with stride -1, so the stride is not shorter than the width and the size decides.
  const Row rows[] = {
      {"a plain frame", 640, 480, 640, 2024, 5, 2, 0},
      {"wider stride", 640, 480, 704, 2024, 5, 2, 0},
      {"largest frame", 5760, 5760, 5760, 2024, 5, 2, 0},
      {"width 0", 0, 480, 640, 2024, 5, 2, -2},
      {"height 0", 640, 0, 640, 2024, 5, 2, -2},
      {"stride one byte short", 640, 480, 639, 2024, 5, 2, -2},
      {"width 5761", 5761, 480, 5761, 2024, 5, 2, -3},
      {"height 5761", 640, 5761, 640, 2024, 5, 2, -3},
      {"width -1 counts as too large", -1, 480, -1, 2024, 5, 2, -3},
      {"height -1 counts as too large", 640, -1, 640, 2024, 5, 2, -3},
      {"negative stride", 640, 480, -1, 2024, 5, 2, -2},
      {"stride checked before the size", 6000, 480, 100, 2024, 5, 2, -2},
      {"size checked before the time", 6000, 480, 6000, 1960, 5, 2, -3},
      {"year 1960", 640, 480, 640, 1960, 5, 2, -2},
      {"year 3001", 640, 480, 640, 3001, 0, 2, -2},
      {"month 12 rolls into the next year", 640, 480, 640, 2024, 12, 2, 0},
      {"time checked before the pixel format", 640, 480, 640, 1960, 5, 1, -2},
      {"pixel format differs", 640, 480, 640, 2024, 5, 1, -2},
  };
  for (const Row& row : rows) {
    QZ_LPR_Frame f = goodFrame();
    f.width = row.width;
    f.height = row.height;
    f.stride = row.stride;
    f.time.year = static_cast<uint16_t>(row.year);
    f.time.month = static_cast<uint16_t>(row.month);
    f.pixelFormat = row.pixelFormat;
    EXPECT_EQ(checkFrame(f, 2), row.status) << row.name;
  }
}

// A stamp that the calendar conversion cannot represent is refused; fields beyond their range
// are carried into the next larger unit, not refused.
TEST_F(FrameChecks, TimeStampsTheCalendarRefusesOrNormalises) {
  struct Row {
    const char* name;
    QZ_LPR_TimeStamp time;  // year, month (0-based), dayOfWeek, day, hour, minute, second, ms
    int32_t status;
  };
  // Day 0 of June is 31 May, 30 February 2024 is 1 March, and second 65535 is 18:12:15 on the same
  // day. The bounds apply after carrying: month 12 of 3000 lands in 3001 and is refused.
  const Row rows[] = {
      {"zeroed stamp", {}, -2},
      {"1969-12-31 23:59:59", {1969, 11, 0, 31, 23, 59, 59, 0}, -2},
      {"1970-01-01 00:00:00", {1970, 0, 0, 1, 0, 0, 0, 0}, 0},
      {"3000-12-31 23:59:59", {3000, 11, 0, 31, 23, 59, 59, 0}, 0},
      {"month 12 of 3000 is January 3001", {3000, 12, 0, 1, 0, 0, 0, 0}, -2},
      {"month 12 is January of the next year", {2024, 12, 0, 31, 0, 0, 0, 0}, 0},
      {"30 February", {2024, 1, 0, 30, 0, 0, 0, 0}, 0},
      {"day 0", {2024, 5, 0, 0, 0, 0, 0, 0}, 0},
      {"hour 24", {2024, 5, 0, 1, 24, 0, 0, 0}, 0},
      {"minute 60", {2024, 5, 0, 1, 0, 60, 0, 0}, 0},
      {"second 65535", {2024, 5, 0, 1, 0, 0, 65535, 0}, 0},
  };
  for (const Row& row : rows) {
    QZ_LPR_Frame f = goodFrame();
    f.time = row.time;
    EXPECT_EQ(checkFrame(f, 2), row.status) << row.name;
  }
  // The bound is 1970-01-01 00:00 UTC: an hour east of Greenwich the first hour of 1970 is
  // before it.
  ScopedTimeZone east("XST-1");
  QZ_LPR_Frame f = goodFrame();
  // The sign in a POSIX zone string counts westwards, so XST-1 is one hour ahead of UTC: 00:30
  // local is still 23:30 UTC on 31 December 1969, while 01:30 local is 00:30 UTC in 1970.
  f.time = QZ_LPR_TimeStamp{1970, 0, 0, 1, 0, 30, 0, 0};
  EXPECT_EQ(checkFrame(f, 2), -2);
  f.time.hour = 1;
  EXPECT_EQ(checkFrame(f, 2), 0);
}

TEST_F(FrameChecks, DayOfWeekAndMillisecondsAreNotChecked) {
  QZ_LPR_TimeStamp t = goodFrame().time;
  t.dayOfWeek = 65535;
  t.milliseconds = 65535;
  EXPECT_TRUE(isValidTimeStamp(t));
}

// A descriptor over a buffer that outlives it.
struct Image {
  std::vector<unsigned char> bytes;
  QzImageDesc desc;
  // The descriptor points into bytes, so a copy of an Image would still describe the first one's
  // buffer.
  Image(int16_t width, int16_t height, uint64_t step) : bytes(step * height) {
    desc.width = width;
    desc.height = height;
    desc.step = step;
    desc.data = bytes.data();
    desc.channels = 1;
    desc.bytesPerChannel = 1;
    desc.planeCount = 1;
  }
};

TEST(ValidateImageDesc, WholeImages) {
  struct Row {
    const char* name;
    void (*edit)(QzImageDesc&);
    int32_t status;
  };
  const Row rows[] = {
      {"valid", [](QzImageDesc&) {}, 0},
      {"parent is itself", [](QzImageDesc& d) { d.parent = &d; }, 0},
      {"null data", [](QzImageDesc& d) { d.data = nullptr; }, -5},
      {"null data wins over a bad size", [](QzImageDesc& d) { d.data = nullptr; d.width = 0; }, -5},
      {"width 0", [](QzImageDesc& d) { d.width = 0; }, -2},
      {"negative height", [](QzImageDesc& d) { d.height = -1; }, -2},
      {"no plane", [](QzImageDesc& d) { d.planeCount = 0; }, -2},
      {"0 bytes per channel", [](QzImageDesc& d) { d.bytesPerChannel = 0; }, -2},
      {"17 bytes per channel", [](QzImageDesc& d) { d.bytesPerChannel = 17; }, -2},
      {"0 channels", [](QzImageDesc& d) { d.channels = 0; }, -2},
      {"5 channels", [](QzImageDesc& d) { d.channels = 5; }, -2},
      {"step 0", [](QzImageDesc& d) { d.step = 0; }, -2},
      {"step below the row bytes", [](QzImageDesc& d) { d.channels = 3; d.step = 299; }, -2},
      {"step equal to the row bytes", [](QzImageDesc& d) { d.channels = 3; d.step = 300; }, 0},
      {"16 bytes per channel, 4 channels", [](QzImageDesc& d) {
         d.channels = 4; d.bytesPerChannel = 16; d.step = 6400; }, 0},
      {"step 65534, 16384 rows is too large", [](QzImageDesc& d) {
         // 65534 x 16384 is 1,073,709,056 bytes and is refused; one row fewer, 1,073,643,522,
         // passes. The buffer stays at 5,000 bytes, so these rows rely on the check not reading
         // pixels.
         d.step = 65534; d.height = 16384; }, -2},
      {"step 65534, 16383 rows", [](QzImageDesc& d) { d.step = 65534; d.height = 16383; }, 0},
  };
  for (const Row& row : rows) {
    Image image(100, 50, 100);
    row.edit(image.desc);
    EXPECT_EQ(validateImageDesc(&image.desc), row.status) << row.name;
  }
  EXPECT_EQ(validateImageDesc(nullptr), -2);
}

TEST(ValidateImageDesc, Views) {
  Image parent(100, 10, 100);
  const unsigned char* base = parent.bytes.data();
  struct Row {
    const char* name;
    long offset;      // bytes from the parent's first pixel
    int16_t height;
    uint64_t step;
    uint16_t planes;
    int32_t status;
  };
  // A view spans height times step from its offset: 950 + 1 x 100 = 1050 exceeds the parent's 1000
  // bytes, although its ten pixels end at 960. The low 32 bits of 1L << 33 are zero, so arithmetic
  // cut to 32 bits would take that view for one at the parent's start.
  const Row rows[] = {
      {"the whole parent", 0, 10, 100, 1, 0},
      {"last nine rows", 100, 9, 100, 1, 0},
      {"one row beyond the parent", 100, 10, 100, 1, -2},
      {"the last row", 900, 1, 100, 1, 0},
      {"a column offset in the last row still spans a whole step", 950, 1, 100, 1, -2},
      {"before the parent", -1, 1, 100, 1, -2},
      {"different step", 0, 5, 50, 1, -2},
      {"two planes", 0, 5, 100, 2, -2},
      {"far beyond the parent", 1L << 33, 1, 100, 1, -2},
  };
  for (const Row& row : rows) {
    QzImageDesc view = parent.desc;
    // Only the address is compared, never dereferenced.
    view.data = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + row.offset);
    view.height = row.height;
    view.width = 10;
    view.step = row.step;
    view.planeCount = row.planes;
    view.parent = &parent.desc;
    EXPECT_EQ(validateImageDesc(&view), row.status) << row.name;
  }
}

TEST(ValidateImageDesc, ViewReportsItsParentsStatus) {
  Image parent(100, 10, 100);
  QzImageDesc view = parent.desc;
  view.parent = &parent.desc;
  parent.desc.data = nullptr;
  EXPECT_EQ(validateImageDesc(&view), -5);
  // The view still holds the old pointer. Without putting it back, null data would give -5 again
  // and hide the bad width.
  parent.desc.data = view.data;
  parent.desc.width = 0;
  EXPECT_EQ(validateImageDesc(&view), -2);
}

TEST(ValidateImageDesc, ParentCycleIsRefused) {
  // Both descriptors are valid apart from their links, so only the cycle can cause the -2. A walk
  // up the parents without a limit would never end here.
  Image a(10, 10, 10);
  QzImageDesc b = a.desc;
  a.desc.parent = &b;
  b.parent = &a.desc;
  EXPECT_EQ(validateImageDesc(&a.desc), -2);
}

}  // namespace
