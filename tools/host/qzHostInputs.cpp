#include "host/qzHostInputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>
#include <vector>

#include "host/qzHostFolders.h"
#include "host/qzHostFrame.h"
#include "host/qzHostPictureFile.h"

namespace qzhost {
namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

Item errorItem(const std::string& name, const std::string& error) {
  Item item;
  item.name = name;
  item.error = error;
  return item;
}

std::string frameName(const std::string& path, int64_t index) {
  return path + "#" + std::to_string(index);
}

// What the annotated picture of a stream's frame adds to the stream's path: frame 12 ->
// "_000012.jpg" ("clip.avi_000012.jpg").
std::string frameSuffix(int64_t index) {
  char number[32];
  std::snprintf(number, sizeof(number), "_%06lld.jpg", static_cast<long long>(index));
  return number;
}

// The turn that shows a video's frames as players show them, from the rotation OpenCV reads
// from the container (CAP_PROP_ORIENTATION_META), or -1 for none. OpenCV 4.6 reports the angle
// by which the container's display matrix turns the frame counterclockwise: a clip that players
// turn 90 degrees clockwise ("rotate=90") reads 270. Its own turning (CAP_PROP_ORIENTATION_AUTO)
// takes that angle as clockwise and turns such a clip the wrong way, so it is off.
int displayTurn(double meta) {
  switch (static_cast<int>(std::lround(meta))) {
    case 90:
      return cv::ROTATE_90_COUNTERCLOCKWISE;
    case 180:
      return cv::ROTATE_180;
    case 270:
      return cv::ROTATE_90_CLOCKWISE;
    default:
      return -1;
  }
}

// Why path cannot be opened for reading ("Permission denied"), or "" when it can.
std::string openProblem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return std::string();
}

// The frames an AVI file states in its header, when reading it stopped well short of them: more
// than one frame and more than 1% short (a frame or two may be dropped by the decoder in a whole
// file). Other containers state no count, or one estimated from their duration, which a whole
// video need not reach: for them, and for streams, 0.
int64_t statedFramesMissed(const std::string& path, double stated, int64_t read) {
  if (path.find("://") != std::string::npos || lowerExtension(path) != ".avi") return 0;
  if (!std::isfinite(stated) || stated < 1 || stated > 1e12) return 0;
  const int64_t count = static_cast<int64_t>(stated);
  const int64_t tolerance = std::max<int64_t>(1, count / 100);
  return count - read > tolerance ? count : 0;
}

}  // namespace

bool hasImageExtension(const std::string& path) {
  static const char* const kImageExtensions[] = {
      ".bmp", ".dib", ".jpeg", ".jpg", ".jpe", ".jp2",  ".png", ".webp", ".pbm", ".pgm", ".ppm",
      ".pxm", ".pnm", ".pfm",  ".sr",  ".ras", ".tiff", ".tif", ".exr",  ".hdr", ".pic"};
  const std::string ext = lowerExtension(path);
  return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), ext) !=
         std::end(kImageExtensions);
}

std::string annotatedPath(const std::string& path, const std::string& suffix) {
  fs::path out;
  for (const fs::path& part : fs::path(path).lexically_normal().relative_path()) {
    if (part.empty() || part == ".") continue;
    out /= part == ".." ? fs::path("__") : part;
  }
  return out.string() + suffix;
}

InputReader::InputReader(const Options& options, int64_t startMs)
    : options_(options), startMs_(startMs) {}

void InputReader::run(const std::function<bool(Item&&)>& sink) {
  for (const std::string& input : options_.inputs) {
    bool more = true;
    try {
      more = readInput(input, sink);
    } catch (const std::exception& e) {
      more = sink(errorItem(input, std::string("cannot be read: ") + e.what()));
    }
    if (!more) return;
  }
}

bool InputReader::readInput(const std::string& input, const std::function<bool(Item&&)>& sink) {
  if (options_.rawWidth > 0) return readRaw(input, sink);
  if (input.find("://") != std::string::npos) return readVideo(input, sink);
  std::error_code error;
  const fs::file_status status = fs::status(input, error);
  if (error == std::errc::no_such_file_or_directory || (!error && !fs::exists(status))) {
    return sink(errorItem(input, "no such file or folder"));
  }
  if (error) return sink(errorItem(input, "cannot be read: " + error.message()));
  if (fs::is_directory(status)) return readFolder(input, sink);
  // A pipe is not opened twice: its writer would see the first reader go.
  if (fs::is_fifo(status)) return readPipe(input, sink);
  // Neither the image nor the video decoders tell why they cannot read a file.
  const std::string problem = openProblem(input);
  if (!problem.empty()) return sink(errorItem(input, "cannot be opened: " + problem));
  if (fs::is_regular_file(status) && fs::file_size(input, error) == 0 && !error) {
    return sink(errorItem(input, kEmpty));
  }
  // A file is an image by its extension, as in a folder, or by its first bytes.
  if (hasImageExtension(input) || cv::haveImageReader(input)) {
    return readImage(input, 0, std::string(), 0, sink);
  }
  return readVideo(input, sink);
}

