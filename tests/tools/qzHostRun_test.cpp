// The host program run as a user runs it: on JPEG, PNG and BMP files, a folder, an MJPG video,
// unreadable files and raw frames on standard input. Every output line must be valid JSON with
// its members, failures must be reported in their lines and in the exit status, nothing may reach
// standard error when it is not a terminal, and annotated pictures must be written.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qzHostFixtures.h"

namespace {

namespace fs = std::filesystem;

struct HostOutput {
  int exitStatus = -1;
  std::vector<std::string> lines;
  std::string errors;
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the host in root with args, standard input from stdinFile (or /dev/null).
HostOutput runHost(const fs::path& root, const std::vector<std::string>& args,
                   const std::string& stdinFile = "/dev/null") {
  std::string command = "cd " + quoted(root.string()) + " && " + quoted(QZ_HOST_PROGRAM);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " < " + quoted(stdinFile) + " > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  HostOutput run;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream out(readAll(root / "out.txt"));
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  run.errors = readAll(root / "err.txt");
  return run;
}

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
      {"raw frames cut short",
       {"--raw", "384x288", "-"},
       "twoandahalf.raw",
       1,
       {{"stdin#0", false}, {"stdin#1", false}, {"stdin#2", true}}},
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

TEST_F(HostRun, AnnotatedPicturesAreWritten) {
  const fs::path out = root_ / "annotated";
  fs::remove_all(out);
  const HostOutput run = runHost(root_, {"--data", "data", "--annotate", "annotated",
                                         "photos/a.jpg", "--recursive", "photos", "clip.avi"});
  ASSERT_EQ(run.exitStatus, 0);
  // Every image; video frames only with a plate, and this engine reads none.
  const char* const expected[] = {"a.jpg", "photos/a.jpg", "photos/b.png.jpg",
                                  "photos/sub/c.bmp.jpg"};
  for (const char* name : expected) {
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

}  // namespace
