// Model containers (format in qzContainer.h).
#include "platform/qzContainer.h"

#include <cstring>
#include <fstream>

#include "platform/qzException.h"
#include "platform/qzPaths.h"

namespace qz {
namespace {

constexpr char kMagic[4] = {'Q', 'Z', 'N', 'C'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxEntries = 1024;
constexpr uint32_t kMaxKeyLength = 4096;

// Reads little-endian integers from a byte string, checking every length.
class Reader {
 public:
  // Keeps references, not copies, so both strings must outlive the reader.
  Reader(const std::string& bytes, const std::string& name) : bytes_(bytes), name_(name) {}
  // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. Going through uint8_t keeps
  // a byte of 0x80 or above from being sign-extended over the higher bits. The width must be at
  // most 8.
  uint64_t readUint(size_t width) {
    need(width);
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[pos_ + i])) << (8 * i);
    pos_ += width;
    return v;
  }
  std::string readBytes(uint64_t n) {
    need(n);
    std::string s = bytes_.substr(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return s;
  }
  // Passes over n bytes; returns where they start.
  size_t skip(uint64_t n) {
    need(n);
    const size_t at = pos_;
    pos_ += static_cast<size_t>(n);
    return at;
  }
  size_t left() const { return bytes_.size() - pos_; }
  [[noreturn]] void fail(const std::string& why) const {
    throw Exception(kStatusBadModel, "Malformed model container" +
                                         (name_.empty() ? std::string() : " '" + name_ + "'") +
                                         ": " + why);
  }

 private:
  // Compares n with the bytes left instead of adding it to pos_, so a 64-bit length near the
  // maximum can't wrap around and pass. Once this returns, n is no larger than the string, which
  // makes the callers' casts to size_t lossless.
  void need(uint64_t n) const {
    if (n > left()) fail("truncated data.");
  }
  const std::string& bytes_;
  const std::string& name_;
  // Needs a string of at least 4 bytes, otherwise left() would wrap; indexContainer checks that
  // before it builds a reader.
  size_t pos_ = 4;  // after the magic
};

// The inverse of Reader::readUint: 513 with width 4 is written as 01 02 00 00.
void putUint(std::string& out, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The entry a variant text picks, among entries in file order whose key keyOf gives: the exact
// key, else "", else qz::Exception(kStatusNotFound).
template <typename Entry, typename KeyOf>
const Entry& selectVariant(const std::vector<Entry>& entries, const std::string& variant,
                           KeyOf keyOf) {
  // The keys form the outer loop so that an exact match anywhere beats an earlier "" entry: with
  // the keys "", "a" in file order, variant "a" picks the second and variant "b" the first. The
  // result refers into entries and lives no longer than they do.
  for (const std::string& key : {variant, std::string()})
    for (const Entry& e : entries)
      if (keyOf(e) == key) return e;
  throw Exception(kStatusNotFound, "Model variant '" + variant + "' is not in the container.");
}

}  // namespace

std::vector<std::string> Container::getKeys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& e : entries_) keys.push_back(e.first);
  return keys;
}

bool Container::hasKey(const std::string& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return true;
  return false;
}

const std::string& Container::get(const std::string& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return e.second;
  throw Exception(kStatusNotFound, "Model container has no entry '" + key + "'.");
}

const std::string& Container::select(const std::string& variant) const {
  return selectVariant(entries_, variant,
                       [](const auto& e) -> const std::string& { return e.first; })
      .second;
}

void Container::add(std::string key, std::string data) {
  // Must run before the key is moved from. It keeps keys unique, so get and select have one
  // possible answer for each key.
  if (hasKey(key)) throw Exception(kStatusBadArgument, "Duplicate container key '" + key + "'.");
  entries_.emplace_back(std::move(key), std::move(data));
}

Container parseNetContainer(const std::string& bytes, const std::string& name) {
  // The temporary copy selects the rvalue overload, which does the parsing; passing bytes itself
  // would call this overload again without end.
  return parseNetContainer(std::string(bytes), name);
}

