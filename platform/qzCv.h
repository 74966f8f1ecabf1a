// Bridges between the platform's frames and OpenCV matrices.
#pragma once

#include <opencv2/core.hpp>

#include "platform/qzFrame.h"

namespace qz {

// A cv::Mat header over plane `index` of the frame (no copy): the plane's rows,
// its row stride and the element type of the format (CV_8UC1, CV_8UC3, CV_32FC1
// or CV_32FC3). The chroma plane of a two-plane format is viewed as CV_8UC1
// with its nominal size. Throws qz::Exception when the plane is too small.
cv::Mat planeAsMat(const Frame& frame, int index = 0);
// A frame over the matrix's memory (no copy): CV_8UC1 gives kGray8, CV_8UC3
// kBGR8, CV_32FC3 kBGRF32. The matrix must outlive the frame.
Frame frameFromMat(const cv::Mat& mat);

}  // namespace qz
