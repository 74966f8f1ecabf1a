#include "host/qzHostOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace qzhost {
namespace {

// A file descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  // Hands the descriptor over: the caller closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string reasonOf(int cause) { return cause != 0 ? std::strerror(cause) : "write error"; }

// Opens the folder name below the folder at, making it when missing, without following a link;
// -1 with errno set on failure (ELOOP when name is a link).
int openFolderBelow(int at, const std::string& name) {
  if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int cause = errno;
  struct stat info {};
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    errno = ELOOP;
  } else {
    errno = cause;
  }
  return -1;
}

// Creates a new file with a temporary name in the folder at, never through a link; its name goes
// to name. -1 with errno set on failure.
int createTemporary(int at, std::string& name) {
  static std::mt19937_64 random(
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      static_cast<uint64_t>(::getpid()));
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = ".qzlpr_host-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
    name += ".tmp";
    const int fd =
        ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes all of bytes to fd; the system's reason on failure (a full disk, the file-size limit),
// else 0.
int writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

}  // namespace

bool writeFileBelow(const std::string& what, const std::string& root, const std::string& relative,
                    const std::vector<uint8_t>& bytes, std::string& error) {
  const std::string path = root + "/" + relative;
  const std::string failed = "cannot write " + what + " " + path;
  const auto folderFailed = [&](const std::string& folder, int cause) {
    error = failed + ": its folder " + folder +
            (cause == ELOOP ? " is a link, which is not followed"
                            : " cannot be made (" + reasonOf(cause) + ")");
    return false;
  };
  // The root as the user named it, links and all.
  Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 && errno == ENOENT) {
    std::error_code made;
    std::filesystem::create_directories(root, made);
    if (made) return folderFailed(root, made.value());
    folder.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (folder.get() < 0) return folderFailed(root, errno);
  // The folders below it, one by one, none through a link.
  const std::filesystem::path parts(relative);
  const std::filesystem::path leaf = parts.filename();
  std::string reached = root;
  for (const std::filesystem::path& part : parts.parent_path()) {
    reached += "/" + part.string();
    const int next = openFolderBelow(folder.get(), part.string());
    if (next < 0) return folderFailed(reached, errno);
    folder.reset(next);
  }
  std::string temporary;
  Descriptor file(createTemporary(folder.get(), temporary));
  if (file.get() < 0) {
    error = failed + " (" + reasonOf(errno) + ")";
    return false;
  }
  int cause = writeAll(file.get(), bytes);
  if (::close(file.release()) != 0 && cause == 0) cause = errno;
  const bool written = cause == 0;
  if (written) {
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), leaf.c_str()) == 0) return true;
    cause = errno;
  }
  ::unlinkat(folder.get(), temporary.c_str(), 0);
  // A sticky folder lets only an entry's owner (or the folder's) replace it.
  if (written && (cause == EPERM || cause == EACCES)) {
    error = failed +
            ": the entry of that name in its folder may not be replaced by this user (a sticky "
            "folder, and the entry is another user's) (" +
            reasonOf(cause) + ")";
  } else {
    error = failed + " (" + reasonOf(cause) + ")";
  }
  return false;
}

}  // namespace qzhost
