// Listing the folders among the host's inputs, and the files a run reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/qzHostOptions.h"

namespace qzhost {

namespace fs = std::filesystem;

// One entry of a folder's listing: an image file, or a file or sub-folder that cannot be read
// (error says why).
struct FolderEntry {
  fs::path path;
  std::string error;
  bool operator<(const FolderEntry& other) const { return path < other.path; }
};

// Adds the image files of folder to entries, and with recursive those of its sub-folders, where a
// sub-folder that cannot be read adds an entry with the reason. Linked sub-folders are followed
// once the real ones are listed, each folder read once: a link to a folder already read (the same
// device and inode, as a link to a folder above it) adds an entry "a link to a folder already
// read (<the path it was read by>): not read again". A name with an image extension whose file
// cannot be reached (a dangling or looping link, a folder without search permission) adds an
// entry with the reason too; other names that are no regular file (sub-folders without
// recursive, pipes) are passed over. The folder skipped (the --annotate folder; "" for none) is
// passed over wherever it is met (the same device and inode), as a sub-folder or through a link,
// even when it is made while the listing runs; when it is folder itself, nothing is listed and
// the reason is kSkippedFolder. Returns the reason folder itself cannot be read (wholly or from
// some entry on), or "". Entries come in no particular order.
std::string listFolder(const fs::path& folder, bool recursive, const std::string& skipped,
                       std::vector<FolderEntry>& entries);

// The reason listFolder gives for the folder skipped: "it is the --annotate folder, where the run
// writes its pictures".
extern const char kSkippedFolder[];

// The files a run reads, by device and inode, each with the path it is read by: the regular files
// among the inputs, the image files their folders give (as a folder is read), standard input's
// file when it is a regular one ("standard input"), and the files of the data directory.
// --annotate writes over none of them.
using FileIds = std::map<std::pair<uint64_t, uint64_t>, std::string>;
FileIds filesTheRunReads(const Options& options);

}  // namespace qzhost
