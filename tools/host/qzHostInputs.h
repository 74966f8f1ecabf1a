// Reading the host's inputs: image files, folders of images, video files and streams, and raw
// luma frames from files or standard input, decoded into pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <set>
#include <string>

#include "host/qzHostOptions.h"

namespace qzhost {

// True when the path's extension names an image format that imgcodecs reads (".jpg", ".png",
// ".pgm", ...; any case): the files a folder gives, and named files read as images.
bool hasImageExtension(const std::string& path);

// The path of an annotated picture below --annotate for a file read from path (as given on the
// command line, or a folder's path as given joined with the path below it), plus suffix: the path
// without its root, its "." parts dropped and its ".." parts written as "__".
// Example: "../shots/./a.pgm", ".jpg" -> "__/shots/a.pgm.jpg"; "/srv/x.jpg", "" -> "srv/x.jpg".
std::string annotatedPath(const std::string& path, const std::string& suffix);

// One frame to process, or one input that could not be read (error not empty).
struct Item {
  std::string name;          // the frame's name in the output: the path, "path#N" for frame N
  std::string error;         // why the input could not be read; empty for a frame
  bool stream = false;       // a frame of a video or of raw frames (processing mode 1)
  bool streamStart = false;  // the first frame of a stream: tracking starts afresh
  int64_t timeMs = 0;        // capture time, milliseconds since 1970-01-01 UTC
  cv::Mat picture;           // the decoded picture: 8 bits, 1 (grey) or 3 (BGR) channels
  std::string annotateName;  // path of the annotated picture below --annotate; "" without it;
                             // unique within the run
  int group = 0;             // > 0: a frame of a folder or of a video, shown as progress
  std::string groupLabel;    // the folder or the video
  int64_t groupTotal = 0;    // frames the group will give, 0 when not known
};

class InputReader {
 public:
  // startMs: the time of the first image.
  InputReader(const Options& options, int64_t startMs);

  // Reads every input in command-line order and hands each item to sink; stops when sink returns
  // false. Failures become items with an error; nothing is thrown.
  void run(const std::function<bool(Item&&)>& sink);

 private:
  bool readInput(const std::string& input, const std::function<bool(Item&&)>& sink);
  bool readImage(const std::string& path, int group, const std::string& groupLabel,
                 int64_t groupTotal, const std::function<bool(Item&&)>& sink);
  bool readFolder(const std::string& path, const std::function<bool(Item&&)>& sink);
  // A pipe or FIFO named as an input (/dev/stdin, <(...)): its whole content read as one image.
  bool readPipe(const std::string& path, const std::function<bool(Item&&)>& sink);
  // Hands item over with the picture decode gives, or with the reason it could not be decoded
  // (what decode sets in its argument or throws, where the decoder tells one).
  bool sinkPicture(Item&& item, const std::function<cv::Mat(std::string&)>& decode,
                   const std::function<bool(Item&&)>& sink);
  bool readVideo(const std::string& path, const std::function<bool(Item&&)>& sink);
  bool readRaw(const std::string& path, const std::function<bool(Item&&)>& sink);

  // name, or when this run already gave it, name with "-2", "-3", ... before its extension.
  std::string uniqueName(const std::string& name);

  const Options& options_;
  int64_t startMs_;
  std::set<std::string> annotateNames_;  // annotated pictures' names given so far
  int64_t stillIndex_ = 0;               // images stamped so far
  int groups_ = 0;
};

}  // namespace qzhost
