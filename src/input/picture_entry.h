// Where a picture enters a pipeline. A BMP of the kinds the pipelines read
// themselves (uncompressed, version-3 fields, 4, 8 or 24 bits, 1 bit for
// monochrome, bottom-up) goes on as it is. Any other picture, and with
// --fit every picture, is decoded (PNG, JPEG, GIF, every other BMP; told
// apart by their content, never by their name), scaled to the output kind's
// canvas under --fit, and handed on as an anonymous 24-bit BMP of the same
// pixels, held in memory (1-bit, white as set bits, for a pure black and
// white picture of a monochrome size), so it takes exactly the path of a
// BMP holding them. No file is written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/file_system.h"
#include "core/run_settings.h"
#include "input/bmp_file.h"

namespace kpx {

// What is known of the picture of a run, for the line that tells why it
// was refused.
struct PictureNote {
  enum class Problem { kNone, kNotPicture, kTooLarge, kFileTooLarge, kCorrupt, kNoWorkFile };
  // Set by the pipeline or a stage when it refuses the picture.
  enum class Refusal { kNone, kSize, kCutShort };
  Problem problem = Problem::kNone;
  Refusal refusal = Refusal::kNone;
  const char* format = "BMP";
  bool sized = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string detail;
};

struct PictureEntry {
  const RunSettings& settings;
  Rgb background;   // under transparency and around a fitted picture
  bool monochrome;  // the monochrome pipeline: 1-bit BMPs are its own
  PictureNote& note;
};

// Hands on the picture the pipeline converts: `input` itself (its headers
// in `header`) when the pipeline reads it as it is or it cannot be read at
// all (the note says why), else the decoded picture's anonymous BMP,
// positioned after its headers, which are read into `header`.
// `headerRead` tells whether the pipeline's read of the headers was whole;
// when the file's bytes then disagree with them a read has failed, and the
// pipeline goes on with what it read.
std::unique_ptr<File> EnterPicture(const PictureEntry& entry, std::unique_ptr<File> input,
                                   BmpHeader& header, bool headerRead);

// The line for standard error (with its line feed) telling why the picture
// `name` was refused and what would work; empty when there is nothing to add.
std::string RefusalReason(const PictureNote& note, const std::string& name);

// The argument names a picture file when it ends in one of these (any case):
// ".png", ".jpg", ".jpeg", ".gif".
bool NamesPictureFile(const std::string& argument);

// The format of a picture kpx does not read that the argument's extension
// names ("TIFF" for ".tif" or ".tiff", "WebP", "HEIC", "AVIF", "JPEG" for
// ".jpe" and ".jfif", "PCX", "TGA", "PPM"); null for any other name.
const char* UnreadPictureFormat(const std::string& argument);

// The line for standard error when the picture `name` cannot be opened,
// `error` the system's reason; for a missing ".bmp" with a picture of the
// same base beside it (".png", ".jpg", ".jpeg", ".gif") it asks whether
// that one was meant.
std::string PictureOpenFailure(FileSystem& files, const std::string& name, int error);

}  // namespace kpx
