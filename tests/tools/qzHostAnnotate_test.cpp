// --annotate in folders where a file could be lost or a broken picture left: links planted in the
// annotate folder, a write that fails midway, standard input's file, a sticky folder holding
// another user's entry, and the annotate folder inside the input tree, which is never read.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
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

// The entries of folder and below it, as paths relative to it, sorted.
std::vector<std::string> entriesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class HostAnnotate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = qzhosttest::freshFolder("host_annotate_" + std::to_string(getpid()));
    // The sample's frames give plates (written even as frames of a stream) and make annotated
    // pictures of some 40 KB.
    ASSERT_TRUE(qzhosttest::writeSuiteFolder(root_));
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static fs::path root_;
};
fs::path HostAnnotate::root_;

// Links another user could have planted in the annotate folder are replaced, never written
// through: a link at the picture's name (to a file, or to a name not yet taken) is replaced by the
// picture, the file it pointed at is unchanged and nothing is made at the other name; a link in
// the place of a folder below the annotate folder is not followed, and the line says so.
TEST_F(HostAnnotate, PlantedLinksAreReplacedNeverFollowed) {
  const fs::path victim = root_ / "victim.txt", victims = root_ / "victims";
  const struct {
    const char* name;
    std::string plant;  // the link's path below the annotate folder
    fs::path target;    // where it points
    const char* error;  // a part of the line's error ("": the picture is written)
  } rows[] = {
      {"a link to a file at the picture's name", "photos/a.jpg", victim, ""},
      {"a link to a missing file at the picture's name", "photos/a.jpg", root_ / "notyet.jpg", ""},
      {"a link in the place of a folder", "photos", victims,
       "cannot write the annotated image planted/photos/a.jpg: its folder planted/photos is a "
       "link, which is not followed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path planted = root_ / "planted";
    fs::remove_all(planted);
    fs::remove_all(victims);
    fs::create_directories(victims);
    qzhosttest::writeBytes(victim, "the user's own file\n");
    fs::create_directories((planted / row.plant).parent_path());
    fs::create_symlink(row.target, planted / row.plant);
    const HostOutput run =
        runHost(root_, {"--data", "data", "--annotate", "planted", "photos/a.jpg"});
    const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
    ASSERT_EQ(docs.size(), 1u) << run.errors;
    EXPECT_EQ(readAll(victim), "the user's own file\n");
    EXPECT_FALSE(fs::exists(root_ / "notyet.jpg"));
    EXPECT_TRUE(entriesBelow(victims).empty());
    if (row.error[0] != '\0') {
      EXPECT_EQ(run.exitStatus, 1);
      ASSERT_TRUE(docs[0].HasMember("error"));
      EXPECT_TRUE(contains(docs[0]["error"].GetString(), row.error))
          << docs[0]["error"].GetString();
      continue;
    }
    EXPECT_EQ(run.exitStatus, 0) << run.lines[0];
    EXPECT_FALSE(fs::is_symlink(planted / "photos" / "a.jpg"));
    EXPECT_EQ(cv::imread((planted / "photos" / "a.jpg").string()).cols, qzhosttest::kWidth);
    EXPECT_EQ(entriesBelow(planted), (std::vector<std::string>{"photos", "photos/a.jpg"}));
  }
  fs::remove_all(root_ / "planted");
}

// A write that fails midway (past a file-size limit of 8 KiB, a fifth of the picture) leaves
// nothing under the picture's name nor any temporary file; the line gives the system's reason.
TEST_F(HostAnnotate, AWriteThatFailsLeavesNoFile) {
  const fs::path out = root_ / "limited";
  fs::remove_all(out);
  const HostOutput run =
      runHost(root_, {"--data", "sample/data", "--annotate", "limited", "sample/frames/frame0.pgm"},
              "/dev/null", "out.txt", "ulimit -f 16; ");
  EXPECT_EQ(run.exitStatus, 1);
  const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
  ASSERT_EQ(docs.size(), 1u) << run.errors;
  ASSERT_TRUE(docs[0].HasMember("error"));
  EXPECT_STREQ(docs[0]["error"].GetString(),
               "cannot write the annotated image limited/sample/frames/frame0.pgm.jpg (File too "
               "large)");
  EXPECT_EQ(entriesBelow(out), (std::vector<std::string>{"sample", "sample/frames"}));
}

// The file behind standard input is read by the run: raw frames from it are not annotated over
// it, even when their picture's name is the file's.
TEST_F(HostAnnotate, StandardInputsFileIsNeverWritten) {
  const fs::path dir = root_ / "rawstdin";
  fs::remove_all(dir);
  const cv::Mat grey =
      cv::imread((root_ / "sample" / "frames" / "frame0.pgm").string(), cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(grey.size(), cv::Size(384, 288));
  const std::string frame(reinterpret_cast<const char*>(grey.data), grey.total());
  qzhosttest::writeBytes(dir / "stdin_000000.jpg", frame);
  // Mode 0 reports the frame's plate at once: its picture is to be written.
  const HostOutput run = runHost(
      root_,
      {"--data", "sample/data", "--raw", "384x288", "--mode", "0", "--annotate", "rawstdin", "-"},
      (dir / "stdin_000000.jpg").string());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(readAll(dir / "stdin_000000.jpg"), frame);
  const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
  ASSERT_EQ(docs.size(), 1u) << run.errors;
  ASSERT_TRUE(docs[0].HasMember("error")) << run.lines[0];
  EXPECT_STREQ(docs[0]["error"].GetString(),
               "the annotated image rawstdin/stdin_000000.jpg is not written: it would replace "
               "standard input, which the run reads");
}

// In a sticky folder another user's entry may not be replaced: the line says so, nothing is left
// behind, and the run fails. As root, the host runs without the capabilities that pass over
// file modes and owners, in a folder and with an entry of user nobody.
TEST_F(HostAnnotate, AnEntryThatMayNotBeReplacedFailsItsLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the folder to another user";
  const std::string wrapper = "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner -- ";
  if (std::system((wrapper + "true 2> /dev/null").c_str()) != 0) {
    GTEST_SKIP() << "setpriv cannot drop the capabilities";
  }
  const fs::path sticky = root_ / "sticky";
  fs::remove_all(sticky);
  fs::create_directories(sticky / "photos");
  qzhosttest::writeBytes(sticky / "photos" / "a.jpg", "another user's file\n");
  const uid_t nobody = 65534;
  ASSERT_EQ(::chown((sticky / "photos").c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chown((sticky / "photos" / "a.jpg").c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod((sticky / "photos").c_str(), 01777), 0);
  const HostOutput run = runHost(root_, {"--data", "data", "--annotate", "sticky", "photos/a.jpg"},
                                 "/dev/null", "out.txt", wrapper);
  EXPECT_EQ(run.exitStatus, 1);
  const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
  ASSERT_EQ(docs.size(), 1u) << run.errors;
  ASSERT_TRUE(docs[0].HasMember("error"));
  EXPECT_STREQ(docs[0]["error"].GetString(),
               "cannot write the annotated image sticky/photos/a.jpg: the entry of that name in "
               "its folder may not be replaced by this user (a sticky folder, and the entry is "
               "another user's) (Operation not permitted)");
  EXPECT_EQ(readAll(sticky / "photos" / "a.jpg"), "another user's file\n");
  EXPECT_EQ(entriesBelow(sticky), (std::vector<std::string>{"photos", "photos/a.jpg"}));
  fs::remove_all(sticky);
}

// The annotate folder is never read as input: within one run when it is made below a folder read
// later (twelve pictures first, so that it exists by the time that folder is listed), and inside
// the input tree on a second run, met as a sub-folder and through a link to it. Each run gives one
// line per picture given, and passes.
TEST_F(HostAnnotate, TheAnnotateFolderIsNeverRead) {
  const fs::path tree = root_ / "tree";
  fs::remove_all(tree);
  fs::create_directories(tree / "a");
  fs::create_directories(tree / "b" / "sub");
  for (int i = 0; i < 12; ++i) {
    fs::copy_file(root_ / "photos" / "a.jpg", tree / "a" / ("p" + std::to_string(i) + ".jpg"));
  }
  fs::copy_file(root_ / "photos" / "b.png", tree / "b" / "b.png");
  fs::copy_file(root_ / "photos" / "sub" / "c.bmp", tree / "b" / "sub" / "c.bmp");
  fs::create_directory_symlink("ann", tree / "b" / "linked");
  const struct {
    const char* name;
    std::vector<std::string> args;
    size_t lines;
  } rows[] = {
      {"made below a folder read later", {"tree/a", "tree/b"}, 14},
      {"inside the input tree on a second run", {"tree/b"}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{"--data", "data", "--recursive", "--annotate", "tree/b/ann"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostOutput run = runHost(root_, args);
    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
    EXPECT_EQ(docs.size(), row.lines);
    for (const rapidjson::Document& doc : docs) {
      EXPECT_FALSE(doc.HasMember("error")) << doc["frame"].GetString();
      const std::string frame = doc["frame"].GetString();
      EXPECT_FALSE(contains(frame, "/ann") || contains(frame, "/linked")) << frame;
    }
  }
  // Named as the input itself, it is refused with the reason.
  const HostOutput run =
      runHost(root_, {"--data", "data", "--recursive", "--annotate", "tree/b/ann", "tree/b/ann"});
  EXPECT_EQ(run.exitStatus, 1);
  const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_STREQ(docs[0]["error"].GetString(),
               "the folder cannot be read: it is the --annotate folder, where the run writes its "
               "pictures");
}

}  // namespace
