#include "host/qzHostFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "host/qzHostInputs.h"

namespace qzhost {

const char kSkippedFolder[] = "it is the --annotate folder, where the run writes its pictures";

namespace {

// Lists a folder's image files, and with recursive those of its sub-folders, into entries.
class FolderLister {
 public:
  FolderLister(bool recursive, const std::string& skipped, std::vector<FolderEntry>& entries)
      : recursive_(recursive), skipped_(skipped), entries_(entries) {}

  // Adds the image files of folder to entries, and with recursive those of its sub-folders,
  // where a sub-folder that cannot be read adds an entry with the reason. Linked sub-folders are
  // followed once the real ones are listed, each folder read once: a link to a folder already
  // read (the same device and inode, as a link to a folder above it) adds an entry saying so. A
  // name with an image extension whose file cannot be reached (a dangling or looping link, a
  // folder without search permission) adds an entry with the reason too; other names that are no
  // regular file (sub-folders without recursive, pipes) are passed over; so is the skipped
  // folder, wherever it is met. Returns the reason folder itself cannot be read (wholly or from
  // some entry on), or "".
  std::string list(const fs::path& folder) {
    if (isSkipped(folder)) return kSkippedFolder;
    markRead(folder);
    const std::string problem = listOne(folder);
    for (size_t i = 0; i < links_.size(); ++i) {
      const fs::path link = links_[i];  // listOne may add links and move the vector
      if (isSkipped(link)) continue;
      const std::string seen = markRead(link);
      if (!seen.empty()) {
        entries_.push_back({link, alreadyRead(seen)});
        continue;
      }
      const std::string linkProblem = listOne(link);
      if (!linkProblem.empty()) {
        entries_.push_back({link, "the folder cannot be read: " + linkProblem});
      }
    }
    return problem;
  }

 private:
  static std::string alreadyRead(const std::string& path) {
    return "a link to a folder already read (" + path + "): not read again";
  }

  // True when folder is the skipped one (the same device and inode). The skipped folder is looked
  // at after folder, so that one made in the meantime (by the run's own writing) is known too.
  bool isSkipped(const fs::path& folder) const {
    if (skipped_.empty()) return false;
    struct stat info {};
    struct stat skipped {};
    return ::stat(folder.c_str(), &info) == 0 && ::stat(skipped_.c_str(), &skipped) == 0 &&
           info.st_dev == skipped.st_dev && info.st_ino == skipped.st_ino;
  }

  // Records folder as read; the path it was read by when it already was, else "".
  std::string markRead(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::string();
    const auto inserted = read_.emplace(std::make_pair(info.st_dev, info.st_ino), folder.string());
    return inserted.second ? std::string() : inserted.first->second;
  }

  // The entries of one folder, in name order, with its real sub-folders; links to folders are
  // kept for later.
  std::string listOne(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::directory_entry> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      names.push_back(*it);
    }
    std::sort(names.begin(), names.end());
    for (const fs::directory_entry& entry : names) {
      std::error_code ignored;
      const fs::path& path = entry.path();
      if (recursive_ && entry.is_directory(ignored)) {
        if (entry.is_symlink(ignored)) {
          links_.push_back(path);
          continue;
        }
        if (isSkipped(path)) continue;
        // A real folder too may have been read already: below a linked one.
        const std::string seen = markRead(path);
        if (!seen.empty()) {
          entries_.push_back({path, alreadyRead(seen)});
          continue;
        }
        const std::string problem = listOne(path);
        if (!problem.empty()) entries_.push_back({path, "the folder cannot be read: " + problem});
        continue;
      }
      if (!hasImageExtension(path.string())) continue;
      std::error_code statusError;
      const fs::file_status status = entry.status(statusError);
      if (statusError) {
        const bool dangling =
            statusError == std::errc::no_such_file_or_directory && entry.is_symlink(ignored);
        entries_.push_back({path, dangling
                                      ? "a link to a missing file (" + statusError.message() + ")"
                                      : "cannot be read: " + statusError.message()});
      } else if (fs::is_regular_file(status)) {
        entries_.push_back({path, std::string()});
      }
    }
    return error ? error.message() : std::string();
  }

  bool recursive_;
  std::string skipped_;  // a folder never read ("" for none)
  std::vector<FolderEntry>& entries_;
  std::vector<fs::path> links_;                          // linked sub-folders met, in order
  std::map<std::pair<dev_t, ino_t>, std::string> read_;  // folders read, by device and inode
};

}  // namespace

std::string listFolder(const fs::path& folder, bool recursive, const std::string& skipped,
                       std::vector<FolderEntry>& entries) {
  return FolderLister(recursive, skipped, entries).list(folder);
}

FileIds filesTheRunReads(const Options& options) {
  FileIds files;
  const auto add = [&files](const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    files.emplace(
        std::make_pair(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)),
        path);
  };
  for (const std::string& input : options.inputs) {
    if (input == "-" || input.find("://") != std::string::npos) continue;
    std::error_code error;
    if (options.rawWidth == 0 && fs::is_directory(input, error)) {
      std::vector<FolderEntry> entries;
      FolderLister(options.recursive, options.annotateDir, entries).list(input);
      for (const FolderEntry& entry : entries) add(entry.path.string());
    } else {
      add(input);
    }
  }
  // Standard input's file, which --raw reads as '-' and any input as /dev/stdin.
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode)) {
    files.emplace(
        std::make_pair(static_cast<uint64_t>(input.st_dev), static_cast<uint64_t>(input.st_ino)),
        "standard input");
  }
  std::error_code error;
  for (fs::directory_iterator it(options.dataDir, error), end; !error && it != end;
       it.increment(error)) {
    add(it->path().string());
  }
  return files;
}

}  // namespace qzhost
