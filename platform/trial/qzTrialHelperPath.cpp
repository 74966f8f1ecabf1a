// Finding the model trial's helper program from the object that holds this code.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/trial/qzTrialParent.h"

namespace qz {
namespace trialparent {
namespace {

std::string folderOfThisObject() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&folderOfThisObject), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0)
    return "";
  // The main program has an empty name in the link map: it is the running executable.
  std::string object = map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0'
                           ? map->l_name
                           : "/proc/self/exe";
  char resolved[PATH_MAX];
  if (realpath(object.c_str(), resolved) == nullptr) return "";
  std::string path = resolved;
  return path.substr(0, path.rfind('/'));
}

}  // namespace

std::vector<std::string> helperCandidates() {
  const std::string folder = folderOfThisObject();
  if (folder.empty()) return {};
  return {folder + "/../libexec/qzlpr/qzlpr_trial", folder + "/../../libexec/qzlpr/qzlpr_trial"};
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

}  // namespace qz
