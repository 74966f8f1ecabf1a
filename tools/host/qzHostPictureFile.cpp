#include "host/qzHostPictureFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "qz_lpr.h"

namespace qzhost {

const char kEmpty[] = "the file is empty";

namespace {

static_assert(QZ_LPR_MAX_FRAME_SIZE == 5760, "sizeProblem names the engine's limit");

uint32_t byteAt(const std::string& b, size_t at) { return static_cast<unsigned char>(b[at]); }

uint32_t bigEndian16(const std::string& b, size_t at) {
  return byteAt(b, at) << 8 | byteAt(b, at + 1);
}

uint32_t bigEndian32(const std::string& b, size_t at) {
  return bigEndian16(b, at) << 16 | bigEndian16(b, at + 2);
}

uint32_t littleEndian(const std::string& b, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | byteAt(b, at + static_cast<size_t>(i));
  return value;
}

bool startsWith(const std::string& b, const char* prefix, size_t at = 0) {
  const size_t n = std::strlen(prefix);
  return b.size() >= at + n && b.compare(at, n, prefix) == 0;
}

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool isJpeg(const std::string& b) { return b.size() >= 3 && startsWith(b, "\xFF\xD8\xFF"); }

// Markers that stand alone, without a length: the restart markers, TEM and SOI.
bool standsAlone(uint32_t marker) { return (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01; }

// The start-of-frame markers, which hold the picture's size: C0..CF but DHT, JPG and DAC.
bool isFrameStart(uint32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the JPEG file's markers from its start. Returns true when the end-of-image marker is
// reached; the size of the first start-of-frame segment goes to width and height (0 if none).
// Example: FFD8 FFE0 <16-byte segment> ... FFDA <scan header> <entropy data> FFD9.
bool walkJpeg(const std::string& b, int64_t& width, int64_t& height) {
  width = height = 0;
  size_t at = 2;
  for (;;) {
    // A marker is 0xFF (possibly several, as fill) and a code; bytes before it are passed over as
    // the decoder passes over them.
    while (at < b.size() && byteAt(b, at) != 0xFF) ++at;
    while (at < b.size() && byteAt(b, at) == 0xFF) ++at;
    if (at >= b.size()) return false;
    const uint32_t marker = byteAt(b, at++);
    if (marker == 0xD9) return true;
    if (standsAlone(marker)) continue;
    if (at + 2 > b.size()) return false;
    const size_t length = bigEndian16(b, at);
    if (isFrameStart(marker) && width == 0 && at + 7 <= b.size()) {
      height = bigEndian16(b, at + 3);
      width = bigEndian16(b, at + 5);
    }
    if (length < 2 || at + length > b.size()) return false;
    at += length;
    if (marker != 0xDA) continue;
    // Entropy-coded data up to the next marker: 0xFF is followed by 0 (a stuffed byte), by a
    // restart marker inside the data, or by the marker that ends it.
    for (;; ++at) {
      if (at + 1 >= b.size()) return false;
      if (byteAt(b, at) != 0xFF) continue;
      const uint32_t next = byteAt(b, at + 1);
      if (next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
    }
  }
}

// Name of the chunk at `at` of a PNG file, printable or not.
std::string chunkName(const std::string& b, size_t at) {
  std::string name = b.substr(at, 4);
  for (char& c : name) c = std::isalpha(static_cast<unsigned char>(c)) ? c : '?';
  return name;
}

// Parses the next whole number of a PNM header at `at` (blanks and '#' comments before it).
bool pnmNumber(const std::string& b, size_t& at, int64_t& value) {
  for (;;) {
    while (at < b.size() && std::isspace(static_cast<unsigned char>(b[at]))) ++at;
    if (at >= b.size() || b[at] != '#') break;
    while (at < b.size() && b[at] != '\n' && b[at] != '\r') ++at;
  }
  if (at >= b.size() || !std::isdigit(static_cast<unsigned char>(b[at]))) return false;
  value = 0;
  for (; at < b.size() && std::isdigit(static_cast<unsigned char>(b[at])); ++at) {
    if (value > 1000000000) return false;
    value = value * 10 + (b[at] - '0');
  }
  return true;
}

// The most bytes read from a pipe: more than any picture the engine takes needs.
constexpr size_t kMaxPipeBytes = size_t{1} << 30;

constexpr int kAnyDepth = cv::IMREAD_ANYCOLOR | cv::IMREAD_ANYDEPTH;

// A floating-point picture holding 0..1 in 8 bits: each value times 255, rounded, below 0 (and
// NaN) 0, above 255 (and +infinity) 255.
template <typename T>
cv::Mat scaledUnit(const cv::Mat& picture) {
  cv::Mat out(picture.rows, picture.cols, CV_MAKETYPE(CV_8U, picture.channels()));
  const int values = picture.cols * picture.channels();
  for (int r = 0; r < picture.rows; ++r) {
    const T* in = picture.ptr<T>(r);
    uint8_t* to = out.ptr<uint8_t>(r);
    for (int i = 0; i < values; ++i) {
      const double v = static_cast<double>(in[i]) * 255.0;
      to[i] = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(cvRound(v));
    }
  }
  return out;
}

// The samples of depth in words: "32-bit signed integers".
std::string samplesNamed(int depth) {
  switch (depth) {
    case CV_8S:
      return "8-bit signed integers";
    case CV_16U:
      return "16-bit unsigned integers";
    case CV_16S:
      return "16-bit signed integers";
    case CV_32S:
      return "32-bit signed integers";
    case CV_16F:
      return "16-bit floating-point numbers";
    default:
      return "of OpenCV depth " + std::to_string(depth);
  }
}

// The decoded picture in 8 bits: floating point scaled from 0..1; other depths decoded again by
// the decoder's own conversion (again()), which takes 16-bit and 8-bit signed samples but no
// 32-bit integers: for those, refused names the type.
template <typename Again>
cv::Mat toEightBits(cv::Mat picture, const Again& again, std::string& refused) {
  if (picture.empty() || picture.depth() == CV_8U) return picture;
  if (picture.depth() == CV_32F) return scaledUnit<float>(picture);
  if (picture.depth() == CV_64F) return scaledUnit<double>(picture);
  const int depth = picture.depth();
  picture = depth == CV_32S ? cv::Mat() : again();
  if (picture.empty()) {
    refused = "its samples are " + samplesNamed(depth) +
              ", which the host does not read (it reads 8- and 16-bit integers and floating "
              "point)";
  }
  return picture;
}

}  // namespace

std::string cutShortProblem(const std::string& b) {
  if (isJpeg(b)) {
    int64_t width = 0, height = 0;
    if (walkJpeg(b, width, height)) return std::string();
    return "the JPEG data stops before its end-of-image marker (the file is cut short)";
  }
  if (!startsWith(b, kPngSignature)) return std::string();
  // Chunks: a 4-byte length, a 4-byte name, the data and a 4-byte check value.
  for (size_t at = 8;;) {
    if (at + 8 > b.size()) {
      return "the PNG data stops before its IEND chunk (the file is cut short)";
    }
    const uint64_t end = at + 12 + static_cast<uint64_t>(bigEndian32(b, at));
    if (end > b.size()) {
      return "the PNG data stops inside its " + chunkName(b, at + 4) +
             " chunk, before its IEND chunk (the file is cut short)";
    }
    if (startsWith(b, "IEND", at + 4)) return std::string();
    at = static_cast<size_t>(end);
  }
}

bool headerSize(const std::string& b, int64_t& width, int64_t& height) {
  width = height = 0;
  if (isJpeg(b)) {
    walkJpeg(b, width, height);
  } else if (startsWith(b, kPngSignature) && startsWith(b, "IHDR", 12) && b.size() >= 24) {
    width = bigEndian32(b, 16);
    height = bigEndian32(b, 20);
  } else if (startsWith(b, "BM") && b.size() >= 26) {
    const bool core = littleEndian(b, 14, 4) == 12;  // the old header: 16-bit sizes
    width = core ? littleEndian(b, 18, 2) : static_cast<int32_t>(littleEndian(b, 18, 4));
    height = core ? littleEndian(b, 20, 2) : static_cast<int32_t>(littleEndian(b, 22, 4));
    width = std::llabs(width);
    height = std::llabs(height);  // negative: rows stored top down
  } else if (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8) && b.size() >= 30) {
    if (startsWith(b, "VP8X", 12)) {
      width = littleEndian(b, 24, 3) + 1;
      height = littleEndian(b, 27, 3) + 1;
    } else if (startsWith(b, "VP8L", 12)) {
      const uint32_t bits = littleEndian(b, 21, 4);
      width = (bits & 0x3FFF) + 1;
      height = (bits >> 14 & 0x3FFF) + 1;
    } else if (startsWith(b, "VP8 ", 12)) {
      width = littleEndian(b, 26, 2) & 0x3FFF;
      height = littleEndian(b, 28, 2) & 0x3FFF;
    }
  } else if (b.size() >= 3 && b[0] == 'P' && std::strchr("123456fF", b[1]) != nullptr &&
             std::isspace(static_cast<unsigned char>(b[2]))) {
    size_t at = 2;
    if (!pnmNumber(b, at, width) || !pnmNumber(b, at, height)) width = height = 0;
  }
  return width > 0 && height > 0;
}

std::string readPictureBytes(const std::string& path, std::string& bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::strerror(errno);
  constexpr size_t kHead = 64 * 1024;
  bytes.clear();
  char buffer[kHead];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof(buffer), file.get());
    bytes.append(buffer, got);
    if (got < sizeof(buffer)) break;
    const bool whole =
        bytes.compare(0, 3, "\xFF\xD8\xFF") == 0 || bytes.compare(0, 4, "\x89PNG") == 0;
    if (!whole) return std::string();
  }
  if (std::ferror(file.get())) return std::strerror(errno);
  return std::string();
}

cv::Mat decodePicture(const std::string& path, std::string& refused) {
  return toEightBits(
      cv::imread(path, kAnyDepth), [&path] { return cv::imread(path, cv::IMREAD_ANYCOLOR); },
      refused);
}

cv::Mat decodePictureBytes(const std::string& bytes, std::string& refused) {
  const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
  return toEightBits(
      cv::imdecode(buffer, kAnyDepth),
      [&buffer] { return cv::imdecode(buffer, cv::IMREAD_ANYCOLOR); }, refused);
}

std::string readPipeBytes(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
  bytes.clear();
  std::vector<char> buffer(1 << 16);
  int cause = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      cause = got < 0 ? errno : 0;
      break;
    }
    bytes.append(buffer.data(), static_cast<size_t>(got));
    if (bytes.size() > kMaxPipeBytes) break;
  }
  ::close(fd);
  if (cause != 0) return std::string("cannot be read: ") + std::strerror(cause);
  if (bytes.size() > kMaxPipeBytes) {
    return "cannot be read as an image: more than 1 GiB comes through the pipe";
  }
  if (bytes.empty()) return "nothing comes through the pipe";
  return std::string();
}

std::string pictureBytesProblem(const std::string& bytes) {
  if (bytes.empty()) return kEmpty;
  const std::string cut = cutShortProblem(bytes);
  if (!cut.empty()) return "cannot be read as an image: " + cut;
  int64_t width = 0, height = 0;
  if (headerSize(bytes, width, height)) return sizeProblem(width, height);
  return std::string();
}

std::string sizeProblem(int64_t width, int64_t height) {
  if (width <= QZ_LPR_MAX_FRAME_SIZE && height <= QZ_LPR_MAX_FRAME_SIZE) return std::string();
  return "too large: " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than the 5,760 pixels wide or high the engine takes";
}

}  // namespace qzhost