namespace {

// Where each entry of container bytes lies; a plain model (no magic) gives one entry, key "",
// over all the bytes.
struct EntrySpan {
  std::string key;
  size_t offset;
  size_t length;
};

// A plain model's one entry spans all the bytes.
bool isPlain(const std::vector<EntrySpan>& entries) {
  // Offset 0 is enough to tell the two forms apart: in a container, data starts at byte 24 at the
  // earliest, after the 12-byte header, a 4-byte key length, an empty key and an 8-byte data
  // length.
  return entries.size() == 1 && entries[0].offset == 0;
}

std::vector<EntrySpan> indexContainer(const std::string& bytes, const std::string& name) {
  // The size is tested first because memcmp reads four bytes. Anything shorter, or with other
  // leading bytes, counts as a plain model, and its content isn't examined here.
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    if (bytes.empty())
      throw Exception(kStatusBadModel,
                      "Model file" + (name.empty() ? "" : " '" + name + "'") + " is empty.");
    return {EntrySpan{"", 0, bytes.size()}};
  }
  Reader r(bytes, name);
  const uint64_t version = r.readUint(4);
  if (version != kVersion) r.fail("unknown version " + std::to_string(version) + ".");
  const uint64_t count = r.readUint(4);
  if (count == 0 || count > kMaxEntries) r.fail("bad entry count " + std::to_string(count) + ".");
  std::vector<EntrySpan> entries;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t keyLength = r.readUint(4);
    if (keyLength > kMaxKeyLength) r.fail("key too long.");
    std::string key = r.readBytes(keyLength);
    if (key.find('\0') != std::string::npos) r.fail("key holds a NUL byte.");
    const uint64_t dataLength = r.readUint(8);
    // Notes just the position, so indexing copies no model data and loadNetModel can copy the one
    // entry it needs.
    const size_t offset = r.skip(dataLength);
    // A scan over all earlier entries is affordable because kMaxEntries bounds their number.
    for (const EntrySpan& e : entries)
      if (e.key == key) r.fail("duplicate key '" + key + "'.");
    entries.push_back(EntrySpan{std::move(key), offset, static_cast<size_t>(dataLength)});
  }
  if (r.left() != 0) r.fail("bytes after the last entry.");
  return entries;
}

// The file's bytes, read after its size is checked: a giant file costs no memory.
std::string readModelFile(const std::string& path) {
  std::string bytes;
  // Size failures become kStatusBadModel; kMissing alone leaves the switch, for the
  // kStatusNotFound throw below.
  switch (readRegularFile(path, kMaxModelFileBytes, bytes)) {
    case FileRead::kOk:
      return bytes;
    case FileRead::kTooLarge:
      throw Exception(kStatusBadModel, "Model file '" + path + "' is larger than " +
                                           std::to_string(kMaxModelFileBytes) + " bytes.");
    case FileRead::kGrew:
      throw Exception(kStatusBadModel, "Model file '" + path + "' grew while it was read.");
    case FileRead::kMissing:
      break;
  }
  throw Exception(kStatusNotFound, "Model file '" + path + "' " + missingFileReason(path));
}

}  // namespace

Container parseNetContainer(std::string&& bytes, const std::string& name) {
  // The spans hold offsets, not pointers, so they don't depend on where the bytes live. Every
  // length has been checked by now, and the substr calls below stay in range.
  const std::vector<EntrySpan> entries = indexContainer(bytes, name);
  Container c;
  if (isPlain(entries)) {
    c.add("", std::move(bytes));  // a plain model: the bytes read are kept as they are
    return c;
  }
  for (const EntrySpan& e : entries) c.add(e.key, bytes.substr(e.offset, e.length));
  return c;
}

Container loadNetContainer(const std::string& path) {
  return parseNetContainer(readModelFile(path), path);
}

std::string loadNetModel(const std::string& path, const std::string& variant, uint64_t maxBytes) {
  std::string bytes = readModelFile(path);
  const std::vector<EntrySpan> entries = indexContainer(bytes, path);
  // A plain model's one entry has the key "", which every variant text picks.
  const EntrySpan& chosen = selectVariant(
      entries, variant, [](const EntrySpan& e) -> const std::string& { return e.key; });
  // Tested on the span, before any copy. For a plain model the length is that of the whole file.
  if (chosen.length > maxBytes)
    throw Exception(kStatusBadModel, "Model file '" + path + "' holds a model of " +
                                         std::to_string(chosen.length) + " bytes, more than " +
                                         std::to_string(maxBytes) + ".");
  // Returning the local string moves it, so a plain model isn't duplicated; an entry of a
  // container is copied out, and the rest is freed on return.
  if (isPlain(entries)) return bytes;
  return bytes.substr(chosen.offset, chosen.length);
}

// Writes the layout that indexContainer reads, in the container's own order. One entry with key
// "a" and 10 data bytes takes 12 + 4 + 1 + 8 + 10 = 35 bytes.
std::string serializeNetContainer(const Container& container) {
  std::string out(kMagic, 4);
  putUint(out, kVersion, 4);
  const std::vector<std::string> keys = container.getKeys();
  putUint(out, keys.size(), 4);
  for (const std::string& key : keys) {
    const std::string& data = container.get(key);
    putUint(out, key.size(), 4);
    out += key;
    putUint(out, data.size(), 8);
    out += data;
  }
  return out;
}

void saveNetContainer(const Container& container, const std::string& path) {
  const std::string bytes = serializeNetContainer(container);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows up in the stream state before it is
  // tested. The one test below also covers a failed open or write.
  out.close();
  if (!out) throw Exception(kStatusError, "Cannot write model file '" + path + "'.");
}

}  // namespace qz
