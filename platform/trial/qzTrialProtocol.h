// What the backend and the trial helper (qzlpr_trial) say to each other. Shared by both sides;
// it needs nothing but the standard library, so the helper links no part of the engine.
//
// The request is the helper's standard input, a sealed memory file the parent wrote whole before
// the helper started (so the model the helper tries is byte for byte the one the engine imports,
// and nothing can change it in between). All integers little-endian:
//   "QZTR"                       magic
//   u32 n, then n names          the model's graph inputs that are not initializers, graph order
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
//   "R <baseline kB>"                                   started, limits set, request read
//   "B <step>"                                          a step begins
//   "E <step> <outcome> <peak kB> <microseconds> <text>"  it ended
// Steps: 0 the import; then for feed i, 1 + 2i its layer shapes and 2 + 2i its forward.
// The peak is the process's peak resident memory so far (VmHWM); the time is a forward's
// processor time (of the forward alone at the largest batch, without the single-image
// comparison), and another step's wall clock. The text
// (one line) is OpenCV's message of a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz {
namespace trial {

inline constexpr char kRequestMagic[4] = {'Q', 'Z', 'T', 'R'};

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

struct Request {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<Step> steps;
};

inline void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void putU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void putName(std::string& out, const std::string& s) {
  putU32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

// The request without the model: the part of the cache key that is not the model's bytes.
inline std::string encodeRequestHead(const Request& r) {
  std::string out(kRequestMagic, 4);
  putU32(out, static_cast<uint32_t>(r.inputs.size()));
  for (const std::string& n : r.inputs) putName(out, n);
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
    uint32_t n = 0, m = 0, k = 0;
    if (!u32(n) || n == 0 || n > 1024) return false;
    r.inputs.resize(n);
    for (std::string& s : r.inputs)
      if (!name(s)) return false;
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
  bool name(std::string& s) {
    uint32_t len = 0;
    if (!u32(len) || len > 4096 || !has(len)) return false;
    s.assign(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
};

// The deterministic, non-constant value of element `i` of image `image` of an input: a ramp
// through 0..250 that differs from image to image, so that a model that mixes up the images of a
// batch gives other results than single images.
inline float trialInputValue(size_t i, size_t image) {
  return static_cast<float>((i * 37 + image * 101 + (i / 7) * 11) % 251);
}

}  // namespace trial
}  // namespace qz
