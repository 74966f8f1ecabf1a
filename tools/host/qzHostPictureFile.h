// Reading a picture file: what the host learns from its bytes before it is decoded (whether a
// JPEG or PNG file holds its data up to its end, and the picture's size as the header states it),
// and the decoding.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

namespace qzhost {

// Reads into bytes what the checks below need of the picture file at path: the whole file for
// JPEG and PNG, whose end is checked, else its first 64 KiB, which hold any header. The system's
// reason on failure, else "".
std::string readPictureBytes(const std::string& path, std::string& bytes);

// Reads the whole content of the pipe or FIFO at path into bytes, up to 1 GiB. Why it cannot,
// else "": "cannot be opened: <reason>", "cannot be read: <reason>", "nothing comes through the
// pipe", "cannot be read as an image: more than 1 GiB comes through the pipe".
std::string readPipeBytes(const std::string& path, std::string& bytes);

// The reason given for an empty file: "the file is empty".
extern const char kEmpty[];

// Why the picture whose bytes (its start or all of them) were read cannot be decoded, or "": the
// file is empty (kEmpty), cut short (cutShortProblem: the decoders would fill its missing part,
// or print a line of their own without the file's name), or larger than the engine takes
// (sizeProblem of its header's size: it is not decoded at all).
std::string pictureBytesProblem(const std::string& bytes);

// Why the picture in bytes is cut short, or "" when it is whole or not JPEG or PNG. A JPEG file
// must reach its end-of-image marker through its segments and its entropy-coded data; a PNG file
// must reach its IEND chunk through whole chunks. Bytes after the end are allowed.
// Example: the first half of a JPEG file -> "the JPEG data stops before its end-of-image marker
// (the file is cut short)".
std::string cutShortProblem(const std::string& bytes);

// The width and height the header of the picture in bytes states, for JPEG, PNG, BMP, WebP and
// the PNM family (PBM, PGM, PPM, PFM); false for other formats and for headers too short to say.
bool headerSize(const std::string& bytes, int64_t& width, int64_t& height);

// The picture at path in 8 bits, grey or colour as stored, turned upright by its orientation tag;
// empty when no decoder reads it (cv::Exception when a decoder refuses its header), or when its
// samples are of a type the host does not read (refused then says which: "its samples are
// 32-bit signed integers, which the host does not read (...)"). A floating-point picture
// (OpenEXR, PFM, Radiance HDR, float TIFF) is taken to hold 0..1 and scaled to 0..255, values
// outside clamped: +infinity gives 255, -infinity and NaN 0; a 16-bit one is converted by its
// decoder.
cv::Mat decodePicture(const std::string& path, std::string& refused);

// As decodePicture, for the whole content of a picture file in bytes.
cv::Mat decodePictureBytes(const std::string& bytes, std::string& refused);

// Why a picture of width x height cannot be handed to the engine (wider or higher than the
// 5,760 pixels it takes), or "".
// Example: 12000 x 12000 -> "too large: 12000 x 12000 pixels, more than the 5,760 pixels wide
// or high the engine takes".
std::string sizeProblem(int64_t width, int64_t height);

}  // namespace qzhost
