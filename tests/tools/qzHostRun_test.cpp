// The host program run as a user runs it: on JPEG, PNG and BMP files, a folder, an MJPG video,
// unreadable files, empty folders and raw frames on standard input. Every output line must be
// valid JSON with its members and time stamps, failures must be reported in their lines and in
// the exit status, nothing may reach standard error when it is not a terminal, annotated
// pictures must be written, and scripts/run.sh must keep its standard output to JSON lines.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/qzHostInputs.h"
#include "host/qzHostOptions.h"
#include "qz_lpr.h"
#include "tools/qzHostFixtures.h"
#include "tools/qzHostRunner.h"

namespace {

namespace fs = std::filesystem;
using qzhosttest::fileModesBind;
using qzhosttest::HostOutput;
using qzhosttest::parsedLines;
using qzhosttest::quoted;
using qzhosttest::readAll;
using qzhosttest::runHost;

// A file name that JSON must escape: a quote, a backslash and a tab.
const char kOddName[] = "odd \"name\\\t.png";

class HostRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A folder of this process's own: CTest may run the cases of this suite side by side.
    root_ = qzhosttest::freshFolder("host_run_" + std::to_string(getpid()));
    qzhosttest::writeDataDir(root_);
    qzhosttest::writePhotoFolder(root_);
    qzhosttest::writeBadPicture(root_);
    fs::copy_file(root_ / "photos" / "b.png", root_ / kOddName);
    qzhosttest::writeBytes(root_ / "garbage.mp4", std::string(4096, 'x'));
    ASSERT_TRUE(qzhosttest::writeVideo(root_, 6));
    // Two raw luma frames of the picture and half a frame.
    cv::Mat grey;
    cv::cvtColor(qzhosttest::roadPicture(48, 200), grey, cv::COLOR_BGR2GRAY);
    const std::string frame(reinterpret_cast<const char*>(grey.data), grey.total());
    qzhosttest::writeBytes(root_ / "two.raw", frame + frame);
    qzhosttest::writeBytes(root_ / "twoandahalf.raw", frame + frame + frame.substr(0, 1000));
    fs::create_directories(root_ / "empty");
    qzhosttest::writeBytes(root_ / "noimages" / "notes.txt", "not a picture\n");
    fs::create_directories(root_ / "nested" / "sub");
    fs::copy_file(root_ / "photos" / "a.jpg", root_ / "nested" / "sub" / "a.jpg");
    fs::create_directories(root_ / "withvideo");
    fs::copy_file(root_ / "clip.avi", root_ / "withvideo" / "clip.avi");
    fs::copy_file(root_ / "photos" / "b.png", root_ / "withvideo" / "b.png");
    // Files that are no picture although their names say so.
    std::string noise(3000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    qzhosttest::writeBytes(root_ / "junk" / "random.jpg", noise);
    qzhosttest::writeBytes(root_ / "junk" / "text.png", "just some text\n");
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static fs::path root_;
};
fs::path HostRun::root_;

TEST_F(HostRun, LinesErrorsAndExitStatus) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string stdinFile;
    int exitStatus;
    // Frame names in output order; those marked true must carry an error member.
    std::vector<std::pair<std::string, bool>> frames;
  } rows[] = {
      {"jpeg and png",
       {"photos/a.jpg", "photos/b.png"},
       "/dev/null",
       0,
       {{"photos/a.jpg", false}, {"photos/b.png", false}}},
      {"folder", {"photos"}, "/dev/null", 0, {{"photos/a.jpg", false}, {"photos/b.png", false}}},
      {"recursive folder",
       {"--recursive", "photos"},
       "/dev/null",
       0,
       {{"photos/a.jpg", false}, {"photos/b.png", false}, {"photos/sub/c.bmp", false}}},
      {"video",
       {"clip.avi"},
       "/dev/null",
       0,
       {{"clip.avi#0", false},
        {"clip.avi#1", false},
        {"clip.avi#2", false},
        {"clip.avi#3", false},
        {"clip.avi#4", false},
        {"clip.avi#5", false}}},
      {"every third video frame",
       {"--every", "3", "clip.avi"},
       "/dev/null",
       0,
       {{"clip.avi#0", false}, {"clip.avi#3", false}}},
      {"unreadable files between good ones",
       {"bad.jpg", "photos/a.jpg", "garbage.mp4", "missing.png", "photos/notes.txt"},
       "/dev/null",
       1,
       {{"bad.jpg", true},
        {"photos/a.jpg", false},
        {"garbage.mp4", true},
        {"missing.png", true},
        {"photos/notes.txt", true}}},
      {"a name to escape", {kOddName}, "/dev/null", 0, {{kOddName, false}}},
      {"raw frames on stdin",
       {"--raw", "384x288", "-"},
       "two.raw",
       0,
       {{"stdin#0", false}, {"stdin#1", false}}},
      {"empty folder", {"empty"}, "/dev/null", 1, {{"empty", true}}},
      {"folder without images between good inputs",
       {"photos/a.jpg", "noimages", "photos/b.png"},
       "/dev/null",
       1,
       {{"photos/a.jpg", false}, {"noimages", true}, {"photos/b.png", false}}},
      {"images only in a sub-folder", {"nested"}, "/dev/null", 1, {{"nested", true}}},
      {"images only in a sub-folder, recursive",
       {"--recursive", "nested"},
       "/dev/null",
       0,
       {{"nested/sub/a.jpg", false}}},
      {"raw frames cut short",
       {"--raw", "384x288", "-"},
       "twoandahalf.raw",
       1,
       {{"stdin#0", false}, {"stdin#1", false}, {"stdin#2", true}}},
      {"--every takes every image",
       {"--every", "2", "photos/a.jpg", "photos/b.png"},
       "/dev/null",
       0,
       {{"photos/a.jpg", false}, {"photos/b.png", false}}},
      {"raw frames from a file, every one whatever --every says",
       {"--every", "2", "--raw", "384x288", "two.raw"},
       "/dev/null",
       0,
       {{"two.raw#0", false}, {"two.raw#1", false}}},
      {"a video in a folder is skipped",
       {"withvideo"},
       "/dev/null",
       0,
       {{"withvideo/b.png", false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{"--data", "data"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostOutput run = runHost(root_, args, (root_ / row.stdinFile).string());
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    EXPECT_EQ(run.errors, "");  // standard error is no terminal here
    ASSERT_EQ(run.lines.size(), row.frames.size());
    for (size_t i = 0; i < run.lines.size(); ++i) {
      const std::string& line = run.lines[i];
      SCOPED_TRACE(line);
      rapidjson::Document doc;
      ASSERT_FALSE(doc.Parse(line.c_str()).HasParseError());
      EXPECT_EQ(doc["frame"].GetString(), row.frames[i].first);
      EXPECT_TRUE(doc["plates"].IsArray());
      ASSERT_TRUE(doc["detections"].IsArray());
      const bool failed = row.frames[i].second;
      EXPECT_EQ(doc.HasMember("error"), failed);
      // Every frame that reached the engine carries the stamp it was handed with.
      EXPECT_EQ(doc.HasMember("time"), doc.HasMember("status"));
      if (failed) {
        EXPECT_TRUE(doc["error"].IsString() && doc["error"].GetStringLength() > 0);
        continue;
      }
      EXPECT_EQ(doc["status"].GetInt(), 0);
      // The bright block is where the detector looks: every good frame shows one box.
      EXPECT_EQ(doc["detections"].Size(), 1u);
    }
  }
}

// The picture reaches the engine the right way round: the detector box lies on the block. The
// video comes twice, after images: every one of its frames is processed (none is taken for one
// stamped too close after the last), so none shows the boxes of the frame before.
TEST_F(HostRun, DetectorBoxesLieOnTheBlocks) {
  const HostOutput run =
      runHost(root_, {"--data", "data", "--recursive", "photos", "clip.avi", "clip.avi"});
  ASSERT_EQ(run.exitStatus, 0);
  const std::map<std::string, cv::Point> blocks = {{"photos/a.jpg", {48, 200}},
                                                   {"photos/b.png", {144, 100}},
                                                   {"photos/sub/c.bmp", {240, 40}},
                                                   {"clip.avi#0", {48, 200}},
                                                   {"clip.avi#5", {128, 200}}};
  std::multiset<std::string> seen;
  for (const std::string& line : run.lines) {
    rapidjson::Document doc;
    ASSERT_FALSE(doc.Parse(line.c_str()).HasParseError()) << line;
    const auto block = blocks.find(doc["frame"].GetString());
    if (block == blocks.end()) continue;
    SCOPED_TRACE(block->first);
    seen.insert(block->first);
    ASSERT_EQ(doc["detections"].Size(), 1u);
    const auto& box = doc["detections"][0]["box"];
    const cv::Rect found(box["x"].GetInt(), box["y"].GetInt(), box["width"].GetInt(),
                         box["height"].GetInt());
    const cv::Point centre(block->second.x + 48, block->second.y + 16);
    EXPECT_TRUE(found.contains(centre)) << found;
  }
  EXPECT_EQ(seen.size(), blocks.size() + 2);  // the video's frames twice
}

// On a terminal a progress line for the folder and the video appears on standard error; the
// JSON lines on standard output stay as they are.
TEST_F(HostRun, ProgressLineOnATerminal) {
  if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script program";
  const std::string command =
      "cd " + quoted(root_.string()) + " && script -qec " +
      quoted(quoted(QZ_HOST_PROGRAM) + " --data data photos clip.avi > out.txt") +
      " /dev/null > tty.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string tty = readAll(root_ / "tty.txt");
  EXPECT_NE(tty.find("photos: 2/2 frames"), std::string::npos) << tty;
  EXPECT_NE(tty.find("clip.avi: 6/6 frames"), std::string::npos) << tty;
  EXPECT_EQ(tty.find('{'), std::string::npos) << tty;
  std::istringstream out(readAll(root_ / "out.txt"));
  size_t lines = 0;
  for (std::string line; std::getline(out, line);) lines += line.rfind("{\"frame\":", 0) == 0;
  EXPECT_EQ(lines, 8u);
}

// With standard output on the same terminal, each JSON line stands on a line of its own: the
// progress line is cleared before it (or ended, before another folder's or video's line), and is
// drawn again after it.
TEST_F(HostRun, ProgressLineAndJsonLinesShareATerminal) {
  if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script program";
  const std::string command =
      "cd " + quoted(root_.string()) + " && script -qec " +
      quoted(quoted(QZ_HOST_PROGRAM) + " --data data photos bad.jpg clip.avi") +
      " /dev/null > tty.txt";
  std::system(command.c_str());  // bad.jpg fails the run
  const std::string tty = readAll(root_ / "tty.txt");
  size_t lines = 0;
  for (size_t at = tty.find("{\"frame\":"); at != std::string::npos;
       at = tty.find("{\"frame\":", at + 1)) {
    ++lines;
    const bool ownLine =
        at == 0 || tty[at - 1] == '\n' || (at >= 4 && tty.compare(at - 4, 4, "\r\033[K") == 0);
    EXPECT_TRUE(ownLine) << tty.substr(at < 40 ? 0 : at - 40, 60);
  }
  EXPECT_EQ(lines, 9u) << tty;
  // The folder's line is ended before the next input's; it shows a rate once the folder has taken
  // long enough to measure one (a slow or busy machine).
  EXPECT_TRUE(std::regex_search(tty, std::regex("photos: 2/2 frames(, [0-9.]+ fps)?\r\n"))) << tty;
  EXPECT_NE(tty.find("clip.avi: 6/6 frames"), std::string::npos) << tty;
}

// Every annotated picture is kept, below the input's path: inputs of one base name in different
// folders, the same file given twice, absolute paths and paths through "..". A picture the
// engine would refuse (wider than 5,760 pixels) fails its line and is not written.
TEST_F(HostRun, AnnotatedPicturesAreWritten) {
  const fs::path out = root_ / "annotated";
  fs::remove_all(out);
  fs::create_directories(root_ / "twin");
  fs::copy_file(root_ / "photos" / "b.png", root_ / "twin" / "b.png",
                fs::copy_options::overwrite_existing);
  cv::imwrite((root_ / "wide.png").string(), cv::Mat(8, 5761, CV_8UC1, cv::Scalar(40)));
  const std::string up = "../" + root_.filename().string() + "/photos/a.jpg";
  const HostOutput run = runHost(
      root_, {"--data", "data", "--annotate", "annotated", "photos/a.jpg", "--recursive", "photos",
              "twin/b.png", (root_ / "photos" / "b.png").string(), up, "wide.png", "clip.avi"});
  EXPECT_EQ(run.exitStatus, 1);
  bool refused = false;
  for (const rapidjson::Document& doc : parsedLines(run.lines)) {
    if (std::string(doc["frame"].GetString()) != "wide.png") continue;
    refused = doc.HasMember("error") && !doc.HasMember("status") &&
              std::string(doc["error"].GetString()).find("5761 x 8 pixels") != std::string::npos;
  }
  EXPECT_TRUE(refused) << "the wide picture's line";
  // Every image; video frames only with a plate, and this engine reads none.
  const std::string expected[] = {"photos/a.jpg",
                                  "photos/a-2.jpg",
                                  "photos/b.png.jpg",
                                  "photos/sub/c.bmp.jpg",
                                  "twin/b.png.jpg",
                                  (root_.relative_path() / "photos" / "b.png.jpg").string(),
                                  "__/" + root_.filename().string() + "/photos/a.jpg"};
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    const cv::Mat picture = cv::imread((out / name).string());
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture.cols, qzhosttest::kWidth);
    EXPECT_EQ(picture.rows, qzhosttest::kHeight);
  }
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) files += entry.is_regular_file();
  EXPECT_EQ(files, std::size(expected));
}