bool InputReader::readImage(const std::string& path, int group, const std::string& groupLabel,
                            int64_t groupTotal, const std::function<bool(Item&&)>& sink) {
  Item item;
  item.name = path;
  item.group = group;
  item.groupLabel = groupLabel;
  item.groupTotal = groupTotal;
  // imread says nothing of why a file gives no picture: one that cannot be opened is told apart.
  const std::string openFailure = openProblem(path);
  if (!openFailure.empty()) {
    item.error = "cannot be opened: " + openFailure;
    return sink(std::move(item));
  }
  // The file's structure and size come first.
  std::string bytes;
  const std::string readProblem = readPictureBytes(path, bytes);
  if (!readProblem.empty()) {
    item.error = "cannot be read: " + readProblem;
    return sink(std::move(item));
  }
  item.error = pictureBytesProblem(bytes);
  if (!item.error.empty()) return sink(std::move(item));
  bytes.clear();
  return sinkPicture(
      std::move(item), [&path](std::string& refused) { return decodePicture(path, refused); },
      sink);
}

bool InputReader::readPipe(const std::string& path, const std::function<bool(Item&&)>& sink) {
  Item item;
  item.name = path;
  std::string bytes;
  const std::string problem = readPipeBytes(path, bytes);
  if (!problem.empty()) {
    item.error = problem;
    return sink(std::move(item));
  }
  item.error = pictureBytesProblem(bytes);
  if (!item.error.empty()) return sink(std::move(item));
  return sinkPicture(
      std::move(item),
      [&bytes](std::string& refused) { return decodePictureBytes(bytes, refused); }, sink);
}

bool InputReader::sinkPicture(Item&& item, const std::function<cv::Mat(std::string&)>& decode,
                              const std::function<bool(Item&&)>& sink) {
  std::string refused;
  cv::Mat picture;
  try {
    picture = decode(refused);
  } catch (const cv::Exception& e) {
    // The decoders refuse some headers by throwing (a size above OpenCV's pixel limit): this
    // picture fails, the next one is read.
    refused = e.err;
  }
  if (picture.empty()) {
    item.error = "cannot be read as an image";
    if (!refused.empty()) item.error += ": " + refused;
    return sink(std::move(item));
  }
  item.error = sizeProblem(picture.cols, picture.rows);
  if (!item.error.empty()) return sink(std::move(item));
  item.timeMs = startMs_ + stillIndex_++ * options_.intervalMs;
  item.picture = std::move(picture);
  if (!options_.annotateDir.empty()) {
    const std::string ext = lowerExtension(item.name);
    const bool jpeg = ext == ".jpg" || ext == ".jpeg";
    item.annotateName = uniqueName(annotatedPath(item.name, jpeg ? "" : ".jpg"));
  }
  return sink(std::move(item));
}

std::string InputReader::uniqueName(const std::string& name) {
  if (annotateNames_.insert(name).second) return name;
  const size_t at = name.size() - fs::path(name).extension().string().size();
  for (int n = 2;; ++n) {
    const std::string numbered = name.substr(0, at) + "-" + std::to_string(n) + name.substr(at);
    if (annotateNames_.insert(numbered).second) return numbered;
  }
}

