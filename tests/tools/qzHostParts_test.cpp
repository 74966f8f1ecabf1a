// The host program's parts: frame conversion into the engine's planes, time stamps, JSON text,
// the meaning of statuses, the command line, and the reading of folders and videos.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <vector>

#include "common/qzScopedTimeZone.h"
#include "common/qzUtilities.h"
#include "countries/qzModelFiles.h"
#include "host/qzHostFrame.h"
#include "host/qzHostInputs.h"
#include "host/qzHostJson.h"
#include "host/qzHostOptions.h"
#include "host/qzHostStatus.h"
#include "tools/qzHostFixtures.h"

namespace {

using qzhost::Planes;

// A picture of w x h pixels whose columns take the colours of `columns` in turn (BGR).
cv::Mat stripes(int w, int h, const std::vector<cv::Vec3b>& columns) {
  // OpenCV takes the number of rows first, so h stands before w here, and `at` below likewise
  // takes y before x.
  cv::Mat picture(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    // The colours repeat along x: with two of them, x = 5 takes columns[1]. The list must hold at
    // least one colour, or the remainder would divide by zero; a single colour gives a plain
    // picture.
    for (int x = 0; x < w; ++x) picture.at<cv::Vec3b>(y, x) = columns[x % columns.size()];
  }
  return picture;
}

// The expected bytes are luma 0.299 R + 0.587 G + 0.114 B and chroma pairs, blue difference first.
// Red gives luma 76 and the pair 85, 255; blue gives 29 and 255, 107. One pair covers four
// columns, so 8 columns need 4 bytes a row. Format 2 keeps a chroma row for each picture row,
// while format 1 joins two rows: (85 + 255) / 2 = 170 and (255 + 107) / 2 = 181.
TEST(HostPlanes, ChromaPairsFollowThePixelFormat) {
  const cv::Vec3b red(0, 0, 255), blue(255, 0, 0), white(255, 255, 255);
  // Red on the left half, blue on the right half of an 8-pixel row.
  cv::Mat halves = stripes(8, 1, {red});
  // The rectangle is a view that shares its pixels with halves, so setTo changes the picture
  // itself: columns 4 to 7 turn blue.
  halves(cv::Rect(4, 0, 4, 1)).setTo(cv::Scalar(255, 0, 0));
  // Two rows: red on top, blue below; pixel format 1 averages them into one pair.
  cv::Mat twoRows = stripes(4, 2, {red});
  twoRows.row(1).setTo(cv::Scalar(255, 0, 0));
  // Two rows of six pixels: 12 luma bytes, and 3 x 2 chroma bytes that stay at the neutral 128
  // although the row asks for colour.
  cv::Mat grey(2, 6, CV_8UC1, cv::Scalar(77));
  struct Row {
    const char* name;
    cv::Mat picture;
    int32_t format;
    bool colour;
    std::vector<uint8_t> luma;
    int32_t plane2Width, plane2Height;
    std::vector<uint8_t> plane2;
  } rows[] = {
      {"halves, format 2",
       halves,
       2,
       true,
       {76, 76, 76, 76, 29, 29, 29, 29},
       4,
       1,
       {85, 255, 255, 107}},
      {"two rows, format 2",
       twoRows,
       2,
       true,
       {76, 76, 76, 76, 29, 29, 29, 29},
       2,
       2,
       {85, 255, 255, 107}},
      {"two rows, format 1", twoRows, 1, true, {76, 76, 76, 76, 29, 29, 29, 29}, 2, 1, {170, 181}},
      // 6 columns: one whole pair, then a byte no pair fills.
      {"six white columns",
       stripes(6, 1, {white}),
       2,
       true,
       {255, 255, 255, 255, 255, 255},
       3,
       1,
       {128, 128, 128}},
      // Too narrow for a pair, too short for a format 1 row: one neutral byte.
      {"three red columns", stripes(3, 1, {red}), 1, true, {76, 76, 76}, 1, 1, {128}},
      {"luma only", halves, 1, false, {76, 76, 76, 76, 29, 29, 29, 29}, 4, 1, {128, 128, 128, 128}},
      {"grey", grey, 2, true, std::vector<uint8_t>(12, 77), 3, 2, std::vector<uint8_t>(6, 128)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // New planes for each row, so sizes and bytes left from a larger picture cannot hide a missing
    // write.
    Planes planes;
    qzhost::toPlanes(row.picture, row.format, row.colour, planes);
    EXPECT_EQ(planes.width, row.picture.cols);
    EXPECT_EQ(planes.height, row.picture.rows);
    // Luma is compared exactly and as one run of bytes, which also shows that the rows are packed
    // with no padding between them.
    EXPECT_EQ(planes.luma, row.luma);
    EXPECT_EQ(planes.plane2Width, row.plane2Width);
    EXPECT_EQ(planes.plane2Height, row.plane2Height);
    // Averages may differ by one from the exact value.
    ASSERT_EQ(planes.plane2.size(), row.plane2.size());
    // The sizes were asserted equal just before, so the index stays inside both vectors.
    for (size_t i = 0; i < row.plane2.size(); ++i) {
      EXPECT_NEAR(planes.plane2[i], row.plane2[i], 1) << "byte " << i;
    }
    // The record points into the buffers of planes instead of owning a copy, as the plane2 check
    // below shows. It can be used only as long as planes lives and its vectors are not resized.
    const QZ_LPR_Frame frame = qzhost::frameRecord(planes);
    // Packed rows make the stride equal to the width in pixels, one byte per luma value.
    EXPECT_EQ(frame.stride, planes.width);
    EXPECT_EQ(frame.pixelFormat, row.format);
    EXPECT_EQ(frame.plane2, planes.plane2.data());
  }
}

// Each valid text goes to milliseconds and back to a stamp, so an error in either direction shows.
// Months count from 0 in the stamp (May is 4), and a fraction is read as a decimal part of a
// second: ".9" is 900 ms, not 9. More than three fraction digits, trailing characters and days the
// calendar lacks are refused.
TEST(HostTime, LocalTimesParseAndConvertBack) {
  // The last row depends on the zone: 1969-12-31 23:59:59 is before the epoch in UTC, but in a
  // zone ten hours behind it would be 09:59:59 UTC on 1 January 1970.
  setenv("TZ", "UTC", 1);
  // The C library takes over a changed TZ for certain only when tzset is called, hence the call
  // after each change.
  tzset();
  struct Row {
    const char* text;
    bool valid;
    uint16_t year, month, day, hour, minute, second, ms;
  } rows[] = {
      {"2024-05-01 12:30:45", true, 2024, 4, 1, 12, 30, 45, 0},
      {"2024-05-01T12:30:45.250", true, 2024, 4, 1, 12, 30, 45, 250},
      {"2024-12-31 23:59:59.9", true, 2024, 11, 31, 23, 59, 59, 900},
      {"2024-02-29 00:00:00", true, 2024, 1, 29, 0, 0, 0, 0},
      {"2023-02-29 00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-13-01 00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-05-01", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-05-01 12:30:45.1234", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-05-01 12:30:45x", false, 0, 0, 0, 0, 0, 0, 0},
      {"1969-12-31 23:59:59", false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    int64_t ms = 0;
    ASSERT_EQ(qzhost::parseLocalTime(row.text, ms), row.valid);
    // Refused rows hold only zeros as placeholders and give no time to convert back.
    if (!row.valid) continue;
    const QZ_LPR_TimeStamp t = qzhost::localTimeStamp(ms);
    EXPECT_EQ(t.year, row.year);
    EXPECT_EQ(t.month, row.month);
    EXPECT_EQ(t.day, row.day);
    EXPECT_EQ(t.hour, row.hour);
    EXPECT_EQ(t.minute, row.minute);
    EXPECT_EQ(t.second, row.second);
    EXPECT_EQ(t.milliseconds, row.ms);
  }
  unsetenv("TZ");
  tzset();
}

// --start takes exactly the times the engine takes in a frame's stamp, in any time zone: from
// 1970-01-01 00:00 UTC to 3000-12-31 23:59:59 UTC.
TEST(HostTime, StartsAreTheTimesTheEngineTakes) {
  // In a POSIX zone string the number is what must be added to local time to reach UTC, so the
  // sign looks reversed: EAST-14 is ahead of UTC and WEST+10 behind it.
  const char* const zones[] = {"UTC0", "EAST-14", "WEST+10"};  // UTC, UTC+14, UTC-10
  // The texts lie on both sides of the limits as seen from each zone. In EAST-14, 1970-01-01
  // 14:00:00 is exactly 00:00 UTC and the first time taken, 13:59:59 one second too early. In
  // WEST+10, 3000-12-31 13:59:59 is 23:59:59 UTC and the last time taken, 14:00:00 already in
  // 3001.
  const char* const texts[] = {"1970-01-01 00:00:00", "1970-01-01 13:59:59", "1970-01-01 14:00:00",
                               "1969-12-31 23:59:59", "2024-05-01 08:00:00", "3000-12-31 13:59:59",
                               "3000-12-31 14:00:00", "3000-12-31 23:59:59", "3001-01-01 09:59:59",
                               "3001-01-01 10:00:00", "3001-01-01 00:00:00"};
  for (const char* zone : zones) {
    ScopedTimeZone tz(zone);
    for (const char* text : texts) {
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
      // All six fields must be read; otherwise the stamp would be built from leftover zeros and
      // compare a different time.
      ASSERT_EQ(
          std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second), 6);
      // Zeroing first leaves the members not set below, the milliseconds among them, at 0.
      QZ_LPR_TimeStamp stamp{};
      stamp.year = static_cast<uint16_t>(year);
      // The text counts months from 1, the stamp from 0.
      stamp.month = static_cast<uint16_t>(month - 1);
      stamp.day = static_cast<uint16_t>(day);
      stamp.hour = static_cast<uint16_t>(hour);
      stamp.minute = static_cast<uint16_t>(minute);
      stamp.second = static_cast<uint16_t>(second);
      int64_t ticks = 0, ms = 0;
      // Only acceptance is compared: timeStampToTicks returns 0 for a stamp it takes. The expected
      // side comes from the engine's own function, so the two limits cannot drift apart unnoticed.
      EXPECT_EQ(qzhost::parseLocalTime(text, ms), timeStampToTicks(stamp, &ticks) == 0)
          << zone << ", " << text;
    }
  }
}

// Each byte that belongs to no valid sequence is replaced by its own U+FFFD (EF BF BD), and
// reading goes on at the next byte. In "caf\xE9.jpg" the E9 announces a three-byte sequence, but a
// dot follows, so E9 alone is replaced and ".jpg" survives. The three bytes of a surrogate
// therefore give three replacements.
TEST(HostJson, TextsBecomeValidUtf8) {
  const struct {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"ascii", "plate.jpg", "plate.jpg"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x97",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x97"},
      {"latin-1 byte", "caf\xE9.jpg", "caf\xEF\xBF\xBD.jpg"},
      {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut short", "x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Pointer and length are passed, so the text needs no terminating NUL.
    EXPECT_EQ(qzhost::validUtf8(row.in.data(), row.in.size()), row.out);
  }
}

TEST(HostJson, FrameLinesAreValidJsonWithTheirMembers) {
  // make_unique zeroes both structures, so texts not set below are empty and the entries left
  // untouched count as unused.
  auto plates = std::make_unique<QZ_LPR_LPInfoExSet>();
  auto boxes = std::make_unique<QZ_LPR_LPDInfo>();
  plates->count = 1;
  QZ_LPR_LPInfoEx& plate = plates->records[0];
  std::memcpy(plate.text, "AB\"1\\2", 7);
  std::memset(plate.country, 'X', sizeof(plate.country));  // no terminating NUL
  // One byte without its NUL is enough, since the rest of the field is already zero.
  std::memcpy(plate.chars[0].utf8, "A", 1);
  plate.chars[0].confidence = 90;
  // The members run year, month from 0, day of the week, day, hour, minute, second, milliseconds:
  // this is Wednesday, 1 May 2024, 08:00:00.000.
  plate.firstTime = QZ_LPR_TimeStamp{2024, 4, 3, 1, 8, 0, 0, 0};
  plate.lastTime = QZ_LPR_TimeStamp{2024, 4, 3, 1, 8, 0, 2, 40};
  boxes->count = 1;
  boxes->items[0] = QZ_LPR_LPDItem{{1, 2, 3, 4}, 1};

  struct Row {
    const char* name;
    // The report only borrows the plates and boxes, so the two owners above must outlive the rows.
    // The error rows pass null for both.
    qzhost::FrameReport report;
  } rows[] = {
      {"frame",
       {"dir/a \"b\"\\c\t.jpg", true, 0, "", plates.get(), boxes.get(), true,
        QZ_LPR_TimeStamp{2024, 4, 3, 1, 8, 0, 2, 40}}},
      {"read error", {"bad\x01\xFF.jpg", false, 0, "cannot be read as an image", nullptr, nullptr}},
      {"engine error", {"big.png", true, -3, "frame size refused (status -3)", nullptr, nullptr}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = qzhost::frameLine(row.report);
    // Each frame has to stay on one line of output, so that readers can split the output at line
    // breaks before parsing.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    rapidjson::Document doc;
    // A parse failure ends the test here, because the member lookups below need a parsed object.
    ASSERT_FALSE(doc.Parse(line.c_str()).HasParseError()) << line;
    const std::string name = row.report.name;
    // Quotes, backslash, tab and the control byte come back unchanged from the parser, but the
    // byte FF cannot: it was replaced on the way out, so the name is compared in its repaired
    // form.
    EXPECT_EQ(doc["frame"].GetString(), qzhost::validUtf8(name.data(), name.size()));
    EXPECT_EQ(doc.HasMember("status"), row.report.hasStatus);
    EXPECT_EQ(doc.HasMember("time"), row.report.hasTime);
    if (row.report.hasTime) {
      EXPECT_STREQ(doc["time"].GetString(), "2024-05-01T08:00:02.040");
    }
    EXPECT_EQ(doc.HasMember("error"), !row.report.error.empty());
    if (doc.HasMember("error")) {
      EXPECT_EQ(doc["error"].GetString(), row.report.error);
    }
    // Both arrays are present even when the report has null pointers; they are then empty, so a
    // consumer can loop over them without a check.
    ASSERT_TRUE(doc["plates"].IsArray());
    ASSERT_TRUE(doc["detections"].IsArray());
    EXPECT_EQ(doc["plates"].Size(), row.report.plates ? 1u : 0u);
    if (row.report.plates) {
      EXPECT_STREQ(doc["plates"][0]["text"].GetString(), "AB\"1\\2");
      // The country field is full and has no NUL, so the writer must stop at the field's size:
      // exactly sizeof(plate.country) letters are expected, with nothing from the members behind
      // it.
      EXPECT_EQ(std::string(doc["plates"][0]["country"].GetString()),
                std::string(sizeof(plate.country), 'X'));
      // Only chars[0] was filled; the zeroed entries after it must not appear.
      EXPECT_EQ(doc["plates"][0]["chars"].Size(), 1u);
      EXPECT_STREQ(doc["plates"][0]["firstTime"].GetString(), "2024-05-01T08:00:00.000");
      EXPECT_STREQ(doc["plates"][0]["lastTime"].GetString(), "2024-05-01T08:00:02.040");
      EXPECT_EQ(doc["detections"][0]["box"]["height"].GetInt(), 4);
    }
  }
}

TEST(HostJson, TimeStampsAsIso8601) {
  const struct {
    // The third value, the day of the week, has no place in the text: the 1970 row leaves it at 0.
    // Month and day are padded to two digits and milliseconds to three, so 5 ms reads ".005".
    QZ_LPR_TimeStamp stamp;
    const char* text;
  } rows[] = {
      {{2024, 0, 1, 1, 0, 0, 0, 0}, "2024-01-01T00:00:00.000"},  // month 0 is January
      {{2024, 11, 2, 31, 23, 59, 59, 999}, "2024-12-31T23:59:59.999"},
      {{1970, 5, 0, 9, 7, 5, 3, 5}, "1970-06-09T07:05:03.005"},
  };
  for (const auto& row : rows) EXPECT_EQ(qzhost::isoTime(row.stamp), row.text);
}

TEST(HostStatus, NamedStatusesAndTheirWords) {
  const struct {
    // A computed status is -(50000000 + 10000 * country + 100 * back end + type). -50020611 splits
    // into country 2, back end 6, type 11. The rows also test the edges: -49999999 lies just
    // before the range, country 59 is the last one decoded, and -50600000 would be country 60.
    int32_t status;
    const char* meaning;
  } rows[] = {
      {-3, "unsupported frame size or pixel format, or back end absent"},
      {-8,
       "an invalid value in engine.config, or settings from it that the country's rules "
       "refuse"},
      {-14, "the glyph classifier weights net0_0.qzr are missing, unreadable or malformed"},
      {-7, "unknown status"},
      {-49999999, "unknown status"},
      {-50000000, "plate detector net0_0.qzd of country 0, back-end kind 0, could not be set up"},
      {-50280010,
       "box fine-tune network netBOX28_0.qzcd of country 28, back-end kind 0, could not be set "
       "up"},
      {-50020611,
       "country classifier rectifier net2_6_0.qzc (model type 11) of country 2, back-end kind 6, "
       "could not be created or loaded"},
      {-50590000 - 9999,
       "network of model type 99 of country 59, back-end kind 99, could not be "
       "created or loaded"},
      {-50600000, "unknown status"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(qzhost::statusMeaning(row.status), row.meaning) << row.status;
  }
  EXPECT_EQ(qzhost::describeStatus(-4),
            "status -4: engine state, parameter block or component missing");
}

// Every network a computed status can name is decoded into the file the engine reads for it.
TEST(HostStatus, ComputedStatusesNameTheFilesTheEngineReads) {
  using Name = std::function<std::string(int32_t country, int32_t backend)>;
  // Each helper fixes the model type and returns a function of country and back end, so the loop
  // below can call every entry in the same way, whichever engine function makes the name.
  const auto ocr = [](int32_t type) -> Name {
    return [type](int32_t c, int32_t b) { return ocrModelFileName(c, b, type); };
  };
  const auto classifier = [](int32_t type) -> Name {
    return [type](int32_t c, int32_t b) { return classifierModelFileName(c, b, type); };
  };
  // The plate-type and multi-feature recognizers name their two networks with types 2 and 3.
  const auto recognizer = [](auto name, int32_t type) -> Name {
    return [name, type](int32_t c, int32_t b) { return name(c, b, type); };
  };
  // The keys are the last two digits of a status, its type. Type 10, the box fine-tune network, is
  // absent because its file name depends on the country's tag; the next test covers it.
  const std::map<int32_t, Name> files = {
      {0, [](int32_t c, int32_t b) { return detectorModelFileName(c, b, 4); }},
      {2, ocr(2)},
      {3, ocr(3)},
      {4, ocr(4)},
      {5, ocr(5)},
      {6, ocr(6)},
      {7, ocr(7)},
      {8, ocr(8)},
      {9, ocr(9)},
      {11, classifier(11)},
      {12, classifier(12)},
      {13, classifier(13)},
      {14, classifier(14)},
      {15, classifier(15)},
      {16, classifier(16)},
      {17, recognizer(&textModelFileName, 2)},
      {18, recognizer(&textModelFileName, 3)},
      {19, recognizer(&textClassModelFileName, 2)},
      {20, recognizer(&textClassModelFileName, 3)},
      {21, ocr(21)},
      {22, ocr(22)},
      {23, ocr(23)},
      {24, ocr(24)},
      {25, ocr(25)},
  };
  // The pattern picks the file name out of the sentence. It wants digits right after "net", which
  // is why names such as netBOX28_0.qzcd need the other pattern used below.
  const std::regex file("net[0-9]+_[0-9]+[_a-z0-9]*\\.[a-z]+");
  for (const auto& [type, name] : files) {
    for (const auto& [country, backend] : {std::pair{0, 0}, {33, 6}, {58, 19}}) {
      // For type 11, country 33 and back end 6 this gives -(11 + 100 * (500000 + 3300 + 6)) =
      // -50330611.
      const int32_t status = -(type + 100 * (500000 + 100 * country + backend));
      const std::string meaning = qzhost::statusMeaning(status);
      SCOPED_TRACE(meaning);
      std::smatch found;
      ASSERT_TRUE(std::regex_search(meaning, found, file));
      EXPECT_EQ(found.str(), name(country, backend));
      // The text around the numbers, including the last comma, makes the match exact: kind 1 could
      // not pass for kind 19.
      EXPECT_NE(meaning.find(" of country " + std::to_string(country) + ", back-end kind " +
                             std::to_string(backend) + ","),
                std::string::npos);
    }
  }
}

// The box fine-tune network's status names the file the detector is configured with, whose tag
// is the country's group's.
TEST(HostStatus, FinetuneStatusesNameTheFileOfTheCountrysBoxTag) {
  const std::regex file("net[A-Z0-9]+_[0-9]+\\.qzcd");
  // 0 to 59 is the full range of countries that a status is decoded for.
  for (int32_t country = 0; country <= 59; ++country) {
    for (const int32_t backend : {0, 19}) {
      QzEngineSettings settings;
      settings.backend = backend;
      QzLPDConfig config;
      // The detector's own configuration supplies the expected name, so a change to the country
      // groups there fails this test until the status text follows.
      makeLPDConfig(config, QzProcessingParams{}, settings, country, 0);
      // Type 10 is already in the constant: country 28 with back end 19 gives -50281910.
      const std::string meaning =
          qzhost::statusMeaning(-(50000010 + 10000 * country + 100 * backend));
      std::smatch found;
      ASSERT_TRUE(std::regex_search(meaning, found, file)) << meaning;
      EXPECT_EQ(found.str(), config.boxModelFile) << meaning;
    }
  }
}

// What is wrong with an engine.config the engine refused: for -2 only a file that does not parse
// is named; for -8 one above 1 MiB, JSON that is no object, and else the file itself.
TEST(HostStatus, EngineConfigProblems) {
  // The process id keeps test programs running at the same time in one directory from deleting
  // each other's folder.
  const std::string dir = qzhosttest::freshFolder("host_config_" + std::to_string(getpid()));
  const std::string path = dir + "/engine.config";
  // 17 bytes of valid JSON and 1,048,576 spaces make 1,048,593 bytes. Trailing spaces are allowed
  // in JSON, so size is the one thing wrong with this file.
  const std::string large = "{\"Country\":\"GEN\"}" + std::string(size_t{1} << 20, ' ');
  struct Row {
    const char* name;
    // The pointer for the large text refers into `large`, which must stay alive and unchanged
    // while the rows are used.
    const char* text;  // null: no file
    int32_t status;
    std::string problem;  // what the problem starts with; "" for none
  } rows[] = {
      {"no file", nullptr, -2, ""},
      {"a JSON object", "{\"Country\":\"GEN\"}", -2, ""},
      {"JSON, not an object, for -2", "[1]", -2, ""},
      {"not JSON", "Country: GEN", -2, path + " is not JSON ("},
      {"empty", "", -2, path + " is not JSON ("},
      {"cut short", "{\"Country\":", -2, path + " is not JSON ("},
      {"JSON, not an object", "[]", -8, path + " is JSON but not an object"},
      {"above 1 MiB", large.c_str(), -8,
       path + " is larger than 1 MiB (" + std::to_string(large.size()) + " bytes)"},
      {"above 1 MiB, for -2", large.c_str(), -2, ""},
      {"a value refused", "{\"Country\":\"gen\"}", -8, "the file is " + path},
      {"not JSON, for -8", "Country: GEN", -8, ""},
  };
  for (const Row& row : rows) {
    // The file of the row before has to go, or a row with no file would find it.
    std::filesystem::remove(path);
    if (row.text != nullptr) qzhosttest::writeBytes(path, row.text);
    // With or without a final slash, the folder must give the same path in the message, with a
    // single slash before the file name.
    for (const std::string& given : {dir, dir + "/"}) {
      const std::string problem = qzhost::engineConfigProblem(given, row.status);
      // The empty case needs a comparison of its own: every text starts with "", so the prefix
      // check below would pass for any message.
      if (row.problem.empty()) {
        EXPECT_EQ(problem, "") << row.name;
      } else {
        // Only the start is compared, since some rows end at an open parenthesis and the parser's
        // own words follow it.
        EXPECT_EQ(problem.rfind(row.problem, 0), 0u) << row.name << ": " << problem;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(HostOptions, CommandLines) {
  struct Row {
    std::vector<const char*> args;
    bool ok;
  } rows[] = {
      {{"--data", "d", "a.jpg"}, true},
      {{"--data", "d", "--recursive", "--every", "5", "--annotate", "out", "photos"}, true},
      {{"--data", "d", "--start", "2024-05-01 08:00:00", "--mode", "0", "v.mp4"}, true},
      {{"--data", "d", "--raw", "640x480", "-"}, true},
      {{"--data", "d", "-"}, false},  // raw frames need their size
      {{"a.jpg"}, false},             // no data directory
      {{"--data", "d"}, false},       // no input
      {{"--data", "d", "--every", "0", "v.mp4"}, false},
      {{"--data", "d", "--pixel-format", "3", "a.jpg"}, false},
      {{"--data", "d", "--start", "yesterday", "v.mp4"}, false},
      {{"--data", "d", "--raw", "640x0", "-"}, false},
      {{"--data", "d", "--bogus", "a.jpg"}, false},
      {{"--data", "d", "a.jpg", "--every"}, false},
      {{"--data", "d", "--country", "2", "--profile", "6", "a.jpg"}, true},
      {{"--data", "d", "--profile", "6", "a.jpg"}, false},  // the profile needs its country
      {{"--data", "d", "--start", "3001-01-01 00:00:00", "v.mp4"}, false},
      {{"--data", "d", "--start", "1969-12-31 23:59:59", "v.mp4"}, false},
      // --help and --version wherever they stand, whatever else the line holds.
      {{"a.jpg", "--help"}, true},
      {{"--every", "0", "--version"}, true},
      {{"--version", "--bogus"}, true},
      {{"--profile", "6", "-h", "--every"}, true},
  };
  for (const Row& row : rows) {
    // The program's name takes position 0, as in main. Unlike main's array, this one has no null
    // pointer at the end, so the parser must go by the count, even when a last option such as
    // --every lacks its value.
    std::vector<const char*> argv{"qzlpr_host"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    std::string line;
    for (const char* a : row.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    qzhost::Options options;
    std::string error;
    EXPECT_EQ(qzhost::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error),
              row.ok);
    // The error text and the result must agree: a message exactly when the line is refused.
    EXPECT_EQ(error.empty(), row.ok);
  }
  // The second table tests which flag wins and what the error says. The first of --help and
  // --version on the line decides: "-h --version" sets help alone, "--version --help" version
  // alone.
  struct Flags {
    std::vector<const char*> args;
    bool help, version;
    const char* error;
  } flags[] = {
      {{"--data", "d", "--help", "a.jpg"}, true, false, ""},
      {{"-h", "--version"}, true, false, ""},
      {{"--raw", "8x8", "--version", "--help"}, false, true, ""},
      {{"--data", "d", "--profile", "9", "a.jpg"}, false, false, "--profile needs --country"},
      // After "--" every argument is an input, whatever it looks like.
      {{"--data", "d", "--", "--help", "-h", "--version"}, false, false, ""},
      {{"--data", "d", "--interval", "-5", "a.jpg"},
       false,
       false,
       "bad value for --interval: '-5' (milliseconds, 0 to 3,600,000)"},
  };
  for (const Flags& row : flags) {
    std::vector<const char*> argv{"qzlpr_host"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    qzhost::Options options;
    std::string error;
    qzhost::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
    EXPECT_EQ(options.help, row.help) << row.args[0];
    EXPECT_EQ(options.version, row.version) << row.args[0];
    // This is a prefix check, so a row with an empty error accepts any text here; such rows test
    // the two flags.
    EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
  }
}

// What the reader hands over for a folder and a video: order, names, stream flags, time stamps.
TEST(HostInputs, FoldersAndVideosGiveTheirFramesInOrder) {
  namespace fs = std::filesystem;
  const fs::path root = qzhosttest::freshFolder("host_inputs");
  // The folder also holds notes.txt, which no row expects: a file that is no picture is left out
  // without an error item.
  qzhosttest::writePhotoFolder(root);
  // Where the clip cannot be written, the video rows would have nothing to read, so the test stops
  // here.
  ASSERT_TRUE(qzhosttest::writeVideo(root, 5));
  const std::string photos = (root / "photos").string(), clip = (root / "clip.avi").string();
  struct Expected {
    std::string name;
    bool stream, streamStart;
    // Pictures in a folder are 40 ms apart, as no interval is set in the options. Video frames
    // follow the clip's 10 frames per second, 100 ms apart.
    int64_t timeMs;
  };
  struct Row {
    const char* name;
    bool recursive;
    // Skipped frames still count: with 2, the second item is frame #2 at 1200 ms, not #1 at 1100.
    int32_t every;
    std::vector<std::string> inputs;
    std::vector<Expected> items;
  } rows[] = {
      {"folder",
       false,
       1,
       {photos},
       {{photos + "/a.jpg", false, false, 1000}, {photos + "/b.png", false, false, 1040}}},
      {"recursive folder",
       true,
       1,
       {photos},
       {{photos + "/a.jpg", false, false, 1000},
        {photos + "/b.png", false, false, 1040},
        {photos + "/sub/c.bmp", false, false, 1080}}},
      {"video",
       false,
       1,
       {clip},
       {{clip + "#0", true, true, 1000},
        {clip + "#1", true, false, 1100},
        {clip + "#2", true, false, 1200},
        {clip + "#3", true, false, 1300},
        {clip + "#4", true, false, 1400}}},
      {"every second frame",
       false,
       2,
       {clip},
       {{clip + "#0", true, true, 1000},
        {clip + "#2", true, false, 1200},
        {clip + "#4", true, false, 1400}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qzhost::Options options;
    options.recursive = row.recursive;
    options.every = row.every;
    options.inputs = row.inputs;
    options.haveStart = true;
    // The first item of each row gets exactly this time; later ones add their offset to it.
    options.startMs = 1000;
    qzhost::InputReader reader(options, 1000);
    std::vector<qzhost::Item> items;
    // The items are collected and checked after run returns, so order and number are tested
    // together. Moving hands the picture over without another reference to it.
    reader.run([&](qzhost::Item&& item) {
      items.push_back(std::move(item));
      return true;
    });
    ASSERT_EQ(items.size(), row.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(row.items[i].name);
      EXPECT_EQ(items[i].name, row.items[i].name);
      EXPECT_EQ(items[i].error, "");
      EXPECT_EQ(items[i].stream, row.items[i].stream);
      // Only the first frame of a clip is marked as a start; pictures from a folder are neither
      // stream nor start.
      EXPECT_EQ(items[i].streamStart, row.items[i].streamStart);
      EXPECT_EQ(items[i].timeMs, row.items[i].timeMs);
      EXPECT_EQ(items[i].picture.cols, qzhosttest::kWidth);
      EXPECT_EQ(items[i].picture.rows, qzhosttest::kHeight);
      EXPECT_GT(items[i].group, 0);
      // The total counts the items handed over, not the frames in the file: 3 for the five-frame
      // clip when every second frame is taken.
      EXPECT_EQ(items[i].groupTotal, static_cast<int64_t>(row.items.size()));
    }
  }
}

}  // namespace
