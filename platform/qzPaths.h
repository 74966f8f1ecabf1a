// Paths, files and time.
#pragma once

#include <cstdint>
#include <string>

namespace qz {

// Joins the non-empty parts with exactly one '/' between two parts: separators
// at the end of a part and at the start of the next are merged, so
// joinPaths("/data/", "/net0_0.qzr") is "/data/net0_0.qzr" (a part that starts
// with '/' never replaces what comes before it). A leading '/' of the first
// non-empty part and a trailing '/' of the last one are kept. Empty parts are
// skipped; all empty gives "".
std::string joinPaths(const std::string& a, const std::string& b, const std::string& c = "",
                      const std::string& d = "", const std::string& e = "");
// Directory part of a path without its trailing separator: "/a/b/c" -> "/a/b",
// "/c" -> "/", "c" -> ".", "" -> ".".
std::string dirName(const std::string& path);
// True when the path names an existing file or directory.
bool exists(const std::string& path);

enum class FileRead { kOk, kMissing, kTooLarge, kGrew };
// Reads a regular file whole into `bytes`. The size is checked before anything is read, so a
// file above `maxBytes` costs no memory (kTooLarge); a file that grows past its size while it is
// read gives kGrew. kMissing for a path that cannot be opened, is not a regular file or fails to
// read. Opening does not block on a FIFO. `bytes` is unspecified unless kOk.
FileRead readRegularFile(const std::string& path, uint64_t maxBytes, std::string& bytes);
// Why readRegularFile gave kMissing for path, as the end of a model file's line: "not found.",
// "cannot be read: <the system's reason>." or "is not a regular file." (a folder, a FIFO).
std::string missingFileReason(const std::string& path);
// Absolute path of the running executable; throws qz::Exception when unknown.
std::string processExePath();
// Milliseconds of a monotonic clock (arbitrary origin).
int64_t getMonotonicTimeMs();

}  // namespace qz
