// Finding the model trial's helper program inside the installation of the object that holds this
// code, and checking that only root or this process's user could have put it there.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/trial/qzTrialParent.h"

namespace qz {
namespace trialparent {
namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The folders of a prefix that hold its libraries or its programs.
bool isLibraryFolderName(const std::string& name) {
  return name == "lib" || name == "lib32" || name == "lib64" || name == "libx32";
}

// The maps of this process, or null where /proc cannot give them.
FILE* openMaps() {
  {
    std::lock_guard<std::mutex> lock(seams().mutex);
    if (seams().withoutProc) return nullptr;
  }
  return std::fopen("/proc/self/maps", "r");
}

// The file mapped at `address` as the kernel's maps name it; "" when they name none.
std::string mappedFileAt(FILE* maps, const void* address) {
  // Each mapped file is named by its absolute path (the working folder and the name the loader
  // was given notwithstanding), and a rename of the file shows there. A file removed or replaced
  // since (a package upgrade renames a new file over the library) is marked " (deleted)": its
  // path still says where it was installed, and that is what the helper is found from.
  const auto at = reinterpret_cast<uintptr_t>(address);
  char line[PATH_MAX + 256];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long start = 0, end = 0;
    int pathAt = 0;
    if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*u %n", &start, &end, &pathAt) != 2 ||
        at < start || at >= end)
      continue;
    if (line[pathAt] != '/') return "";
    std::string path = line + pathAt;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0 && !exists(path))
      path.resize(path.size() - deleted.size());
    return path;
  }
  return "";
}

// The name the loader has for the object holding `address` (the path it was given, or the
// program's first argument); "" when it has none.
std::string loaderNameOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

// The owner `user` of a file as the messages name it. Inside a user namespace, an owner that is not
// mapped there shows as the overflow user (65534 usually; root outside the namespace shows so
// too), which is no user of its own.
std::string ownerText(uid_t user) {
  unsigned long overflow = 65534;
  if (FILE* f = std::fopen("/proc/sys/kernel/overflowuid", "r")) {
    if (std::fscanf(f, "%lu", &overflow) != 1) overflow = 65534;
    std::fclose(f);
  }
  const std::string plain = "user " + std::to_string(user);
  if (user != overflow) return plain;
  FILE* map = std::fopen("/proc/self/uid_map", "r");
  if (map == nullptr) return plain;
  bool mapped = false;
  unsigned long inside = 0, outside = 0, count = 0;
  while (!mapped && std::fscanf(map, "%lu %lu %lu", &inside, &outside, &count) == 3)
    mapped = user >= inside && user - inside < count;
  std::fclose(map);
  return mapped ? plain : "a user that is not mapped in this user namespace";
}

}  // namespace

std::string objectFileAt(const void* address) {
  FILE* maps = openMaps();
  if (maps != nullptr) {
    const std::string found = mappedFileAt(maps, address);
    std::fclose(maps);
    if (!found.empty()) return found;
  }
  // Without /proc: the loader's name, where it is absolute, with its links resolved as the maps
  // would have them.
  const std::string name = loaderNameOf(address);
  if (name.empty() || name[0] != '/') return "";
  char resolved[PATH_MAX];
  return realpath(name.c_str(), resolved) != nullptr ? resolved : name;
}

std::string helperInInstallationOf(const std::string& objectFile) {
  const std::string folder = folderOf(objectFile);
  const std::string parent = folderOf(folder);
  const std::string grandparent = folderOf(parent);
  const std::string helper = "/libexec/qzlpr/qzlpr_trial";
  // <prefix>/lib/, lib64/, ... and <prefix>/bin/ (a program linking the library statically).
  if (!parent.empty() && (isLibraryFolderName(nameOf(folder)) || nameOf(folder) == "bin"))
    return (parent == "/" ? "" : parent) + helper;
  // <prefix>/lib/<multiarch>/.
  if (!grandparent.empty() && isLibraryFolderName(nameOf(parent)))
    return (grandparent == "/" ? "" : grandparent) + helper;
  // The build tree: its programs and libraries one or two folders below its root, which holds
  // the cache CMake keeps there.
  for (const std::string& root : {parent, grandparent})
    if (!root.empty() && root != "/" && exists(root + "/CMakeCache.txt")) return root + helper;
  return "";
}

std::string unsafeHelperReason(const std::string& helper, std::string& canonical) {
  char resolved[PATH_MAX];
  if (realpath(helper.c_str(), resolved) == nullptr)
    return std::string("cannot be resolved: ") + std::strerror(errno);
  canonical = resolved;
  const uid_t user = geteuid();
  // The helper, then each folder above it up to the root, as OpenSSH checks a command it runs.
  for (std::string path = canonical; !path.empty(); path = path == "/" ? "" : folderOf(path)) {
    struct stat st {};
    // The file itself is named where it is not the path given (a link, or a path through one).
    const bool file = path == canonical;
    const std::string what = !file                 ? "its folder '" + path + "'"
                             : canonical == helper ? std::string("it")
                                                   : "its target '" + canonical + "'";
    if (stat(path.c_str(), &st) != 0)
      return "is not run: " + what + " cannot be examined: " + std::strerror(errno);
    if (st.st_uid != 0 && st.st_uid != user)
      return "is not run: " + what + " belongs to " + ownerText(st.st_uid) +
             ", neither root nor the user this process runs as";
    // A sticky folder (/tmp) that others may write lets only an entry's owner, the folder's
    // owner or root rename or remove the entry: no other user can replace what lies below it,
    // whose every part is checked here too.
    const bool sticky = !file && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return "is not run: " + what + " can be written by other users than its owner (mode " + mode +
             ")";
    }
  }
  return "";
}

std::string noInstallationReason() {
  const void* self = reinterpret_cast<const void*>(&noInstallationReason);
  const std::string object = objectFileAt(self);
  if (object.empty()) {
    FILE* maps = openMaps();
    if (maps != nullptr) {
      std::fclose(maps);
      return "is not installed (the library's own file is not named in /proc/self/maps)";
    }
    const std::string name = loaderNameOf(self);
    return "cannot be found: /proc is needed to find the library's own file (/proc/self/maps "
           "cannot be read, and the loader names it " +
           (name.empty() ? std::string("by no path") : "by the relative path " + quoted(name)) +
           ")";
  }
  return "is not installed (the library's file '" + object +
         "' lies in no installation: lib/, lib64/, lib/<multiarch>/ or bin/ of a prefix, or a "
         "build tree)";
}

std::vector<std::string> helperCandidates() {
  const std::string helper =
      helperInInstallationOf(objectFileAt(reinterpret_cast<const void*>(&helperCandidates)));
  if (helper.empty()) return {};
  return {helper};
}

std::string presentHelper(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates)
    if (access(c.c_str(), X_OK) == 0) return c;
  for (const std::string& c : candidates) {
    struct stat st {};
    if (stat(c.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return c;
  }
  return "";
}

}  // namespace trialparent

std::string trialHelperPath() {
  return trialparent::presentHelper(trialparent::helperCandidates());
}

std::string trialObjectFileAt(const void* address) { return trialparent::objectFileAt(address); }

std::string trialHelperInInstallationOf(const std::string& objectFile) {
  return trialparent::helperInInstallationOf(objectFile);
}

std::string trialHelperUnsafeReason(const std::string& helper) {
  std::string canonical;
  return trialparent::unsafeHelperReason(helper, canonical);
}

}  // namespace qz
