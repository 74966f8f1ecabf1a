// The host program on files that could lose data or pass for read when they were not: annotated
// pictures aimed at the run's own inputs, pictures cut short, floating-point pictures, linked
// and looping sub-folders; and the messages of failures, each naming what failed and why.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "host/qzHostInputs.h"
#include "host/qzHostOptions.h"
#include "tools/qzHostFixtures.h"
#include "tools/qzHostRunner.h"

namespace {

namespace fs = std::filesystem;
using qzhosttest::HostOutput;
using qzhosttest::parsedLines;
using qzhosttest::readAll;
using qzhosttest::runHost;

// The frame and error of each line of a run ("" for a line without error).
std::vector<std::pair<std::string, std::string>> framesAndErrors(const HostOutput& run) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const rapidjson::Document& doc : parsedLines(run.lines)) {
    out.emplace_back(doc["frame"].GetString(),
                     doc.HasMember("error") ? doc["error"].GetString() : "");
  }
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class HostReading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = qzhosttest::freshFolder("host_reading_" + std::to_string(getpid()));
    qzhosttest::writeDataDir(root_);
    qzhosttest::writePhotoFolder(root_);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static fs::path root_;
};
fs::path HostReading::root_;

// --annotate aimed at the inputs themselves writes over none of them: the picture's line says
// which file it would have replaced, the next inputs are read, and the run fails. A file read
// later in the run (a PNG's annotated name is its name with ".jpg") and a file of the data
// directory are kept as well.
TEST_F(HostReading, AnnotateNeverWritesOverAFileTheRunReads) {
  const fs::path shots = root_ / "shots";
  fs::remove_all(shots);
  fs::create_directories(shots);
  fs::copy_file(root_ / "photos" / "a.jpg", shots / "a.jpg");
  fs::copy_file(root_ / "photos" / "b.png", shots / "b.png");
  fs::copy_file(root_ / "photos" / "a.jpg", shots / "b.png.jpg");
  fs::copy(root_ / "data", shots / "data");
  cv::imwrite((shots / "data" / "d.png").string(), qzhosttest::roadPicture(48, 200));
  fs::copy_file(root_ / "photos" / "a.jpg", shots / "data" / "d.png.jpg");
  const std::string absolute = (shots / "a.jpg").string();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // Frame, and what its error names: the annotated path and the file it would replace (no
    // error when nothing).
    std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  } rows[] = {
      {"a folder below the current one, into '.'",
       {"--annotate", ".", "shots"},
       {{"shots/a.jpg", {"./shots/a.jpg", "would replace shots/a.jpg"}},
        {"shots/b.png", {"./shots/b.png.jpg", "would replace shots/b.png.jpg"}},
        // Its own annotated name is taken by b.png's: it goes to b.png-2.jpg.
        {"shots/b.png.jpg", {}}}},
      {"an absolute path, into '/'",
       {"--annotate", "/", absolute},
       {{absolute, {"/" + absolute, "would replace " + absolute}}}},
      {"a file of the data directory",
       {"--annotate", ".", "shots/data/d.png"},
       {{"shots/data/d.png", {"would replace shots/data/d.png.jpg"}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> before;
    for (const char* file : {"a.jpg", "b.png", "b.png.jpg", "data/net0_0.qzd", "data/d.png.jpg"}) {
      before.push_back(readAll(shots / file));
    }
    std::vector<std::string> args{"--data", "shots/data"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostOutput run = runHost(root_, args);
    EXPECT_EQ(run.exitStatus, 1);
    const auto lines = framesAndErrors(run);
    ASSERT_EQ(lines.size(), row.lines.size()) << run.errors;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].first, row.lines[i].first);
      if (row.lines[i].second.empty()) {
        EXPECT_EQ(lines[i].second, "");
      }
      for (const std::string& named : row.lines[i].second) {
        EXPECT_TRUE(contains(lines[i].second, named)) << lines[i].second << " / " << named;
      }
    }
    size_t at = 0;
    for (const char* file : {"a.jpg", "b.png", "b.png.jpg", "data/net0_0.qzd", "data/d.png.jpg"}) {
      EXPECT_EQ(readAll(shots / file), before[at++]) << file << " was written over";
    }
    fs::remove(shots / "b.png-2.jpg");
  }
}

