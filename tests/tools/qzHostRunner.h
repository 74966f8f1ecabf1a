// Runs the host program as a user does, in a folder of the test's, and reads what it printed.
// QZ_HOST_PROGRAM names the program.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qzHostFixtures.h"

namespace qzhosttest {

namespace fs = std::filesystem;

struct HostOutput {
  int exitStatus = -1;
  std::vector<std::string> lines;
  std::string errors;
};

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The host program's sample (its data directory and frames) written into folder by the sample
// maker; true when it succeeded.
inline bool writeSample(const fs::path& folder) {
  return std::system(
             (quoted(QZ_SAMPLE_MAKER) + " " + quoted(folder.string()) + " > /dev/null").c_str()) ==
         0;
}

// root (a fresh folder) filled with the data directory and the photo folder (qzHostFixtures.h),
// and the sample below root/sample; true when the sample was written.
inline bool writeSuiteFolder(const fs::path& root) {
  writeDataDir(root);
  writePhotoFolder(root);
  return writeSample(root / "sample");
}

inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the host in root with args, standard input from stdinFile (or /dev/null), standard output
// to output, through wrapper (a command that runs the rest of the line) when one is given.
inline HostOutput runHost(const fs::path& root, const std::vector<std::string>& args,
                          const std::string& stdinFile = "/dev/null",
                          const std::string& output = "out.txt", const std::string& wrapper = "") {
  std::string command = "cd " + quoted(root.string()) + " && " + wrapper + quoted(QZ_HOST_PROGRAM);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " < " + quoted(stdinFile) + " > " + output + " 2> err.txt";
  fs::remove(root / "out.txt");
  const int status = std::system(command.c_str());
  HostOutput run;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream out(readAll(root / "out.txt"));
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  run.errors = readAll(root / "err.txt");
  return run;
}

// Parses the lines of a run; fails the test on a line that is not a JSON object.
inline std::vector<rapidjson::Document> parsedLines(const std::vector<std::string>& lines) {
  std::vector<rapidjson::Document> docs(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_FALSE(docs[i].Parse(lines[i].c_str()).HasParseError()) << lines[i];
    EXPECT_TRUE(docs[i].IsObject()) << lines[i];
  }
  return docs;
}

// Sets wrapper to what makes file modes bind the host (as root: setpriv without the capabilities
// that pass over them; else nothing); false when they cannot be made to.
inline bool fileModesBind(std::string& wrapper) {
  wrapper.clear();
  if (geteuid() != 0) return true;
  wrapper = "setpriv --bounding-set=-dac_override,-dac_read_search -- ";
  return std::system((wrapper + "true 2> /dev/null").c_str()) == 0;
}

}  // namespace qzhosttest