// A video's lines carry the stamps of its own clock from --start (10 frames per second), given
// as local times; the same video again starts where the first one ended, never going back.
TEST_F(HostRun, VideoTimesFollowTheStart) {
  setenv("TZ", "Asia/Kolkata", 1);  // a zone whose offset is no whole hour
  const HostOutput run = runHost(
      root_, {"--data", "data", "--start", "2024-05-01 23:59:59.800", "clip.avi", "clip.avi"});
  unsetenv("TZ");
  ASSERT_EQ(run.exitStatus, 0);
  const char* const expected[] = {
      "2024-05-01T23:59:59.800", "2024-05-01T23:59:59.900", "2024-05-02T00:00:00.000",
      "2024-05-02T00:00:00.100", "2024-05-02T00:00:00.200", "2024-05-02T00:00:00.300",
      "2024-05-02T00:00:00.300", "2024-05-02T00:00:00.400", "2024-05-02T00:00:00.500",
      "2024-05-02T00:00:00.600", "2024-05-02T00:00:00.700", "2024-05-02T00:00:00.800"};
  ASSERT_EQ(run.lines.size(), std::size(expected));
  const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
  for (size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(run.lines[i]);
    ASSERT_TRUE(docs[i].HasMember("time"));
    EXPECT_STREQ(docs[i]["time"].GetString(), expected[i]);
  }
}

