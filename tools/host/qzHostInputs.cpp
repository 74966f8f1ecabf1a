#include "host/qzHostInputs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>
#include <vector>

#include "host/qzHostFrame.h"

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

// "clip.avi", frame 12 -> "clip.avi_000012.jpg"
std::string streamAnnotateName(const std::string& path, int64_t index) {
  char number[32];
  std::snprintf(number, sizeof(number), "_%06lld.jpg", static_cast<long long>(index));
  const std::string file = path == "-" ? "stdin" : fs::path(path).filename().string();
  return (file.empty() ? "stream" : file) + number;
}

// The folder's own name ("photos" for "photos/", "." or "/a/photos"), "" for the root.
std::string folderName(const std::string& path) {
  std::error_code error;
  fs::path full = fs::weakly_canonical(fs::path(path), error);
  if (error) full = fs::path(path);
  if (!full.has_filename()) full = full.parent_path();
  return full.filename().string();
}

// Folders give the files whose extension names an image format that imgcodecs reads.
bool isImageFolderEntry(const std::string& path) {
  static const char* const kImageExtensions[] = {
      ".bmp", ".dib", ".jpeg", ".jpg", ".jpe", ".jp2",  ".png", ".webp", ".pbm", ".pgm", ".ppm",
      ".pxm", ".pnm", ".pfm",  ".sr",  ".ras", ".tiff", ".tif", ".exr",  ".hdr", ".pic"};
  const std::string ext = lowerExtension(path);
  return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), ext) !=
         std::end(kImageExtensions);
}

}  // namespace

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
  if (error || !fs::exists(status)) return sink(errorItem(input, "no such file or folder"));
  if (fs::is_directory(status)) return readFolder(input, sink);
  if (cv::haveImageReader(input)) {
    return readImage(input, fs::path(input).filename().string(), 0, std::string(), 0, sink);
  }
  return readVideo(input, sink);
}

bool InputReader::readImage(const std::string& path, const std::string& annotateName, int group,
                            const std::string& groupLabel, int64_t groupTotal,
                            const std::function<bool(Item&&)>& sink) {
  Item item;
  item.name = path;
  item.group = group;
  item.groupLabel = groupLabel;
  item.groupTotal = groupTotal;
  // Eight bits, grey or colour as stored, turned upright by the picture's orientation tag.
  cv::Mat picture = cv::imread(path, cv::IMREAD_ANYCOLOR);
  if (picture.empty()) {
    item.error = "cannot be read as an image";
    return sink(std::move(item));
  }
  item.timeMs = startMs_ + stillIndex_++ * options_.intervalMs;
  item.picture = std::move(picture);
  if (!options_.annotateDir.empty()) {
    const std::string ext = lowerExtension(annotateName);
    item.annotateName = ext == ".jpg" || ext == ".jpeg" ? annotateName : annotateName + ".jpg";
  }
  return sink(std::move(item));
}

bool InputReader::readFolder(const std::string& path, const std::function<bool(Item&&)>& sink) {
  std::vector<fs::path> files;
  std::error_code error;
  const auto keep = [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && isImageFolderEntry(entry.path().string())) {
      files.push_back(entry.path());
    }
  };
  const auto options = fs::directory_options::skip_permission_denied;
  if (options_.recursive) {
    for (fs::recursive_directory_iterator it(path, options, error), end; !error && it != end;
         it.increment(error)) {
      keep(*it);
    }
  } else {
    for (fs::directory_iterator it(path, options, error), end; !error && it != end;
         it.increment(error)) {
      keep(*it);
    }
  }
  if (error) return sink(errorItem(path, "the folder cannot be read: " + error.message()));
  // A folder that gives no frame fails like any other input that yields nothing.
  if (files.empty()) {
    return sink(errorItem(path, options_.recursive ? "no image in the folder or its sub-folders"
                                                   : "no image in the folder"));
  }
  std::sort(files.begin(), files.end());

  const int group = ++groups_;
  const fs::path label = folderName(path);
  for (const fs::path& file : files) {
    const std::string annotateName = (label / file.lexically_relative(path)).string();
    if (!readImage(file.string(), annotateName, group, path, static_cast<int64_t>(files.size()),
                   sink)) {
      return false;
    }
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
  const int64_t start = options_.haveStart ? options_.startMs : nowMs();
  const double fps = capture.get(cv::CAP_PROP_FPS);
  const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
  const int64_t total = count >= 1 && std::isfinite(count)
                            ? (static_cast<int64_t>(count) + options_.every - 1) / options_.every
                            : 0;
  const int group = ++groups_;
  bool first = true;
  for (int64_t index = 0;; ++index) {
    cv::Mat picture;
    if (index % options_.every != 0) {
      if (!capture.grab()) break;  // skipped frames are not decoded
      continue;
    }
    if (!capture.read(picture) || picture.empty()) break;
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
    if (!options_.annotateDir.empty()) item.annotateName = streamAnnotateName(path, index);
    item.group = group;
    item.groupLabel = path;
    item.groupTotal = total;
    first = false;
    if (!sink(std::move(item))) return false;
  }
  if (first) return sink(errorItem(path, "no frame of the video can be decoded"));
  return true;
}

bool InputReader::readRaw(const std::string& path, const std::function<bool(Item&&)>& sink) {
  const bool fromStdin = path == "-";
  std::unique_ptr<FILE, int (*)(FILE*)> file(fromStdin ? stdin : std::fopen(path.c_str(), "rb"),
                                             fromStdin ? [](FILE*) { return 0; } : &std::fclose);
  const std::string name = fromStdin ? "stdin" : path;
  if (!file) return sink(errorItem(name, "cannot be opened"));
  const size_t size = static_cast<size_t>(options_.rawWidth) * options_.rawHeight;
  const int64_t start = options_.haveStart ? options_.startMs : nowMs();
  const int group = ++groups_;
  for (int64_t index = 0;; ++index) {
    cv::Mat luma(options_.rawHeight, options_.rawWidth, CV_8UC1);
    const size_t got = std::fread(luma.data, 1, size, file.get());
    if (got < size) {
      if (std::ferror(file.get())) return sink(errorItem(name, "read error"));
      if (got > 0) {
        return sink(errorItem(
            frameName(name, index),
            "incomplete frame: " + std::to_string(got) + " of " + std::to_string(size) + " bytes"));
      }
      if (index == 0) return sink(errorItem(name, "shorter than one frame"));
      return true;
    }
    Item item;
    item.name = frameName(name, index);
    item.stream = true;
    item.streamStart = index == 0;
    item.timeMs = start + index * options_.intervalMs;
    item.picture = std::move(luma);
    if (!options_.annotateDir.empty()) item.annotateName = streamAnnotateName(path, index);
    item.group = group;
    item.groupLabel = name;
    if (!sink(std::move(item))) return false;
  }
}

}  // namespace qzhost
