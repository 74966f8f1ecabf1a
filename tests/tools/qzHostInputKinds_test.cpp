// Inputs as phones and shells hand them over: clips recorded turned, whose container says how
// players turn them, and pictures named through a pipe.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qzHostFixtures.h"
#include "tools/qzHostRunner.h"

namespace {

namespace fs = std::filesystem;
using qzhosttest::HostOutput;
using qzhosttest::parsedLines;
using qzhosttest::quoted;
using qzhosttest::readAll;
using qzhosttest::runHost;

// Sets the display matrix in the track header ('tkhd') of a QuickTime or MP4 file of one track
// whose frames are width x height: players show the frames turned clockwise by degrees (90, 180
// or 270), as a phone's clip says ("rotate=90"). The matrix maps a stored point (x, y) to
// (a x + c y + tx, b x + d y + ty), in 16.16 fixed point; 90 degrees: (x, y) -> (height - y, x).
bool setDisplayTurn(std::string& bytes, int degrees, int width, int height) {
  const size_t box = bytes.find("tkhd", bytes.find("moov"));
  if (box == std::string::npos || box + 100 > bytes.size()) return false;
  // After the version and flags: times, track id and duration (4 bytes each in version 0, the
  // times and duration 8 in version 1), 8 reserved bytes, layer, group, volume and 2 reserved.
  const size_t matrix = box + (bytes[box + 4] == 1 ? 56 : 44);
  const int32_t one = 1 << 16;
  int32_t a = one, b = 0, c = 0, d = one, tx = 0, ty = 0;
  if (degrees == 90) a = 0, b = one, c = -one, d = 0, tx = height * one;
  if (degrees == 180) a = -one, d = -one, tx = width * one, ty = height * one;
  if (degrees == 270) a = 0, b = -one, c = one, d = 0, ty = width * one;
  const int32_t values[9] = {a, b, 0, c, d, 0, tx, ty, 1 << 30};
  for (int i = 0; i < 9; ++i) {
    for (int k = 0; k < 4; ++k) {
      bytes[matrix + 4 * i + k] =
          static_cast<char>(static_cast<uint32_t>(values[i]) >> (24 - 8 * k));
    }
  }
  return true;
}

class HostInputKinds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = qzhosttest::freshFolder("host_input_kinds_" + std::to_string(getpid()));
    ASSERT_TRUE(qzhosttest::writeSuiteFolder(root_));
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static fs::path root_;
};
fs::path HostInputKinds::root_;

// A clip of the sample's frames recorded turned, whose container tells players to turn it by 90,
// 180 or 270 degrees clockwise, reads like the same clip recorded upright: the same plates and
// boxes in every frame. The clips are lossless (PNG frames in QuickTime), so the frames that reach
// the engine are the same.
TEST_F(HostInputKinds, TurnedClipsReadLikeTheUprightOne) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 4; ++i) {
    frames.push_back(
        cv::imread((root_ / "sample" / "frames" / ("frame" + std::to_string(i) + ".pgm")).string(),
                   cv::IMREAD_GRAYSCALE));
    ASSERT_FALSE(frames.back().empty());
  }
  const auto run = [&](int degrees) {
    const std::string name = "turned" + std::to_string(degrees) + ".mov";
    cv::Size size = frames[0].size();
    if (degrees % 180 != 0) size = cv::Size(size.height, size.width);
    {
      cv::VideoWriter writer((root_ / name).string(), cv::CAP_FFMPEG,
                             cv::VideoWriter::fourcc('p', 'n', 'g', ' '), 10.0, size, false);
      EXPECT_TRUE(writer.isOpened());
      for (const cv::Mat& frame : frames) {
        cv::Mat stored = frame.clone();
        // Stored turned the other way: players turning it by degrees show it upright.
        if (degrees == 90) cv::rotate(frame, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
        if (degrees == 180) cv::rotate(frame, stored, cv::ROTATE_180);
        if (degrees == 270) cv::rotate(frame, stored, cv::ROTATE_90_CLOCKWISE);
        writer.write(stored);
      }
    }
    std::string bytes = readAll(root_ / name);
    EXPECT_TRUE(setDisplayTurn(bytes, degrees, size.width, size.height));
    qzhosttest::writeBytes(root_ / name, bytes);
    const HostOutput out =
        runHost(root_, {"--data", "sample/data", "--start", "2024-05-01 08:00:00", name});
    EXPECT_EQ(out.exitStatus, 0) << out.errors;
    return out.lines;
  };
  const std::vector<std::string> upright = run(0);
  const std::vector<rapidjson::Document> expected = parsedLines(upright);
  ASSERT_EQ(expected.size(), frames.size());
  bool read = false;
  for (const rapidjson::Document& doc : expected) {
    for (const auto& plate : doc["plates"].GetArray()) read = read || plate["text"] == "XY1023";
  }
  ASSERT_TRUE(read) << "the upright clip gives no plate to compare";
  for (const int degrees : {90, 180, 270}) {
    SCOPED_TRACE(degrees);
    const std::vector<std::string> lines = run(degrees);
    const std::vector<rapidjson::Document> docs = parsedLines(lines);
    ASSERT_EQ(docs.size(), expected.size());
    for (size_t i = 0; i < docs.size(); ++i) {
      EXPECT_TRUE(docs[i]["plates"] == expected[i]["plates"]) << lines[i] << "\n" << upright[i];
      EXPECT_TRUE(docs[i]["detections"] == expected[i]["detections"]) << lines[i];
    }
  }
}

// A picture named through a pipe (standard input as /dev/stdin, a shell's <(...), a FIFO) is read
// from its bytes, like the file itself.
TEST_F(HostInputKinds, PicturesThroughAPipeAreRead) {
  const std::string host = quoted(QZ_HOST_PROGRAM);
  fs::remove(root_ / "fifo");
  ASSERT_EQ(std::system(("mkfifo " + quoted((root_ / "fifo").string())).c_str()), 0);
  const struct {
    const char* name;
    std::string command;
  } rows[] = {
      {"/dev/stdin", "cat photos/a.jpg | " + host + " --data data /dev/stdin"},
      {"/dev/fd/", "bash -c " + quoted(host + " --data data <(cat photos/a.jpg)")},
      // A host that opened the FIFO twice would wait for ever for a writer gone.
      {"fifo", "{ cat photos/a.jpg > fifo & } && timeout 60 " + host + " --data data fifo"},
  };
  const HostOutput file = runHost(root_, {"--data", "data", "photos/a.jpg"});
  const std::vector<rapidjson::Document> expected = parsedLines(file.lines);
  ASSERT_EQ(expected.size(), 1u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string command =
        "cd " + quoted(root_.string()) + " && " + row.command + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readAll(root_ / "err.txt");
    std::istringstream out(readAll(root_ / "out.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    const std::vector<rapidjson::Document> docs = parsedLines(lines);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(std::string(docs[0]["frame"].GetString()).rfind(row.name, 0), 0u) << lines[0];
    EXPECT_FALSE(docs[0].HasMember("error")) << lines[0];
    EXPECT_TRUE(docs[0]["detections"] == expected[0]["detections"]) << lines[0];
  }
  fs::remove(root_ / "fifo");
}

}  // namespace
