// Host program: runs the engine over photos, folders of photos, video files and streams, or raw
// luma frames, and prints one JSON line per frame with the plate records and the detector boxes.
// Without arguments it prints the engine's version and its default parameter block as one JSON
// object. It uses nothing but the public C interface, the way an application does.
//
//   qzlpr_host --data DIR [options] INPUT...      (qzlpr_host --help lists the options)
//
// Images are processed in processing mode 0 and stamped --interval milliseconds apart from
// --start (default: the present local time); video frames in mode 1, stamped by the video's own
// clock from --start or from the time the video is opened; raw frames in mode 1, stamped
// --interval milliseconds apart. A stream never starts before the last frame handed over: the
// run keeps one clock. A frame, file or input that fails gets an "error" member in its line and
// the run goes on.
// --version prints the library's version, --help the usage and the exit statuses, wherever an
// option may stand. Exit status: 0 when every input was read and every frame processed, 1 when
// something failed (standard output that cannot be written included), 2 for a usage error.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core/utils/logger.hpp>
#include <string>

#include "host/qzHostOptions.h"
#include "host/qzHostSession.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output, and a write past the file-size limit (an annotated picture,
  // standard output to a file), are reported like any other write failure, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc == 1) return qzhost::printDefaults();
  qzhost::Options options;
  std::string error;
  if (!qzhost::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "qzlpr_host: %s\n%s\n", error.c_str(), qzhost::kTryHelp);
    return 2;
  }
  if (options.help) return qzhost::printUsage();
  if (options.version) return qzhost::printVersion();
  // Decoder messages would mix with the progress line; failures are reported per frame. The
  // FFmpeg back end of videoio reads its log level from the environment when it starts.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);  // quiet, unless the user asks for more
  return qzhost::runSession(options);
}
