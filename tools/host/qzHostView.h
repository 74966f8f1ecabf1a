// What the host shows besides the JSON lines: annotated pictures and a progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

#include "qz_lpr.h"

namespace qzhost {

// Draws the detector boxes (thin, yellow) and the plate boxes (green) with their texts on a
// colour copy of picture and writes it to path (JPEG), creating its folders. Characters that the
// drawing font lacks (anything outside printable ASCII) are drawn as '?'. False with a reason when
// the file cannot be written.
bool writeAnnotated(const cv::Mat& picture, const QZ_LPR_LPInfoExSet& plates,
                    const QZ_LPR_LPDInfo& boxes, const std::string& path, std::string& error);

// A one-line progress display on standard error for folders and videos: frames done, the total
// when known, frames per second. It is shown only when standard error is a terminal.
class Progress {
 public:
  explicit Progress(bool enabled);
  ~Progress();
  // One frame of group (> 0) done; a new group ends the line of the previous one.
  void frameDone(int group, const std::string& label, int64_t total);
  // Ends the current line, if any.
  void finish();

 private:
  void draw();

  bool enabled_;
  int group_ = 0;
  std::string label_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  int64_t drawnDone_ = -1;  // the count the line shows
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace qzhost
