// Paths, files and time.
#include "platform/qzPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/qzException.h"

namespace qz {

// Empty parts are skipped, and the first non-empty one decides whether the result is absolute.
// Later parts lose their leading slashes, so "/a/", "" and "/b" give "/a/b".
std::string joinPaths(const std::string& a, const std::string& b, const std::string& c,
                      const std::string& d, const std::string& e) {
  std::string out;
  for (const std::string* part : {&a, &b, &c, &d, &e}) {
    if (part->empty()) continue;
    if (out.empty()) {
      out = *part;
      continue;
    }
    size_t start = 0;
    while (start < part->size() && (*part)[start] == '/') ++start;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    // The trimming above keeps a lone "/", which already serves as the separator; adding another
    // would give "//b".
    if (out != "/") out += '/';
    out.append(*part, start, std::string::npos);
  }
  return out;
}

// Trailing slashes are dropped before the split, and repeated ones before the last name after it:
// "/a//b/" gives "/a", "/b" gives "/", and "b" or an empty path gives ".".
std::string dirName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  size_t end = slash;
  while (end > 0 && p[end - 1] == '/') --end;
  return end == 0 ? "/" : p.substr(0, end);
}

bool exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

FileRead readRegularFile(const std::string& path, uint64_t maxBytes, std::string& bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the fstat check
  // then rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::kMissing;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return FileRead::kMissing;
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes)
    return FileRead::kTooLarge;
  // One byte more than the size, so that a file grown since fstat is noticed.
  bytes.resize(static_cast<size_t>(info.st_size) + 1);
  size_t used = 0;
  // A 10-byte file gets an 11-byte buffer: reading 10 bytes and then end of file is kOk, while
  // filling all 11 means kGrew. A file that shrank still returns kOk with fewer bytes. On kGrew or
  // a read error, bytes keeps its enlarged size.
  while (used < bytes.size()) {
    const ssize_t got = ::read(fd, &bytes[used], bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FileRead::kMissing;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  if (used == bytes.size()) return FileRead::kGrew;
  bytes.resize(used);
  return FileRead::kOk;
}

std::string missingFileReason(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "not found."
                           : std::string("cannot be read: ") + std::strerror(errno) + ".";
  }
  if (!S_ISREG(info.st_mode)) return "is not a regular file.";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno) + ".";
  ::close(fd);
  // The open worked this time, so there is no errno to report.
  return "cannot be read.";
}

std::string processExePath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) throw Exception(kStatusNotFound, "Cannot determine the executable path.");
    // readlink cuts long targets silently and adds no terminator, so a completely full buffer may
    // be truncated and is doubled, up to 1 MiB.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() >= (1u << 20))
      throw Exception(kStatusNotFound, "Cannot determine the executable path.");
    buf.resize(buf.size() * 2);
  }
}

// The clock's epoch is unspecified, so only differences between two results are meaningful.
int64_t getMonotonicTimeMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace qz
