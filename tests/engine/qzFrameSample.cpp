// Writes the host program's sample: a data directory holding the tests' tiny grid detector for
// country 0 (backend 0) and a valid glyph classifier weight file, and four 384 x 288 PGM frames of
// a bright plate-sized block moving over a dark road. Usage: qzlpr_make_sample OUTDIR (OUTDIR/data
// and OUTDIR/frames are created).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "reading/qzGlyphWeightWriter.h"

namespace {

bool writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A dark frame with a bright 96 x 32 block whose top-left corner is (x, y), and dark strokes in
// it where characters would be.
std::string framePgm(int x, int y) {
  constexpr int kWidth = 384, kHeight = 288;
  std::vector<unsigned char> pixels(kWidth * kHeight, 30);
  for (int r = y; r < y + 32; ++r) {
    for (int c = x; c < x + 96; ++c) {
      const bool stroke = (c - x) % 14 < 3 && r > y + 6 && r < y + 26;
      pixels[static_cast<size_t>(r * kWidth + c)] = stroke ? 60 : 235;
    }
  }
  std::string pgm = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  pgm.append(pixels.begin(), pixels.end());
  return pgm;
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
  try {
    qztest::writeGlyphWeightFile((root / "data").string());
  } catch (const std::exception&) {
    ok = false;
  }
  const int positions[][2] = {{48, 200}, {96, 192}, {144, 184}, {192, 176}};
  for (int i = 0; i < 4; ++i) {
    const std::string name = "frame" + std::to_string(i) + ".pgm";
    ok = writeBytes(root / "frames" / name, framePgm(positions[i][0], positions[i][1])) && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "qzlpr_make_sample: cannot write the sample\n");
    return 1;
  }
  return 0;
}