// A JPEG or PNG file that stops before its end is not read: its line names the file and says
// where its data stops, nothing reaches standard error, and the run fails. The whole files, and
// a whole file with bytes after its end, are read.
TEST_F(HostReading, PicturesCutShortAreNotRead) {
  const std::string jpeg = readAll(root_ / "photos" / "a.jpg");
  const std::string png = readAll(root_ / "photos" / "b.png");
  const fs::path cut = root_ / "cut";
  fs::remove_all(cut);
  const struct {
    const char* file;
    std::string bytes;
    const char* error;  // "": read
  } rows[] = {
      {"half.jpg", jpeg.substr(0, jpeg.size() / 2),
       "cannot be read as an image: the JPEG data stops before its end-of-image marker (the file "
       "is cut short)"},
      {"noend.jpg", jpeg.substr(0, jpeg.size() - 2),
       "cannot be read as an image: the JPEG data stops before its end-of-image marker (the file "
       "is cut short)"},
      {"half.png", png.substr(0, png.size() / 2),
       "cannot be read as an image: the PNG data stops inside its IDAT chunk, before its IEND "
       "chunk (the file is cut short)"},
      {"noend.png", png.substr(0, png.size() - 12),
       "cannot be read as an image: the PNG data stops before its IEND chunk (the file is cut "
       "short)"},
      {"whole.jpg", jpeg, ""},
      {"trailing.jpg", jpeg + "trailing bytes", ""},
      {"whole.png", png, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    qzhosttest::writeBytes(cut / row.file, row.bytes);
    const HostOutput run = runHost(root_, {"--data", "data", "cut/" + std::string(row.file)});
    EXPECT_EQ(run.exitStatus, row.error[0] == '\0' ? 0 : 1);
    EXPECT_EQ(run.errors, "");
    const auto lines = framesAndErrors(run);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "cut/" + std::string(row.file));
    EXPECT_EQ(lines[0].second, row.error);
  }
}

// A floating-point picture holding 0..1 reads as the 8-bit picture it was made from: the same
// pixels, and the same detector box as the PNG.
TEST_F(HostReading, FloatPicturesReadLikeTheSamePng) {
  const fs::path dir = root_ / "float";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const cv::Mat colour = qzhosttest::roadPicture(144, 100);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  const struct {
    const char* file;
    const cv::Mat& picture;
  } rows[] = {{"colour.pfm", colour}, {"grey.pfm", grey}, {"colour.exr", colour}};
  const std::string png = (dir / "same.png").string();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    cv::Mat unit;
    row.picture.convertTo(unit, CV_32F, 1.0 / 255);
    ASSERT_TRUE(cv::imwrite((dir / row.file).string(), unit));
    ASSERT_TRUE(cv::imwrite(png, row.picture));
    qzhost::Options options;
    options.inputs = {(dir / row.file).string(), png};
    std::vector<qzhost::Item> items;
    qzhost::InputReader(options, 0).run([&](qzhost::Item&& item) {
      items.push_back(std::move(item));
      return true;
    });
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(items[0].error, "");
    ASSERT_EQ(items[0].picture.type(), items[1].picture.type());
    EXPECT_EQ(cv::norm(items[0].picture, items[1].picture, cv::NORM_INF), 0.0);

    const HostOutput run = runHost(root_, {"--data", "data", dir.string() + "/" + row.file, png});
    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<rapidjson::Document> docs = parsedLines(run.lines);
    ASSERT_EQ(docs.size(), 2u);
    ASSERT_EQ(docs[0]["detections"].Size(), 1u);
    EXPECT_TRUE(docs[0]["detections"] == docs[1]["detections"]) << run.lines[0];
    EXPECT_TRUE(docs[0]["plates"] == docs[1]["plates"]) << run.lines[0];
  }
}

// A floating-point picture clamps after scaling: +infinity (a headlight past the largest half
// float in OpenEXR) gives 255, -infinity and NaN give 0, in every format that holds them.
TEST_F(HostReading, FloatInfinitiesAndNanClamp) {
  const fs::path dir = root_ / "float";
  fs::create_directories(dir);
  cv::Mat values(1, 5, CV_32FC1);
  const float samples[] = {INFINITY, -INFINITY, NAN, 2.0f, 0.5f};
  for (int i = 0; i < 5; ++i) values.at<float>(0, i) = samples[i];
  const std::vector<uint8_t> expected = {255, 0, 0, 255, 128};
  for (const char* file : {"special.pfm", "special.tiff", "special.exr"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(cv::imwrite((dir / file).string(), values));
    qzhost::Options options;
    options.inputs = {(dir / file).string()};
    std::vector<qzhost::Item> items;
    qzhost::InputReader(options, 0).run([&](qzhost::Item&& item) {
      items.push_back(std::move(item));
      return true;
    });
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].error, "");
    ASSERT_EQ(items[0].picture.type(), CV_8UC1);
    EXPECT_EQ(
        std::vector<uint8_t>(items[0].picture.begin<uint8_t>(), items[0].picture.end<uint8_t>()),
        expected);
  }
}

