// Writing a file below a folder so that no link is followed and no part-written file is left
// under the file's name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzhost {

// Writes bytes to root/relative (relative: folder names and a file name, without "." or "..").
// root is opened as named (made when missing, with its parents); each folder below it is opened
// without following a link (made when missing). The bytes go to a new file of the last folder,
// created exclusively under a temporary name (".qzlpr_host-XXXXXX.tmp", never through a link) and
// written in full, which is then renamed onto the file's name: whatever entry holds that name (a
// file, a link) is replaced, never followed or written through. On failure the temporary file is
// removed, nothing else is changed, and error says why, with the system's reason, naming the
// file as what (a description) and its path root/relative:
//   "cannot write the annotated image out/a.jpg (File too large)",
//   "cannot write the annotated image out/a/b.jpg: its folder out/a cannot be made (Not a
//   directory)", "...: its folder out/a is a link, which is not followed",
//   "...: the entry of that name in its folder may not be replaced by this user (a sticky folder,
//   and the entry is another user's) (Operation not permitted)".
// The file is made with mode 0666 less the umask, as fopen makes a file.
bool writeFileBelow(const std::string& what, const std::string& root, const std::string& relative,
                    const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace qzhost
