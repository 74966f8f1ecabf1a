// Files the host program's tests read: the tiny grid detector and the glyph classifier weights as
// a data directory, colour and grey pictures of a bright plate-sized block on a dark road, a
// folder of them, an MJPG video and a file that is no picture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "detection/qzGridModel.h"
#include "reading/qzGlyphWeightWriter.h"

namespace qzhosttest {

namespace fs = std::filesystem;

constexpr int kWidth = 384, kHeight = 288;  // the grid detector's input size

// A dark road with a light-yellow 96 x 32 block at (x, y) and dark strokes in it.
inline cv::Mat roadPicture(int x, int y) {
  cv::Mat picture(kHeight, kWidth, CV_8UC3, cv::Scalar(30, 30, 30));
  picture(cv::Rect(x, y, 96, 32)).setTo(cv::Scalar(150, 235, 245));
  for (int c = x; c < x + 96; c += 14) {
    picture(cv::Rect(c, y + 7, 3, 19)).setTo(cv::Scalar(60, 60, 60));
  }
  return picture;
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder below the test's working directory.
inline fs::path freshFolder(const std::string& name) {
  const fs::path root = fs::absolute(name);
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

// root/data: the grid detector for country 0 and the glyph classifier weights.
inline void writeDataDir(const fs::path& root) {
  writeBytes(root / "data" / "net0_0.qzd", qzdet::gridModelBytes());
  qztest::writeGlyphWeightFile((root / "data").string());
}

// root/photos: a.jpg (colour), b.png (grey), notes.txt (no picture), sub/c.bmp (colour).
inline void writePhotoFolder(const fs::path& root) {
  fs::create_directories(root / "photos" / "sub");
  cv::imwrite((root / "photos" / "a.jpg").string(), roadPicture(48, 200));
  cv::Mat grey;
  cv::cvtColor(roadPicture(144, 100), grey, cv::COLOR_BGR2GRAY);
  cv::imwrite((root / "photos" / "b.png").string(), grey);
  cv::imwrite((root / "photos" / "sub" / "c.bmp").string(), roadPicture(240, 40));
  writeBytes(root / "photos" / "notes.txt", "not a picture\n");
}

// root/name: `frames` MJPG frames in AVI at 10 frames per second, the block moving right.
inline bool writeVideo(const fs::path& root, int frames, const std::string& name = "clip.avi") {
  cv::VideoWriter writer((root / name).string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0,
                         cv::Size(kWidth, kHeight));
  if (!writer.isOpened()) return false;
  for (int i = 0; i < frames; ++i) writer.write(roadPicture(48 + 16 * i, 200));
  return true;
}

// root/bad.jpg: bytes that no decoder reads.
inline void writeBadPicture(const fs::path& root) {
  writeBytes(root / "bad.jpg", "\xFF\xD8 this is not really a JPEG file");
}

}  // namespace qzhosttest
