// Model containers: one file holding one or more network models keyed by text.
//
// A model file is either
//   - a plain ONNX model (anything that does not start with the container
//     magic): a container of one entry under the key "", or
//   - a container of ours, all integers little-endian:
//       offset 0  4 bytes   magic "QZNC"
//       offset 4  uint32    version, 1
//       offset 8  uint32    entry count n, 1 to 1024
//       then n entries, one after the other:
//                 uint32    key length k, at most 4096
//                 k bytes   key text (UTF-8, no NUL), unique within the file
//                 uint64    data length d
//                 d bytes   the entry's ONNX model
//     Nothing may follow the last entry. Every length is checked against the
//     bytes left before it is used.
// The keys name model variants, e.g. "st2_opt1" or "0".."3"; INetBackend::load
// picks one by its variant text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qz {

class Container {
 public:
  Container() = default;
  // Keys in file order.
  std::vector<std::string> getKeys() const;
  bool hasKey(const std::string& key) const;
  // Bytes of the entry; throws qz::Exception(kStatusNotFound) for a missing key.
  const std::string& get(const std::string& key) const;
  // The entry for a variant text: the exact key, else "", else
  // qz::Exception(kStatusNotFound).
  const std::string& select(const std::string& variant) const;
  void add(std::string key, std::string data);  // throws on a duplicate key
  size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The largest model file read, a container of several variants included.
inline constexpr uint64_t kMaxModelFileBytes = uint64_t{1} << 30;

// Reads a model file: a container or a plain ONNX model. Throws qz::Exception
// (kStatusNotFound for a missing or unreadable file, kStatusBadModel for a
// malformed container or a file above kMaxModelFileBytes, which is refused by
// its size before it is read).
Container loadNetContainer(const std::string& path);
// Reads only the model `variant` picks from the file at `path` (a plain model, or the entry of
// the exact key, else of "", else qz::Exception(kStatusNotFound)), with the failures of
// loadNetContainer; a model above `maxBytes` is refused (kStatusBadModel) before it is copied.
// The file's other bytes are freed before it returns.
std::string loadNetModel(const std::string& path, const std::string& variant, uint64_t maxBytes);
// Parses container bytes as loadNetContainer does (`name` only for messages).
Container parseNetContainer(const std::string& bytes, const std::string& name = "");
// The same, keeping the bytes of a plain model without a copy.
Container parseNetContainer(std::string&& bytes, const std::string& name = "");
// The container encoding of `container` (always the container form).
std::string serializeNetContainer(const Container& container);
// Writes serializeNetContainer(container) to path; throws qz::Exception on failure.
void saveNetContainer(const Container& container, const std::string& path);

}  // namespace qz