bool InputReader::readFolder(const std::string& path, const std::function<bool(Item&&)>& sink) {
  std::vector<FolderEntry> entries;
  const std::string problem = listFolder(path, options_.recursive, options_.annotateDir, entries);
  if (!problem.empty() && entries.empty()) {
    return sink(errorItem(path, "the folder cannot be read: " + problem));
  }
  if (!problem.empty()) entries.push_back({path, "the folder cannot be read: " + problem});
  // A folder that gives no frame fails like any other input that yields nothing.
  if (entries.empty()) {
    return sink(errorItem(path, options_.recursive ? "no image in the folder or its sub-folders"
                                                   : "no image in the folder"));
  }
  std::sort(entries.begin(), entries.end());

  const int group = ++groups_;
  const int64_t total = std::count_if(entries.begin(), entries.end(),
                                      [](const FolderEntry& entry) { return entry.error.empty(); });
  for (const FolderEntry& entry : entries) {
    const std::string name = entry.path.string();
    bool more = true;
    if (!entry.error.empty()) {
      more = sink(errorItem(name, entry.error));
    } else {
      // Each file on its own: whatever one of them throws, the next ones are still read.
      std::string failure;
      try {
        more = readImage(name, group, path, total, sink);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (!failure.empty()) more = sink(errorItem(name, "cannot be read: " + failure));
    }
    if (!more) return false;
  }
  return true;
}

bool InputReader::readVideo(const std::string& path, const std::function<bool(Item&&)>& sink) {
  // FFmpeg reads video files and network streams; the other back ends would be probed in turn
  // for every file that is no video (one of them enumerates USB devices), so it is the only one
  // asked when the build has it.
  const int backend =
      cv::videoio_registry::hasBackend(cv::CAP_FFMPEG) ? cv::CAP_FFMPEG : cv::CAP_ANY;
  cv::VideoCapture capture;
  if (!capture.open(path, backend) || !capture.isOpened()) {
    return sink(errorItem(path, "cannot be read as an image or a video"));
  }
  capture.set(cv::CAP_PROP_ORIENTATION_AUTO, 0);
  const int turn = displayTurn(capture.get(cv::CAP_PROP_ORIENTATION_META));
  const int64_t start = options_.haveStart ? options_.startMs : nowMs();
  const double fps = capture.get(cv::CAP_PROP_FPS);
  const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
  const int64_t total = count >= 1 && std::isfinite(count)
                            ? (static_cast<int64_t>(count) + options_.every - 1) / options_.every
                            : 0;
  const int group = ++groups_;
  bool first = true;
  int64_t index = 0;  // frames read or skipped so far: the next frame's number
  std::string failure;
  try {
    for (;; ++index) {
      cv::Mat picture;
      if (index % options_.every != 0) {
        if (!capture.grab()) break;  // skipped frames are not decoded
        continue;
      }
      if (!capture.read(picture) || picture.empty()) break;
      if (turn >= 0) {
        cv::Mat turned;
        cv::rotate(picture, turned, turn);
        picture = std::move(turned);
      }
      // The stream's own clock; a stream that reports no position is timed by its frame rate.
      double positionMs = capture.get(cv::CAP_PROP_POS_MSEC);
      if (!std::isfinite(positionMs) || positionMs < 0 || (positionMs == 0 && index > 0)) {
        positionMs = fps > 0 && std::isfinite(fps) ? static_cast<double>(index) * 1000.0 / fps
                                                   : static_cast<double>(nowMs() - start);
      }
      Item item;
      item.name = frameName(path, index);
      item.stream = true;
      item.streamStart = first;
      item.timeMs = start + std::llround(positionMs);
      item.picture = std::move(picture);
      if (!options_.annotateDir.empty()) {
        item.annotateName = uniqueName(annotatedPath(path, frameSuffix(index)));
      }
      item.group = group;
      item.groupLabel = path;
      item.groupTotal = total;
      first = false;
      if (!sink(std::move(item))) return false;
    }
  } catch (const cv::Exception& e) {
    failure = e.err;
  }
  // The decoder ends a video at a read error as at its end: a file that states more frames than
  // were read stopped early.
  if (failure.empty()) {
    const int64_t stated = statedFramesMissed(path, count, index);
    if (stated > 0) {
      failure = "the file states " + std::to_string(stated) + " frames";
    } else if (first) {
      return sink(errorItem(path, "no frame of the video can be decoded"));
    } else {
      return true;
    }
  }
  return sink(errorItem(frameName(path, index),
                        "reading stopped at frame " + std::to_string(index) + ": " + failure));
}

bool InputReader::readRaw(const std::string& path, const std::function<bool(Item&&)>& sink) {
  const bool fromStdin = path == "-";
  std::unique_ptr<FILE, int (*)(FILE*)> file(fromStdin ? stdin : std::fopen(path.c_str(), "rb"),
                                             fromStdin ? [](FILE*) { return 0; } : &std::fclose);
  const std::string name = fromStdin ? "stdin" : path;
  if (!file) return sink(errorItem(name, std::string("cannot be opened: ") + std::strerror(errno)));
  std::error_code ignored;
  if (!fromStdin && fs::is_directory(path, ignored)) {
    return sink(errorItem(name, "is a folder: --raw reads files of raw frames"));
  }
  const size_t size = static_cast<size_t>(options_.rawWidth) * options_.rawHeight;
  const int64_t start = options_.haveStart ? options_.startMs : nowMs();
  const int group = ++groups_;
  for (int64_t index = 0;; ++index) {
    cv::Mat luma(options_.rawHeight, options_.rawWidth, CV_8UC1);
    const size_t got = std::fread(luma.data, 1, size, file.get());
    if (got < size) {
      if (std::ferror(file.get())) {
        const int cause = errno;
        return sink(errorItem(frameName(name, index),
                              std::string("cannot be read: ") + std::strerror(cause)));
      }
      if (got > 0) {
        return sink(errorItem(
            frameName(name, index),
            "incomplete frame: " + std::to_string(got) + " of " + std::to_string(size) + " bytes"));
      }
      if (index == 0) return sink(errorItem(name, fromStdin ? "standard input is empty" : kEmpty));
      return true;
    }
    Item item;
    item.name = frameName(name, index);
    item.stream = true;
    item.streamStart = index == 0;
    item.timeMs = start + index * options_.intervalMs;
    item.picture = std::move(luma);
    if (!options_.annotateDir.empty()) {
      item.annotateName = uniqueName(annotatedPath(fromStdin ? "stdin" : path, frameSuffix(index)));
    }
    item.group = group;
    item.groupLabel = name;
    if (!sink(std::move(item))) return false;
  }
}

}  // namespace qzhost
