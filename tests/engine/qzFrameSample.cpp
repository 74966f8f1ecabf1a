// Writes the host program's sample: a data directory holding the tests' tiny grid detector for
// country 0 (backend 0) and the trained glyph classifier fixture (country 0 reads with the glyph
// OCR, profile 0), and four 384 x 288 PGM frames of a light plate with the text "XY1023" in a
// DejaVu face moving over a dark road. Usage: qzlpr_make_sample OUTDIR (OUTDIR/data and
// OUTDIR/frames are created).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "reading/qzDejaVuPlate.h"

namespace {

bool writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A dark frame with a light 96 x 32 plate whose top-left corner is (x, y).
std::string framePgm(int x, int y) {
  qztest::DejaVuPlate plate;
  plate.lines = {"XY1023"};
  plate.frame = cv::Size(384, 288);
  plate.plate = cv::Rect(x, y, 96, 32);
  plate.noiseSigma = 4.0;
  const cv::Mat frame = qztest::drawDejaVuPlate(plate);
  std::string pgm =
      "P5\n" + std::to_string(frame.cols) + " " + std::to_string(frame.rows) + "\n255\n";
  pgm.append(reinterpret_cast<const char*>(frame.data), frame.total());
  return pgm;
}

bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::ifstream in(from, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !bytes.empty() && writeBytes(to, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qzlpr_make_sample OUTDIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::error_code error;
  std::filesystem::create_directories(root / "data", error);
  std::filesystem::create_directories(root / "frames", error);
  if (error) {
    std::fprintf(stderr, "qzlpr_make_sample: cannot create %s\n", argv[1]);
    return 1;
  }
  bool ok = writeBytes(root / "data" / "net0_0.qzd", qzdet::gridModelBytes());
  ok = copyFile(QZ_GLYPH_FIXTURE_DIR "/net0_0.qzr", root / "data" / "net0_0.qzr") && ok;
  const int positions[][2] = {{48, 200}, {96, 192}, {144, 184}, {192, 176}};
  try {
    for (int i = 0; i < 4; ++i) {
      const std::string name = "frame" + std::to_string(i) + ".pgm";
      ok = writeBytes(root / "frames" / name, framePgm(positions[i][0], positions[i][1])) && ok;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "qzlpr_make_sample: cannot write the sample\n");
    return 1;
  }
  return 0;
}