// --recursive follows linked sub-folders once each: a link to a folder outside is read below
// the link's path; a link to a folder above (a loop) and a second link to a folder already read
// get a line naming the folder, and the run fails. Without --recursive no sub-folder is read.
TEST_F(HostReading, LinkedSubFoldersAreFollowedOnce) {
  const fs::path tree = root_ / "tree";
  fs::remove_all(tree);
  fs::remove_all(root_ / "outside");
  fs::create_directories(tree / "sub");
  fs::create_directories(root_ / "outside");
  fs::copy_file(root_ / "photos" / "a.jpg", tree / "a.jpg");
  fs::copy_file(root_ / "photos" / "b.png", tree / "sub" / "b.png");
  fs::copy_file(root_ / "photos" / "a.jpg", root_ / "outside" / "c.jpg");
  fs::create_directory_symlink("../outside", tree / "linked");
  fs::create_directory_symlink("..", tree / "sub" / "up");
  fs::create_directory_symlink("sub", tree / "again");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    std::vector<std::pair<std::string, std::string>> lines;
  } rows[] = {
      {"recursive",
       {"--recursive", "tree"},
       1,
       {{"tree/a.jpg", ""},
        {"tree/again", "a link to a folder already read (tree/sub): not read again"},
        {"tree/linked/c.jpg", ""},
        {"tree/sub/b.png", ""},
        {"tree/sub/up", "a link to a folder already read (tree): not read again"}}},
      {"a loop entered by its link",
       {"--recursive", "tree/sub/up/sub"},
       1,
       {{"tree/sub/up/sub/b.png", ""},
        {"tree/sub/up/sub/up/a.jpg", ""},
        {"tree/sub/up/sub/up/again",
         "a link to a folder already read (tree/sub/up/sub): not read again"},
        {"tree/sub/up/sub/up/linked/c.jpg", ""},
        {"tree/sub/up/sub/up/sub",
         "a link to a folder already read (tree/sub/up/sub): not read again"}}},
      {"not recursive", {"tree"}, 0, {{"tree/a.jpg", ""}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{"--data", "data"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostOutput run = runHost(root_, args);
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    EXPECT_EQ(framesAndErrors(run), row.lines);
  }
}

// Each failure names what failed and why: the line's error, or standard error for what stops the
// run before any line (a usage error prints its one line and where help is, not the help; a
// --data that cannot be the data directory is told before the engine looks for a model there).
TEST_F(HostReading, MessagesNameWhatFailedAndWhy) {
  // A PNG header of 12000 x 12000 pixels with no valid data and wrong check values: decoding it
  // would print libpng's complaint on standard error.
  std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x2e\xe0\0\0\x2e\xe0\x08\0\0\0\0\0\0\0\0",
                     33);
  qzhosttest::writeBytes(root_ / "huge.png", header +
                                                 std::string("\0\0\0\x04IDATabcd\0\0\0\0", 16) +
                                                 std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
  qzhosttest::writeBytes(root_ / "notafolder", "a file\n");
  fs::create_directories(root_ / "readonly");
  fs::permissions(root_ / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
  for (const char* dir : {"folderdetector", "lockeddetector"}) {
    fs::create_directories(root_ / dir);
    fs::copy_file(root_ / "data" / "net0_0.qzr", root_ / dir / "net0_0.qzr",
                  fs::copy_options::overwrite_existing);
  }
  fs::create_directories(root_ / "folderdetector" / "net0_0.qzd");
  fs::copy_file(root_ / "data" / "net0_0.qzd", root_ / "lockeddetector" / "net0_0.qzd",
                fs::copy_options::overwrite_existing);
  fs::permissions(root_ / "lockeddetector" / "net0_0.qzd", fs::perms::none);
  for (const char* empty : {"empty.jpg", "empty", "emptyin/x.png"})
    qzhosttest::writeBytes(root_ / empty, "");
  cv::imwrite((root_ / "int32.tif").string(), cv::Mat(8, 8, CV_32SC1, cv::Scalar(7)));
  const std::string dataMust =
      ": it must name the folder of the model files and engine.config (README.md, \"Data "
      "directory\")\n";
  std::string modesBound;
  const bool modesBind = qzhosttest::fileModesBind(modesBound);
  const std::string tryHelp = "\nTry 'qzlpr_host --help' for more information.\n";
  struct Row {
    const char* name;
    std::string wrapper;
    std::vector<std::string> args;  // after --data
    int exitStatus;
    std::string errors;  // standard error: all of it for a usage error, else a part ("": none)
    std::vector<std::string> lineHas;  // parts of the last line's error
  };
  std::vector<Row> rows = {
      {"an annotated picture whose folder cannot be made",
       "",
       {"data", "--annotate", "notafolder", "photos/b.png"},
       1,
       "",
       {"notafolder/photos/b.png.jpg", "Not a directory"}},
      {"a stamp past the last the engine takes",
       "TZ=UTC ",
       {"data", "--start", "3000-12-31 23:59:59", "--interval", "3600000", "photos/a.jpg",
        "photos/a.jpg"},
       1,
       "",
       {"status -2", "after 3000-12-31 23:59:59 UTC, the last the engine takes"}},
      {"a picture too large, refused from its header",
       "",
       {"data", "huge.png"},
       1,
       "",
       {"12000 x 12000 pixels", "5,760"}},
      {"a detector that is a folder",
       "",
       {"folderdetector", "photos/a.jpg"},
       1,
       "Model file 'folderdetector/net0_0.qzd' is not a regular file.\n",
       {}},
      {"a bad --interval",
       "",
       {"data", "--interval", "86400000", "photos/a.jpg"},
       2,
       "qzlpr_host: bad value for --interval: '86400000' (milliseconds, 0 to 3,600,000)" + tryHelp,
       {}},
      {"a bad --every",
       "",
       {"data", "--every", "0", "photos/a.jpg"},
       2,
       "qzlpr_host: bad value for --every: '0' (1 to 1,000,000)" + tryHelp,
       {}},
      {"--every without its value",
       "",
       {"data", "photos/a.jpg", "--every"},
       2,
       "qzlpr_host: --every needs a value (1 to 1,000,000)" + tryHelp,
       {}},
      {"an empty picture", "", {"data", "empty.jpg"}, 1, "", {"the file is empty"}},
      {"an empty file without an image extension",
       "",
       {"data", "empty"},
       1,
       "",
       {"the file is empty"}},
      {"an empty file in a folder", "", {"data", "emptyin"}, 1, "", {"the file is empty"}},
      {"an empty file of raw frames",
       "",
       {"data", "--raw", "384x288", "empty"},
       1,
       "",
       {"the file is empty"}},
      {"a TIFF of 32-bit integers",
       "",
       {"data", "int32.tif"},
       1,
       "",
       {"cannot be read as an image: its samples are 32-bit signed integers, which the host does "
        "not read"}},
      {"a --data that names no folder",
       "",
       {"nodata", "photos/a.jpg"},
       1,
       "qzlpr_host: --data 'nodata' names no folder (No such file or directory)" + dataMust,
       {}},
      {"a --data that names a file",
       "",
       {"notafolder", "photos/a.jpg"},
       1,
       "qzlpr_host: --data 'notafolder' names a file, not a folder" + dataMust,
       {}},
      {"an input after '--' that looks like an option",
       "",
       {"data", "--", "--version"},
       1,
       "",
       {"no such file or folder"}},
  };
  if (modesBind) {
    rows.push_back({"an annotated picture in a folder without write permission",
                    modesBound,
                    {"data", "--annotate", "readonly", "photos/b.png"},
                    1,
                    "",
                    {"readonly/photos/b.png.jpg", "Permission denied"}});
    rows.push_back({"a detector without read permission",
                    modesBound,
                    {"lockeddetector", "photos/a.jpg"},
                    1,
                    "Model file 'lockeddetector/net0_0.qzd' cannot be read: Permission denied.\n",
                    {}});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{"--data"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostOutput run = runHost(root_, args, "/dev/null", "out.txt", row.wrapper);
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    // The host's own messages are whole; the library's lines are a part of what it prints.
    if (row.errors.empty() || row.errors.rfind("qzlpr_host: ", 0) == 0) {
      EXPECT_EQ(run.errors, row.errors);
    } else {
      EXPECT_TRUE(contains(run.errors, row.errors)) << run.errors;
    }
    if (row.lineHas.empty()) continue;
    const auto lines = framesAndErrors(run);
    ASSERT_FALSE(lines.empty());
    for (const std::string& part : row.lineHas) {
      EXPECT_TRUE(contains(lines.back().second, part)) << lines.back().second << " / " << part;
    }
  }
  fs::permissions(root_ / "readonly", fs::perms::owner_all);
  fs::permissions(root_ / "lockeddetector" / "net0_0.qzd", fs::perms::owner_all);
}

}  // namespace
