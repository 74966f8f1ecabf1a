// What the backend and the trial helper (qzlpr_trial) say to each other. Shared by both sides;
// it needs nothing but the standard library, so the helper links no part of the engine.
//
// The request is the helper's standard input: a sealed memory file the parent wrote whole before
// the helper started, and from which the engine then imports (so the model the helper tries is
// byte for byte the one the engine imports, and nothing can change it in between); or, where the
// host's file-size limit forbids such a file, a socket through which the parent sends the same
// bytes and then shuts its end. All integers little-endian:
//   "QZTR"                       magic
//   u32 version                  kProtocolVersion
//   u32 n, then n names          the model's graph inputs that are not initializers, graph order
//   n ranges                     the values each input is fed: f32 lowest, f32 highest (bits),
//                                u8 flags (1: whole numbers only)
//   u32 m, then m names          the outputs the engine asks for
//   u32 k, then k steps          the shapes the model is tried at:
//       u8 flags                 1: run a forward (else only the layer shapes);
//                                2: the largest batch, compared with single images

//       n shapes: u32 rank, rank x i32 dims
//   u64 size, then the model's bytes
// A name is a u32 length and its bytes.
//
// The report is the helper's standard output, one line per event, each written as it happens so
// that the parent knows which step a helper that dies was in:
//   "R <baseline kB> <version>"                         started, limits set, request read
//   "A <host's kB> <trial's kB>"                        after "R", where the hard address-space
//                                                       limit it inherited (RLIMIT_AS) is below
//                                                       the address space the trial gives it:
//                                                       that hard limit is then its limit
//   "B <step> <microseconds>"                           a step begins; the helper's processor
//                                                       time so far
//   "E <step> <outcome> <peak kB> <microseconds> <text>"  it ended
//   "C <step> <signal>"                                 the helper is ending by a crash signal
//                                                       (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
//                                                       SIGABRT, SIGTRAP) or its processor
//                                                       limit (SIGXCPU), in that step
// Steps: 0 the import; then for feed i, 1 + 2i its layer shapes and 2 + 2i its forward. A forward
// step that runs more than one forward (the constant images, see constantStep) says "B <step>"
// again before each further forward, so that every forward has its own clock. Where the layer
// shapes fail on a network that has not run a forward yet, at a feed with a forward, the forward
// step runs within the layer shapes step (its "B" and "E" lines between theirs, then "B 1 + 2i"
// again), and the layer shapes step ends with the shapes asked after that forward; it ends ok
// when the forward failed, which the forward step reports.
// The peak is the process's peak resident memory so far (VmHWM); the time is the step's processor
// time (a forward's: of the forward alone at the largest batch, without the single-image
// comparison; the slowest of a step's forwards), exact also for a step shorter than a scheduler
// tick, and the parent judges it against the step's budget whether or not it looked meanwhile. The
// text (one line) is OpenCV's message of a failure.
//
// The helper's arguments: the address space it may map beyond what it maps at start (MiB), the
// processor seconds of the import and of the layer shapes at one shape, the parent's pid, the
// processor seconds of one forward, of its start, and its stack (bytes). It exits before its "R"
// line with one of the statuses below when it cannot run as the trial needs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qz {
namespace trial {

inline constexpr char kRequestMagic[4] = {'Q', 'Z', 'T', 'R'};
// The version of this protocol; a helper of another version is not used. Versions lie above 1024:
// a helper from before versions reads the field as its count of inputs, which it takes only up to
// 1024, and rejects the request (kExitBadRequest); a request from before versions has its count of
// inputs there, which a helper takes for another version (kExitOtherVersion).
inline constexpr uint32_t kProtocolVersion = 1025;

// The helper's exit statuses where it cannot run as the trial needs.
inline constexpr int kExitBadRequest = 2;     // the request does not parse
inline constexpr int kExitNoReport = 3;       // the report cannot be written
inline constexpr int kExitOrphan = 4;         // its parent is already another process
inline constexpr int kExitNoDeathSignal = 5;  // PR_SET_PDEATHSIG fails: it could outlive its parent
inline constexpr int kExitOtherVersion = 6;   // the request is of another protocol version

enum class Outcome : int {
  kOk = 0,
  kFailed = 1,    // OpenCV threw
  kNoMemory = 2,  // an allocation failed (the address-space limit)
  kDiffers = 3,   // the largest batch gives other results than single images
};

struct Step {
  bool forward = true;      // a forward at these shapes, not only the layer shapes
  bool batchCheck = false;  // the largest batch: a failure falls back to single images
  std::vector<std::vector<int32_t>> shapes;  // one per input
};

// The values the engine feeds an input after its preprocessing (the grid detector's float input:
// pixel - 127, so -127..128 in whole numbers; a reader's float input: pixel / 255, 0..1).
struct ValueRange {
  float lowest = 0.0f;
  float highest = 250.0f;
  bool integral = true;
};

struct Request {
  std::vector<std::string> inputs;
  std::vector<ValueRange> ranges;  // per input; one left out: the default range
  std::vector<std::string> outputs;
  std::vector<Step> steps;
};

inline void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void putU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void putFloat(std::string& out, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  putU32(out, bits);
}
inline void putName(std::string& out, const std::string& s) {
  putU32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

// The request without the model: the part of the cache key that is not the model's bytes.
inline std::string encodeRequestHead(const Request& r) {
  std::string out(kRequestMagic, 4);
  putU32(out, kProtocolVersion);
  putU32(out, static_cast<uint32_t>(r.inputs.size()));
  for (const std::string& n : r.inputs) putName(out, n);
  for (size_t i = 0; i < r.inputs.size(); ++i) {
    const ValueRange range = i < r.ranges.size() ? r.ranges[i] : ValueRange();
    putFloat(out, range.lowest);
    putFloat(out, range.highest);
    out.push_back(static_cast<char>(range.integral ? 1 : 0));
  }
  putU32(out, static_cast<uint32_t>(r.outputs.size()));
  for (const std::string& n : r.outputs) putName(out, n);
  putU32(out, static_cast<uint32_t>(r.steps.size()));
  for (const Step& s : r.steps) {
    out.push_back(static_cast<char>((s.forward ? 1 : 0) | (s.batchCheck ? 2 : 0)));
    for (const std::vector<int32_t>& shape : s.shapes) {
      putU32(out, static_cast<uint32_t>(shape.size()));
      for (const int32_t d : shape) putU32(out, static_cast<uint32_t>(d));
    }
  }
  return out;
}

// Reads a request head from [p, end); false when it does not parse. `p` ends at the model size.
class RequestReader {
 public:
  RequestReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  bool read(Request& r) {
    if (!has(4) ||
        std::string(reinterpret_cast<const char*>(p_), 4) != std::string(kRequestMagic, 4))
      return false;
    p_ += 4;
    if (!u32(version_) || version_ != kProtocolVersion) return false;
    uint32_t n = 0, m = 0, k = 0;
    if (!u32(n) || n == 0 || n > 1024) return false;
    r.inputs.resize(n);
    for (std::string& s : r.inputs)
      if (!name(s)) return false;
    r.ranges.resize(n);
    for (ValueRange& range : r.ranges) {
      if (!f32(range.lowest) || !f32(range.highest) || !has(1)) return false;
      range.integral = (*p_++ & 1) != 0;
      if (!(range.lowest <= range.highest) || !(std::fabs(range.lowest) <= 1e6f) ||
          !(std::fabs(range.highest) <= 1e6f))
        return false;
    }
    if (!u32(m) || m > 4096) return false;
    r.outputs.resize(m);
    for (std::string& s : r.outputs)
      if (!name(s)) return false;
    if (!u32(k) || k > 1024) return false;
    r.steps.resize(k);
    for (Step& s : r.steps) {
      if (!has(1)) return false;
      s.forward = (*p_ & 1) != 0;
      s.batchCheck = (*p_++ & 2) != 0;
      s.shapes.resize(n);
      for (std::vector<int32_t>& shape : s.shapes) {
        uint32_t rank = 0;
        if (!u32(rank) || rank > 8) return false;
        shape.resize(rank);
        for (int32_t& d : shape) {
          uint32_t v = 0;
          if (!u32(v) || v == 0 || v > (1u << 30)) return false;
          d = static_cast<int32_t>(v);
        }
      }
    }
    return true;
  }
  bool u64(uint64_t& v) {
    if (!has(8)) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p_[i]) << (8 * i);
    p_ += 8;
    return true;
  }
  // The request's version, once read (kProtocolVersion before).
  uint32_t version() const { return version_; }
  const uint8_t* position() const { return p_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

 private:
  bool has(size_t n) const { return static_cast<size_t>(end_ - p_) >= n; }
  bool u32(uint32_t& v) {
    if (!has(4)) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p_[i]) << (8 * i);
    p_ += 4;
    return true;
  }
  bool f32(float& v) {
    uint32_t bits = 0;
    if (!u32(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool name(std::string& s) {
    uint32_t len = 0;
    if (!u32(len) || len > 4096 || !has(len)) return false;
    s.assign(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t version_ = kProtocolVersion;
};

// The deterministic, non-constant value of element `i` of image `image` of an input fed `range`: a
// ramp through 251 steps from the range's lowest to its highest value (both ends included) that
// differs from image to image, so that a model that mixes up the images of a batch gives other
// results than single images.
inline float trialInputValue(size_t i, size_t image, const ValueRange& range = ValueRange()) {
  const size_t step = (i * 37 + image * 101 + (i / 7) * 11) % 251;
  if (step == 0) return range.lowest;
  if (step == 250) return range.highest;
  const double v =
      static_cast<double>(range.lowest) +
      (static_cast<double>(range.highest) - range.lowest) * static_cast<double>(step) / 250.0;
  const float f = static_cast<float>(range.integral ? std::round(v) : v);
  return std::min(std::max(f, range.lowest), range.highest);
}

// The constant images of the trial, besides the ramps: every element the range's lowest value, its
// highest, or the middle (rounded down to a whole number where the range holds only those). Models
// whose layers fail on a uniform input (a logarithm of a black frame fed as pixel - 127 gives no
// number anywhere) fail there.
inline constexpr int kConstantImages = 3;
inline float constantInputValue(int which, const ValueRange& range) {
  if (which == 0) return range.lowest;
  if (which == 1) return range.highest;
  const double middle = (static_cast<double>(range.lowest) + range.highest) / 2.0;
  return static_cast<float>(range.integral ? std::floor(middle) : middle);
}

// The step whose forward also runs the constant images: the single-image forward with the fewest
// input elements (the first of equals), so that the constant images cost the cheapest forwards;
// -1 when there is none.
inline int constantStep(const Request& r) {
  int best = -1;
  uint64_t fewest = 0;
  for (size_t s = 0; s < r.steps.size(); ++s) {
    const Step& step = r.steps[s];
    if (!step.forward || step.batchCheck) continue;
    uint64_t elements = 0;
    for (const std::vector<int32_t>& shape : step.shapes) {
      uint64_t n = 1;
      for (const int32_t d : shape) n *= static_cast<uint64_t>(d);
      elements += n;
    }
    if (best < 0 || elements < fewest) {
      best = static_cast<int>(s);
      fewest = elements;
    }
  }
  return best;
}

}  // namespace trial
}  // namespace qz
