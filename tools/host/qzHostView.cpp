/*
 * Draws detection results onto a copy of a picture and hands it over as a JPEG, and keeps a frame
 * counter with its rate on standard error. For the counter, the caller brackets each printed
 * result with beforeLine and afterLine and calls frameDone between them, so that counter and
 * results can share a terminal. A group number of 0 means that no counter is active, and cleared_
 * records that the counter was wiped and has to be drawn again.
 */
#include "host/qzHostView.h"

#include <algorithm>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "host/qzHostOutputFile.h"

namespace qzhost {
namespace {

cv::Rect toRect(const QZ_LPR_Rect& r) { return cv::Rect(r.x, r.y, r.width, r.height); }

// The record's text in the characters the Hershey fonts have.
std::string drawableText(const char* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 && c < 0xC0) continue;  // continuation bytes of a character already replaced
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return out;
}

}  // namespace

bool writeAnnotated(const cv::Mat& picture, const QZ_LPR_LPInfoExSet& plates,
                    const QZ_LPR_LPDInfo& boxes, const std::string& root, const std::string& name,
                    std::string& error) {
  cv::Mat canvas;
  if (picture.channels() == 1) {
    cv::cvtColor(picture, canvas, cv::COLOR_GRAY2BGR);
  } else if (picture.channels() == 4) {
    cv::cvtColor(picture, canvas, cv::COLOR_BGRA2BGR);
  } else {
    // A deep copy: a plain assignment would share the pixels, and the drawing would alter the
    // caller's picture.
    canvas = picture.clone();
  }
  // Integer division by the longer side: 1 up to 1279 pixels, 2 from 1280, 3 from 1920. The
  // label's font scale follows it.
  const int thickness = std::max(1, std::max(canvas.cols, canvas.rows) / 640);
  for (int32_t i = 0; i < boxes.count && i < QZ_LPR_MAX_DETECTIONS; ++i) {
    cv::rectangle(canvas, toRect(boxes.items[i].box), cv::Scalar(0, 255, 255), thickness);
  }
  const double scale = 0.5 * thickness;
  // Drawn after the detector's yellow boxes and twice as thick, so a plate's green frame stays
  // visible where the two coincide.
  for (int32_t i = 0; i < plates.count && i < QZ_LPR_MAX_PLATES; ++i) {
    const QZ_LPR_LPInfoEx& plate = plates.records[i];
    const cv::Rect box = toRect(plate.box);
    cv::rectangle(canvas, box, cv::Scalar(0, 255, 0), 2 * thickness);
    const std::string label = drawableText(plate.text, sizeof(plate.text));
    if (label.empty()) continue;
    int baseline = 0;
    const cv::Size size =
        cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
    // The origin is the left end of the text's baseline, 4 pixels above the box. Near the top edge
    // it is pushed down: with box.y 5 and a text height of 11 it is max(13, 1) = 13, which puts
    // the top of the black backing at 13 - 11 - 2 = 0.
    const cv::Point origin(box.x, std::max(size.height + 2, box.y - 4));
    cv::rectangle(canvas,
                  cv::Rect(origin.x, origin.y - size.height - 2, size.width, size.height + 4),
                  cv::Scalar(0, 0, 0), cv::FILLED);
    cv::putText(canvas, label, origin, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 255, 0),
                thickness);
  }

  // Encoded first and written by hand: the system's reason for a failed write is kept, and a
  // failed write leaves no file.
  std::vector<uchar> encoded;
  // The encoder can fail by returning false or by throwing; both end as an empty buffer, which is
  // the one test below.
  try {
    if (!cv::imencode(".jpg", canvas, encoded)) encoded.clear();
  } catch (const cv::Exception&) {
    encoded.clear();
  }
  if (encoded.empty()) {
    error = "cannot encode the annotated image " + root + "/" + name;
    return false;
  }
  return writeFileBelow("the annotated image", root, name, encoded, error);
}

Progress::Progress(bool enabled, bool sharesTerminal)
    : enabled_(enabled), sharesTerminal_(enabled && sharesTerminal) {}

void Progress::beforeLine(int group) {
  if (!sharesTerminal_ || group_ == 0) return;
  // A result of another group ends the present counter, leaving its last state on a line of its
  // own. A result with group 0 only wipes the counter for the moment.
  if (group != 0 && group != group_) {
    finish();
    return;
  }
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  cleared_ = true;
}

void Progress::afterLine() {
  // If frameDone has already redrawn the counter, cleared_ is false and it is not drawn twice.
  if (cleared_) draw();
}

Progress::~Progress() { finish(); }

void Progress::frameDone(int group, const std::string& label, int64_t total) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (group != group_) {
    finish();
    group_ = group;
    label_ = label;
    total_ = total;
    done_ = 0;
    start_ = now;
    // Set back by a second so that the first frame of a group passes the 250 ms test and is drawn
    // at once.
    lastDraw_ = now - std::chrono::seconds(1);
  }
  ++done_;
  // A few updates a second are enough to read and cost nothing.
  if (now - lastDraw_ >= std::chrono::milliseconds(250) || (total_ > 0 && done_ == total_)) {
    lastDraw_ = now;
    draw();
  }
}

void Progress::finish() {
  if (!enabled_ || group_ == 0) return;
  // Frames counted since the last throttled update are shown before the line is closed. Setting
  // group_ to 0 afterwards makes a second call, such as the destructor's, do nothing.
  if (drawnDone_ != done_ || cleared_) draw();
  std::fputs("\n", stderr);
  std::fflush(stderr);
  group_ = 0;
}

void Progress::draw() {
  drawnDone_ = done_;
  cleared_ = false;
  std::string line = "\r\033[K" + label_ + ": " + std::to_string(done_);
  if (total_ > 0) line += "/" + std::to_string(total_);
  line += " frames";
  // The rate over the frames after the first, once there is enough time to measure it.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // start_ is taken when the first frame is done, so that frame is left out of the rate: 11 frames
  // after 2 seconds give 10 / 2 = 5.0 fps.
  if (done_ > 1 && seconds >= 0.2) {
    char rate[32];
    std::snprintf(rate, sizeof(rate), ", %.1f fps", static_cast<double>(done_ - 1) / seconds);
    line += rate;
  }
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace qzhost