// --start also stamps images and raw frames, --interval milliseconds apart from it.
TEST_F(HostRun, StartStampsImagesAndRawFramesToo) {
  setenv("TZ", "UTC", 1);
  const HostOutput images = runHost(
      root_, {"--data", "data", "--start", "2024-05-01 08:00:00", "photos/a.jpg", "photos/b.png"});
  const HostOutput raw = runHost(root_, {"--data", "data", "--start", "2024-05-01 08:00:00",
                                         "--interval", "100", "--raw", "384x288", "two.raw"});
  unsetenv("TZ");
  const struct {
    const HostOutput& run;
    std::vector<std::string> times;
  } rows[] = {
      {images, {"2024-05-01T08:00:00.000", "2024-05-01T08:00:00.040"}},
      {raw, {"2024-05-01T08:00:00.000", "2024-05-01T08:00:00.100"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.run.exitStatus, 0);
    const std::vector<rapidjson::Document> docs = parsedLines(row.run.lines);
    ASSERT_EQ(docs.size(), row.times.size());
    for (size_t i = 0; i < docs.size(); ++i) {
      EXPECT_STREQ(docs[i]["time"].GetString(), row.times[i].c_str()) << row.run.lines[i];
    }
  }
}

// The sample read as a stream of stills 40 ms apart (--mode 1): each plate's record holds the
// times the tracker saw it, the last one the frame's own, the first one an earlier frame's once
// the plate has been followed.
TEST_F(HostRun, PlateTimesComeFromTheTrackedRecords) {
  const fs::path sample = root_ / "sample";
  ASSERT_EQ(std::system((quoted(QZ_SAMPLE_MAKER) + " " + quoted(sample.string())).c_str()), 0);
  const HostOutput run = runHost(root_, {"--data", "sample/data", "--mode", "1", "--start",
                                         "2024-05-01 08:00:00", "sample/frames"});
  ASSERT_EQ(run.exitStatus, 0);
  ASSERT_EQ(run.lines.size(), 4u);
  const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
  bool followed = false;
  for (size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(run.lines[i]);
    const std::string time = "2024-05-01T08:00:00." + std::to_string(1000 + 40 * i).substr(1);
    EXPECT_EQ(docs[i]["time"].GetString(), time);
    for (const auto& plate : docs[i]["plates"].GetArray()) {
      EXPECT_EQ(plate["lastTime"].GetString(), time);
      // ISO 8601 texts of one length compare as their times do.
      EXPECT_LE(std::string("2024-05-01T08:00:00.000"), plate["firstTime"].GetString());
      EXPECT_LE(std::string(plate["firstTime"].GetString()), time);
      followed = followed || std::string(plate["firstTime"].GetString()) < time;
    }
  }
  EXPECT_TRUE(followed) << "no plate was followed over frames";
}

// --version and --help wherever they stand, whatever else the line holds.
TEST_F(HostRun, VersionAndHelp) {
  const std::vector<std::string> versions[] = {{"--version"},
                                               {"photos/a.jpg", "--raw", "384x288", "--version"}};
  for (const std::vector<std::string>& args : versions) {
    const HostOutput run = runHost(root_, args);
    EXPECT_EQ(run.exitStatus, 0) << args.size();
    EXPECT_EQ(run.lines, std::vector<std::string>{"LPR_v2026.06.11"}) << args.size();
  }
  const std::vector<std::string> helps[] = {{"--help"}, {"--data", "data", "clip.avi", "-h"}};
  for (const std::vector<std::string>& args : helps) {
    const HostOutput run = runHost(root_, args);
    EXPECT_EQ(run.exitStatus, 0) << args.back();
    std::string help;
    for (const std::string& line : run.lines) help += line + "\n";
    EXPECT_EQ(help, qzhost::kUsage);
  }
  const std::string help = qzhost::kUsage;
  for (const char* status : {"exit status: 0", "; 1 ", "2 a usage error", "--version"}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
  // What a first run needs: the profile's default and who needs another, and raw input's mode.
  for (const char* text :
       {"P defaults to 0, which only country 0 accepts", "raw input as a stream (mode 1",
        "--profile without --country is a usage error", "(0 to 3,600,000, default 40)",
        "(1 to 1,000,000,", "'--' ends the options", "sub-folders, linked ones too",
        "is never written over", "'T'\n                              may stand for the blank",
        "a pipe or FIFO holding one image",
        "the\n                              --annotate folder is "
        "skipped wherever it is met",
        "DIR is never read as\n                              input"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

// A data directory the engine cannot be created from: the message on standard error names what
// is wrong with it, and no line is printed.
TEST_F(HostRun, CreationFailuresNameTheirCause) {
  qzhosttest::writeBytes(root_ / "badconfig" / "engine.config", "Country: GEN");
  fs::create_directories(root_ / "noweights");
  fs::copy_file(root_ / "data" / "net0_0.qzd", root_ / "noweights" / "net0_0.qzd",
                fs::copy_options::overwrite_existing);
  const struct {
    std::vector<std::string> args;
    const char* named;
  } rows[] = {
      {{"--data", "badconfig"},
       "status -2: invalid argument; badconfig/engine.config is not JSON ("},
      {{"--data", "noweights"}, "status -14: the glyph classifier weights net0_0.qzr are missing"},
      {{"--data", "data", "--country", "2"},
       "status -2: invalid argument; country 2's rules do not accept profile 0 (they accept "
       "--profile 6 or 9)"},
      {{"--data", "data", "--country", "3", "--profile", "0"},
       "country 3's rules do not accept profile 0 (they accept --profile 6, 7 or 9)"},
      {{"--data", "data", "--country", "53", "--profile", "6"},
       "country 53's rules do not accept profile 6 (nor any other: no engine can be created for "
       "this country)"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back("photos/a.jpg");
    const HostOutput run = runHost(root_, args);
    SCOPED_TRACE(row.named);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_NE(run.errors.find(row.named), std::string::npos) << run.errors;
  }
}

// scripts/run.sh in a copy of the tree whose package installer, CMake and sample maker print on
// standard output (stand-ins on PATH and in scripts/), with the real host program: its standard
// output must hold the host's JSON lines only, and the others' output must reach standard error.
TEST_F(HostRun, RunScriptKeepsStandardOutputToJsonLines) {
  const fs::path tree = root_ / "tree";
  fs::remove_all(tree);
  fs::create_directories(tree / "scripts");
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "build" / "tools");
  fs::create_directories(tree / "build" / "tests" / "sample");
  fs::copy_file(QZ_RUN_SCRIPT, tree / "scripts" / "run.sh");
  const auto script = [&](const fs::path& path, const std::string& body) {
    qzhosttest::writeBytes(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  };
  script(tree / "scripts" / "deps.sh", "echo 'Reading package lists... Done'\n");
  script(tree / "bin" / "cmake", "echo \"-- cmake $*\"\n");
  script(tree / "build" / "tests" / "sample" / "qzlpr_make_sample",
         "echo 'writing the sample'\nexec " + quoted(QZ_SAMPLE_MAKER) + " \"$@\"\n");
  fs::create_symlink(QZ_HOST_PROGRAM, tree / "build" / "tools" / "qzlpr_host");

  struct Row {
    const char* name;
    std::string args;
    size_t lines;
  } rows[] = {
      {"with arguments", "--data data photos/a.jpg missing.png", 2},
      {"the sample", "", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string command = "cd " + quoted(root_.string()) +
                                " && PATH=" + quoted((tree / "bin").string()) + ":\"$PATH\" " +
                                quoted((tree / "scripts" / "run.sh").string()) + " " + row.args +
                                " > out.txt 2> err.txt";
    std::system(command.c_str());
    std::istringstream out(readAll(root_ / "out.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), row.lines);
    for (const rapidjson::Document& doc : parsedLines(lines)) EXPECT_TRUE(doc.HasMember("frame"));
    const std::string errors = readAll(root_ / "err.txt");
    EXPECT_NE(errors.find("Reading package lists"), std::string::npos) << errors;
    EXPECT_NE(errors.find("-- cmake --build build"), std::string::npos) << errors;
  }
  EXPECT_NE(readAll(root_ / "err.txt").find("writing the sample"), std::string::npos);
}

// A file that no decoder reads gets the same message whether it is named or found in a folder.
TEST_F(HostRun, NotAPictureGetsOneMessageNamedOrInAFolder) {
  const HostOutput named = runHost(root_, {"--data", "data", "junk/random.jpg", "junk/text.png"});
  const HostOutput folder = runHost(root_, {"--data", "data", "junk"});
  EXPECT_EQ(named.exitStatus, 1);
  EXPECT_EQ(folder.exitStatus, 1);
  const std::vector<rapidjson::Document> one = parsedLines(named.lines);
  const std::vector<rapidjson::Document> other = parsedLines(folder.lines);
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(other.size(), 2u);
  for (size_t i = 0; i < one.size(); ++i) {
    SCOPED_TRACE(named.lines[i]);
    EXPECT_STREQ(one[i]["frame"].GetString(), other[i]["frame"].GetString());
    EXPECT_STREQ(one[i]["error"].GetString(), "cannot be read as an image");
    EXPECT_STREQ(other[i]["error"].GetString(), "cannot be read as an image");
  }
}

// A folder, or a sub-folder read with --recursive, that cannot be read gets a line with the
// reason, and the run fails. As root, the host runs without the capabilities that pass over the
// folders' modes.
TEST_F(HostRun, UnreadableFoldersFailWithTheirReason) {
  std::string wrapper;
  if (!fileModesBind(wrapper)) {
    GTEST_SKIP() << "root, and setpriv cannot drop the capabilities that pass over file modes";
  }
  const fs::path partly = root_ / "partly", locked = root_ / "locked";
  fs::create_directories(partly / "locked");
  fs::create_directories(locked);
  for (const fs::path& to : {partly / "a.jpg", partly / "locked" / "b.jpg", locked / "c.jpg"}) {
    fs::copy_file(root_ / "photos" / "a.jpg", to, fs::copy_options::overwrite_existing);
  }
  fs::permissions(partly / "locked", fs::perms::none);
  fs::permissions(locked, fs::perms::none);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    std::vector<std::pair<std::string, std::string>> lines;  // frame and error ("" for none)
  } rows[] = {
      {"a folder", {"locked"}, 1, {{"locked", "the folder cannot be read: Permission denied"}}},
      {"a sub-folder, recursive",
       {"--recursive", "partly"},
       1,
       {{"partly/a.jpg", ""}, {"partly/locked", "the folder cannot be read: Permission denied"}}},
      {"a sub-folder, not read", {"partly"}, 0, {{"partly/a.jpg", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{"--data", "data"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostOutput run = runHost(root_, args, "/dev/null", "out.txt", wrapper);
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.errors;
    const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
    ASSERT_EQ(docs.size(), row.lines.size());
    for (size_t i = 0; i < docs.size(); ++i) {
      EXPECT_STREQ(docs[i]["frame"].GetString(), row.lines[i].first.c_str());
      EXPECT_EQ(docs[i].HasMember("error") ? docs[i]["error"].GetString() : "",
                row.lines[i].second);
    }
  }
  fs::permissions(partly / "locked", fs::perms::owner_all);
  fs::permissions(locked, fs::perms::owner_all);
}

// Each file of a folder is read on its own: one that OpenCV refuses by throwing (a header above
// its pixel limit), a dangling link, a link to itself and a file without read permission each get
// a line with the reason, and the files and sub-folders after them are still read.
TEST_F(HostRun, EveryFileOfAFolderGetsItsLine) {
  const fs::path mixed = root_ / "mixed";
  fs::remove_all(mixed);
  // A Sun raster header of 100000 x 100000 pixels of 8 bits (a format whose size the host does
  // not read): magic, width, height, depth, length, type, colour map type and length.
  std::string raster;
  for (const uint32_t word : {0x59A66A95u, 100000u, 100000u, 8u, 0u, 1u, 0u, 0u}) {
    for (int shift = 24; shift >= 0; shift -= 8) raster += static_cast<char>(word >> shift & 0xFF);
  }
  qzhosttest::writeBytes(mixed / "a.ras", raster);
  fs::copy_file(root_ / "photos" / "a.jpg", mixed / "b.jpg");
  fs::create_symlink("nowhere.jpg", mixed / "c.jpg");
  fs::create_symlink("d.jpg", mixed / "d.jpg");
  fs::copy_file(root_ / "photos" / "a.jpg", mixed / "e.jpg");
  fs::permissions(mixed / "e.jpg", fs::perms::none);
  fs::create_directories(mixed / "sub");
  fs::copy_file(root_ / "photos" / "b.png", mixed / "sub" / "f.png");
  std::string wrapper;
  const bool modesBind = fileModesBind(wrapper);
  if (!modesBind) fs::remove(mixed / "e.jpg");  // root reads it all the same

  // Frame and the error it must carry ("" for none), in output order.
  std::vector<std::pair<std::string, std::string>> lines = {
      {"mixed/a.ras", "cannot be read as an image: pixels <= CV_IO_MAX_IMAGE_PIXELS"},
      {"mixed/b.jpg", ""},
      {"mixed/c.jpg", "a link to a missing file (No such file or directory)"},
      {"mixed/d.jpg", "cannot be read: Too many levels of symbolic links"},
      {"mixed/e.jpg", "cannot be opened: Permission denied"},
  };
  if (!modesBind) lines.pop_back();
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive" : "flat");
    std::vector<std::string> args{"--data", "data", "mixed"};
    std::vector<std::pair<std::string, std::string>> expected = lines;
    if (recursive) {
      args.insert(args.begin(), "--recursive");
      expected.push_back({"mixed/sub/f.png", ""});
    }
    const HostOutput run = runHost(root_, args, "/dev/null", "out.txt", wrapper);
    EXPECT_EQ(run.exitStatus, 1);
    const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
    ASSERT_EQ(docs.size(), expected.size()) << run.errors;
    for (size_t i = 0; i < docs.size(); ++i) {
      EXPECT_STREQ(docs[i]["frame"].GetString(), expected[i].first.c_str());
      EXPECT_EQ(docs[i].HasMember("error") ? docs[i]["error"].GetString() : "", expected[i].second);
    }
  }
  fs::remove_all(mixed);
}

// A video that stops before the end its AVI header states gets an error line naming the frame
// where reading stopped, and the run fails; the whole video passes.
TEST_F(HostRun, TruncatedVideoFails) {
  ASSERT_TRUE(qzhosttest::writeVideo(root_, 12, "twelve.avi"));
  const std::string whole = readAll(root_ / "twelve.avi");
  qzhosttest::writeBytes(root_ / "cut.avi", whole.substr(0, whole.size() / 2));
  const struct {
    std::vector<std::string> args;
    int every;
    bool cut;
  } rows[] = {
      {{"twelve.avi"}, 1, false},
      {{"cut.avi"}, 1, true},
      {{"--every", "4", "cut.avi"}, 4, true},  // stops while a skipped frame is read
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.back() + " every " + std::to_string(row.every));
    std::vector<std::string> args{"--data", "data"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostOutput run = runHost(root_, args);
    const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
    ASSERT_FALSE(docs.empty());
    EXPECT_EQ(run.exitStatus, row.cut ? 1 : 0);
    if (!row.cut) {
      EXPECT_EQ(docs.size(), 12u);
      for (const rapidjson::Document& doc : docs) EXPECT_FALSE(doc.HasMember("error"));
      continue;
    }
    // Frames 0, every, 2 * every, ... until the one where reading stopped.
    const rapidjson::Document& last = docs.back();
    ASSERT_TRUE(last.HasMember("error")) << run.lines.back();
    const std::string name = last["frame"].GetString();
    ASSERT_EQ(name.rfind("cut.avi#", 0), 0u) << name;
    const int stopped = std::stoi(name.substr(8));
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, 12);
    EXPECT_EQ(docs.size(), 1 + static_cast<size_t>((stopped + row.every - 1) / row.every));
    EXPECT_EQ(
        std::string(last["error"].GetString()),
        "reading stopped at frame " + std::to_string(stopped) + ": the file states 12 frames");
  }
}

// Each message names what failed and why, and no folder the user did not name: the profile probe
// prints no model file's line and needs no temporary folder.
TEST_F(HostRun, MessagesNameWhatFailed) {
  qzhosttest::writeBytes(root_ / "badweights" / "net0_0.qzr", "not glyph weights");
  fs::copy_file(root_ / "data" / "net0_0.qzd", root_ / "badweights" / "net0_0.qzd",
                fs::copy_options::overwrite_existing);
  fs::create_directories(root_ / "noglyphs");
  fs::copy_file(root_ / "data" / "net0_0.qzd", root_ / "noglyphs" / "net0_0.qzd",
                fs::copy_options::overwrite_existing);
  for (const char* dir : {"listconfig", "bigconfig"}) {
    fs::create_directories(root_ / dir);
    fs::copy(root_ / "data", root_ / dir, fs::copy_options::overwrite_existing);
  }
  qzhosttest::writeBytes(root_ / "listconfig" / "engine.config", "[]");
  qzhosttest::writeBytes(root_ / "bigconfig" / "engine.config",
                         "{}" + std::string((size_t{1} << 20) + 1, ' '));
  const std::string longPath(5000, 'd');
  // Named on the command line: a link to itself, and a file without an image extension that the
  // host may not read.
  fs::remove(root_ / "self.jpg");
  fs::create_symlink("self.jpg", root_ / "self.jpg");
  fs::copy_file(root_ / "clip.avi", root_ / "locked.avi", fs::copy_options::overwrite_existing);
  fs::permissions(root_ / "locked.avi", fs::perms::none);
  std::string modesBound;
  const bool modesBind = fileModesBind(modesBound);
  struct Row {
    const char* name;
    std::string wrapper;
    std::vector<std::string> args;  // the input "photos" follows unless the last is one
    std::string errors;             // what standard error must hold
    std::string line;               // what the first line's error must be ("": no line)
  };
  std::vector<Row> rows = {
      {"a country without models",
       "",
       {"--data", "data", "--country", "3"},
       "qzlpr_host: the engine could not be created (status -2: invalid argument; country 3's "
       "rules do not accept profile 0 (they accept --profile 6, 7 or 9))\n",
       ""},
      {"an unusable TMPDIR",
       "TMPDIR=/nonexistent/tmp ",
       {"--data", "data", "--country", "0", "--profile", "6"},
       "qzlpr_host: the engine could not be created (status -2: invalid argument; country 0's "
       "rules do not accept profile 6 (they accept --profile 0))\n",
       ""},
      {"a data path too long",
       "",
       {"--data", longPath},
       "; --data '" + longPath + "' is 5000 characters long, more than the 4094 the engine takes",
       ""},
      {"no glyph weights",
       "",
       {"--data", "noglyphs"},
       "Model file 'noglyphs/net0_0.qzr' not found.\n",
       ""},
      {"malformed glyph weights",
       "",
       {"--data", "badweights"},
       "Model file 'badweights/net0_0.qzr' is not in the glyph weight format.\n",
       ""},
      {"an engine.config that is a JSON array",
       "",
       {"--data", "listconfig"},
       "; listconfig/engine.config is JSON but not an object)",
       ""},
      {"an engine.config above 1 MiB",
       "",
       {"--data", "bigconfig"},
       "; bigconfig/engine.config is larger than 1 MiB (",
       ""},
      {"raw frames from a folder",
       "",
       {"--data", "data", "--raw", "384x288"},
       "",
       "is a folder: --raw reads files of raw frames"},
      {"a named link to itself",
       "",
       {"--data", "data", "self.jpg"},
       "",
       "cannot be read: Too many levels of symbolic links"},
  };
  if (modesBind) {
    rows.push_back({"a named file without read permission",
                    modesBound,
                    {"--data", "data", "locked.avi"},
                    "",
                    "cannot be opened: Permission denied"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    if (args.back() != "self.jpg" && args.back() != "locked.avi") args.push_back("photos");
    const HostOutput run = runHost(root_, args, "/dev/null", "out.txt", row.wrapper);
    EXPECT_EQ(run.exitStatus, 1);
    if (row.errors.empty()) {
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_NE(run.errors.find(row.errors), std::string::npos) << run.errors;
    }
    if (row.name == std::string("a country without models")) {
      EXPECT_EQ(run.errors, row.errors);  // nothing of the probe's own engines
    }
    if (row.line.empty()) {
      EXPECT_TRUE(run.lines.empty());
      continue;
    }
    const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["frame"].GetString(), args.back());
    EXPECT_EQ(docs[0]["error"].GetString(), row.line);
  }
  fs::remove(root_ / "self.jpg");
  fs::remove(root_ / "locked.avi");
}

// Standard output that cannot be written (a full device, a reader that has gone) fails the run
// with a message on standard error, whatever the host prints.
TEST_F(HostRun, OutputThatCannotBeWrittenFailsTheRun) {
  const std::vector<std::string> rows[] = {
      {"--data", "data", "photos/a.jpg", "photos/b.png"}, {"--version"}, {}};
  for (const std::vector<std::string>& args : rows) {
    const HostOutput run = runHost(root_, args, "/dev/null", "/dev/full");
    EXPECT_EQ(run.exitStatus, 1) << args.size();
    EXPECT_EQ(run.errors,
              "qzlpr_host: standard output cannot be written (No space left on device)\n");
  }
  // The reader leaves at once; the host's lines come later.
  const std::string command = "cd " + quoted(root_.string()) + " && { " + quoted(QZ_HOST_PROGRAM) +
                              " --data data photos 2> err.txt; echo $? > status.txt; } | true";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readAll(root_ / "status.txt"), "1\n");
  EXPECT_EQ(readAll(root_ / "err.txt"),
            "qzlpr_host: standard output cannot be written (Broken pipe)\n");
}

// The README's example line is what the host prints for the sample's first frame with the start
// the README names: every part of it that the README shows, in its order.
TEST_F(HostRun, ReadmeExampleLineIsWhatTheSamplePrints) {
  std::ifstream readme(QZ_README_PATH);
  std::string command, example;
  for (std::string line; std::getline(readme, line);) {
    const size_t at = line.find("build/tools/qzlpr_host --data build/sample/data");
    if (at != std::string::npos && command.empty()) {
      command = line.substr(at, line.find('`', at) - at);
    }
    if (line.rfind("    {\"frame\":", 0) == 0 && example.empty()) example = line.substr(4);
  }
  ASSERT_FALSE(command.empty()) << "no host command for the sample in the README";
  ASSERT_FALSE(example.empty()) << "no example line in the README";
  ASSERT_TRUE(qzhosttest::writeSample(root_ / "build" / "sample"));
  const std::string run = "cd " + quoted(root_.string()) + " && " + quoted(QZ_HOST_PROGRAM) +
                          command.substr(command.find(' ')) + " > out.txt 2> err.txt";
  ASSERT_EQ(std::system(run.c_str()), 0) << command;
  std::istringstream out(readAll(root_ / "out.txt"));
  std::string first;
  ASSERT_TRUE(std::getline(out, first));
  size_t from = 0;
  for (size_t start = 0; start <= example.size();) {
    size_t end = example.find("...", start);
    if (end == std::string::npos) end = example.size();
    const std::string part = example.substr(start, end - start);
    const size_t found = first.find(part, from);
    ASSERT_NE(found, std::string::npos) << "\"" << part << "\" in\n" << first;
    from = found + part.size();
    start = end + 3;
  }
}

// A folder gives the files whose extension the README lists, in any case, and not videos or
// other files.
TEST(HostReadme, FolderImageExtensionsAreTheReadmes) {
  std::ifstream in(QZ_README_PATH);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text) c = c == '\n' ? ' ' : c;
  const size_t from = text.find("whose extension names an image format:");
  const size_t to = text.find("(in any case)", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string list = text.substr(from, to - from);
  const std::regex extension("`(\\.[a-z0-9]+)`");
  size_t count = 0;
  for (std::sregex_iterator it(list.begin(), list.end(), extension), end; it != end; ++it) {
    std::string upper = (*it)[1];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(qzhost::hasImageExtension("a/b" + (*it)[1].str())) << (*it)[1];
    EXPECT_TRUE(qzhost::hasImageExtension("a/b" + upper)) << upper;
    ++count;
  }
  EXPECT_EQ(count, 21u);
  for (const char* other : {"clip.avi", "clip.mp4", "notes.txt", "anim.gif", "frames.raw", "jpg"}) {
    EXPECT_FALSE(qzhost::hasImageExtension(other)) << other;
  }
}

}  // namespace
