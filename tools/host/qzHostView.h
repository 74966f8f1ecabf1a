// What the host shows besides the JSON lines: annotated pictures and a progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

#include "qz_lpr.h"

namespace qzhost {

// Draws the detector boxes (thin, yellow) and the plate boxes (green) with their texts on a
// colour copy of picture and writes it as a JPEG file to root/name, creating its folders, as
// writeFileBelow writes (no link below root followed, no part-written file left). Characters
// that the drawing font lacks (anything outside printable ASCII) are drawn as '?'. False with a
// reason when the file cannot be written.
bool writeAnnotated(const cv::Mat& picture, const QZ_LPR_LPInfoExSet& plates,
                    const QZ_LPR_LPDInfo& boxes, const std::string& root, const std::string& name,
                    std::string& error);

// A one-line progress display on standard error for folders and videos: frames done, the total
// when known, frames per second. It is shown only when standard error is a terminal (enabled).
// When standard output goes to that terminal too (sharesTerminal), each output line stands on a
// line of its own: the progress line is cleared before it and drawn again after it, or ended
// before the line of another folder or video.
class Progress {
 public:
  Progress(bool enabled, bool sharesTerminal);
  ~Progress();
  // One frame of group (> 0) done; a new group ends the line of the previous one.
  void frameDone(int group, const std::string& label, int64_t total);
  // Before and after a line goes to standard output for a frame of group (0: of none).
  void beforeLine(int group);
  void afterLine();
  // Ends the current line, if any.
  void finish();

 private:
  void draw();

  bool enabled_;
  bool sharesTerminal_;
  bool cleared_ = false;  // the line was cleared for an output line and is to be drawn again
  int group_ = 0;
  std::string label_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  int64_t drawnDone_ = -1;  // the count the line shows
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace qzhost
