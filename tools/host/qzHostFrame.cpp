#include "host/qzHostFrame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <opencv2/imgproc.hpp>

namespace qzhost {
namespace {

// Full-range BT.601 chroma weights of B, G and R in units of 1/65536; each set sums to 0.
constexpr int kCbB = 32768, kCbG = -21710, kCbR = -11058;
constexpr int kCrB = -5329, kCrG = -27439, kCrR = 32768;

// 128 + a weighted sum of n = 2^(shift - 16) pixels divided by n, rounded (halves up) and clamped
// to a byte. Sums of at most 8 pixels keep the products within 32 bits.
inline uint8_t chromaByte(int weighted, int shift) {
  const int mean = (weighted + (1 << (shift - 1))) >> shift;
  return static_cast<uint8_t>(std::clamp(128 + mean, 0, 255));
}

// Writes one pair Cb, Cr per block of 4 x rowsPerChroma pixels of a picture of Channels channels
// (B, G, R first) into the second plane.
template <int Channels>
void chromaPairs(const cv::Mat& picture, int pairs, int rows, int rowsPerChroma, Planes& planes) {
  const int shift = rowsPerChroma == 2 ? 19 : 18;  // 16 + log2 of the block's pixel count
  const bool twoRows = rowsPerChroma == 2;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* top = picture.ptr<uint8_t>(r * rowsPerChroma);
    const uint8_t* bottom = picture.ptr<uint8_t>(r * rowsPerChroma + rowsPerChroma - 1);
    uint8_t* out = planes.plane2.data() + static_cast<size_t>(r) * planes.plane2Width;
    for (int p = 0; p < pairs; ++p, top += 4 * Channels, bottom += 4 * Channels, out += 2) {
      int sb = 0, sg = 0, sr = 0;
      for (int i = 0; i < 4 * Channels; i += Channels) {
        sb += top[i];
        sg += top[i + 1];
        sr += top[i + 2];
      }
      if (twoRows) {
        for (int i = 0; i < 4 * Channels; i += Channels) {
          sb += bottom[i];
          sg += bottom[i + 1];
          sr += bottom[i + 2];
        }
      }
      out[0] = chromaByte(kCbB * sb + kCbG * sg + kCbR * sr, shift);
      out[1] = chromaByte(kCrB * sb + kCrG * sg + kCrR * sr, shift);
    }
  }
}

}  // namespace

void toPlanes(const cv::Mat& picture, int32_t pixelFormat, bool colour, Planes& planes) {
  CV_Assert(picture.depth() == CV_8U && picture.dims == 2);
  const int width = picture.cols, height = picture.rows;
  planes.width = width;
  planes.height = height;
  planes.pixelFormat = pixelFormat;
  planes.luma.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  cv::Mat luma(height, width, CV_8UC1, planes.luma.data());

  // Chroma rows hold width/2 bytes; a plane is at least one byte by one row, as the engine
  // refuses an empty second plane.
  const int rowsPerChroma = pixelFormat == 1 ? 2 : 1;
  planes.plane2Width = std::max(1, width / 2);
  planes.plane2Height = std::max(1, height / rowsPerChroma);
  planes.plane2.assign(
      static_cast<size_t>(planes.plane2Width) * static_cast<size_t>(planes.plane2Height), 128);

  if (picture.channels() == 1) {
    picture.copyTo(luma);
    return;
  }
  const int toGrey = picture.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY;
  cv::cvtColor(picture, luma, toGrey);
  if (!colour) return;

  // One chroma pair per block of 4 x rowsPerChroma pixels, from the block's channel sums.

  const int pairs = width / 4, rows = height / rowsPerChroma;
  if (picture.channels() == 4) {
    chromaPairs<4>(picture, pairs, rows, rowsPerChroma, planes);
  } else {
    chromaPairs<3>(picture, pairs, rows, rowsPerChroma, planes);
  }
}

QZ_LPR_Frame frameRecord(Planes& planes) {
  QZ_LPR_Frame frame{};
  frame.pixels = planes.luma.data();
  frame.width = planes.width;
  frame.height = planes.height;
  frame.stride = planes.width;
  frame.plane2 = planes.plane2.data();
  frame.plane2Width = planes.plane2Width;
  frame.plane2Height = planes.plane2Height;
  frame.pixelFormat = planes.pixelFormat;
  return frame;
}

QZ_LPR_TimeStamp localTimeStamp(int64_t epochMs) {
  int64_t seconds = epochMs / 1000, ms = epochMs % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  QZ_LPR_TimeStamp stamp{};
  stamp.year = static_cast<uint16_t>(local.tm_year + 1900);
  stamp.month = static_cast<uint16_t>(local.tm_mon);
  stamp.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  stamp.day = static_cast<uint16_t>(local.tm_mday);
  stamp.hour = static_cast<uint16_t>(local.tm_hour);
  stamp.minute = static_cast<uint16_t>(local.tm_min);
  stamp.second = static_cast<uint16_t>(local.tm_sec);
  stamp.milliseconds = static_cast<uint16_t>(ms);
  return stamp;
}

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool parseLocalTime(const std::string& text, int64_t& epochMs) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  char separator = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator,
                  &hour, &minute, &second, &consumed) != 7 ||
      (separator != ' ' && separator != 'T')) {
    return false;
  }
  int ms = 0;
  const std::string rest = text.substr(static_cast<size_t>(consumed));
  if (!rest.empty()) {
    if (rest.size() < 2 || rest.size() > 4 || rest[0] != '.') return false;
    int scale = 100;
    for (size_t i = 1; i < rest.size(); ++i, scale /= 10) {
      if (rest[i] < '0' || rest[i] > '9') return false;
      ms += (rest[i] - '0') * scale;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  if (local.tm_mday != day) return false;  // 31 April
  if (t < 0 || static_cast<int64_t>(t) > kLastStampSecond) return false;
  epochMs = static_cast<int64_t>(t) * 1000 + ms;
  return true;
}

}  // namespace qzhost
