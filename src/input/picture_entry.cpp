/*
 * Decides what file a pipeline reads for a picture, and words the messages when there is none.
 * EnterPicture passes a directly readable BMP through; otherwise it reads the whole file, picks a
 * decoder by content, optionally fits the result to a canvas and wraps the pixels in an in-memory
 * BMP. What it learns goes into the caller's PictureNote, to which `refusal` can be added later.
 * RefusalReason turns that note into one line, so it belongs after the refusal. The remaining
 * functions judge file names alone or explain a failed open.
 */
#include "input/picture_entry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "core/file_reason.h"
#include "core/memory_file_system.h"
#include "core/png_codec.h"
#include "core/prefault.h"
#include "input/bmp_decoder.h"
#include "input/decoded_picture.h"
#include "input/fit_canvas.h"
#include "input/gif_decoder.h"
#include "input/jpeg_decoder.h"
#include "input/pixel_file.h"

namespace kpx {
namespace {

// Pictures no pipeline converts without --fit are wider or higher than
// this; their anonymous BMP holds only the headers the pipeline refuses.
constexpr uint32_t kWidestConverted = 640;
constexpr uint32_t kHighestConverted = 480;

// Whether the pipeline reads this BMP itself: uncompressed with the
// version-3 fields, one plane, 4, 8 or 24 bits (and 1 for monochrome), not
// stored top-down, not the OS/2 header.
bool PipelineReads(const BmpHeader& header, bool monochrome) {
  if (!IsUncompressedBitmap(header) || header.infoHeaderSize == 12) return false;
  // Byte 25 is the top byte of the little-endian height at offset 22, so its high bit is the sign.
  // A height of -192 is stored as 40 FF FF FF, and the negative sign means top-down rows.
  const bool topDown = (header.raw[25] & 0x80) != 0;
  const int bits = header.bitsPerPixel;
  return !topDown && (bits == 4 || bits == 8 || bits == 24 || (monochrome && bits == 1));
}

// The largest file kpx reads whole: a 64-megapixel picture in its biggest
// form, a 32-bit BMP, with room for its headers.
constexpr size_t kMaxFileBytes = size_t{4} * kMaxPicturePixels + (1 << 20);

// The whole file, read in growing pieces (a small file touches few fresh
// pages); false when it is larger than kMaxFileBytes.
bool ReadWholeFile(File& file, std::vector<uint8_t>& bytes) {
  // A failed seek leaves `bytes` empty and is not reported as too large. If the headers were read
  // whole, EnterPicture then sees a disagreement and hands `input` back.
  if (!file.Seek(0)) return true;
  // Pieces go 16 KB, 32 KB, 64 KB and so on up to 4 MB. The buffer is grown before each read and
  // cut back to what arrived; a read shorter than its piece is taken as the end of the file.
  for (size_t chunk = 16 << 10;; chunk = std::min<size_t>(chunk * 2, 4 << 20)) {
    const size_t size = bytes.size();
    if (size > kMaxFileBytes) return false;
    bytes.resize(size + chunk);
    const size_t got = file.Read(bytes.data() + size, chunk);
    bytes.resize(size + got);
    if (got < chunk) return true;
  }
}

// Looks for pure black and pure white alone: one grey or coloured pixel makes it false. It expects
// three bytes per pixel.
bool IsBlackAndWhite(const RgbPicture& picture) {
  for (size_t i = 0; i < picture.pixels.size(); i += 3) {
    const uint8_t v = picture.pixels[i];
    if ((v != 0 && v != 255) || picture.pixels[i + 1] != v || picture.pixels[i + 2] != v) {
      return false;
    }
  }
  return true;
}

// The whole BMP file of the picture, made in one piece: 24-bit, or 1-bit
// with black at index 0 and white, the set bits, at index 1. Pictures no
// pipeline converts get their headers only: the pipeline refuses them by
// their size before it reads a row.
std::vector<uint8_t> BmpFileOf(const RgbPicture& picture, bool oneBit) {
  const uint32_t width = picture.width;
  const uint32_t height = picture.height;
  // BMP rows are padded to a multiple of 4 bytes. At 1 bit, 280 pixels need 35 bytes and get (280
  // + 31) / 32 * 4 = 36; 560 pixels need 70 and get 72.
  const uint32_t rowLength = oneBit ? (width + 31) / 32 * 4 : RowLength24(width);
  // The 8 extra bytes are the two palette entries of a 1-bit file.
  const uint32_t offset = kBmpHeaderSize + (oneBit ? 8 : 0);
  const bool rows = width <= kWidestConverted && height <= kHighestConverted;
  const uint32_t imageSize = rowLength * height;
  const size_t fileSize = offset + (rows ? imageSize : 0);
  std::vector<uint8_t> file;
  // Reserving first gives the prefault call the same memory that the resize then fills, as no
  // reallocation happens in between. The zero fill matters too: row padding, the black palette
  // entry and the clear bits of 1-bit rows are not written again.
  file.reserve(fileSize);
  PrefaultForWriting(file.data(), fileSize);  // filled whole at once
  file.resize(fileSize, 0);
  uint8_t* head = file.data();
  FillBmpHeader(head, offset, width, height, oneBit ? 1 : 24, imageSize);
  // Palette entry 1 starts at byte 58, after the 54 header bytes and entry 0, and becomes white.
  // Entry 0 stays black from the zero fill.
  if (oneBit) head[58] = head[59] = head[60] = 255;
  if (!rows) return file;
  for (uint32_t stored = 0; stored < height; ++stored) {
    // Stored row 0 is the bottom row of the picture, so the source is walked from its last row up.
    const uint8_t* in = picture.pixels.data() + size_t{height - 1 - stored} * width * 3;
    uint8_t* out = file.data() + offset + size_t{stored} * rowLength;
    if (oneBit) {
      for (uint32_t x = 0; x < width; ++x) {
        // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1. Testing red alone is
        // enough, because `oneBit` is set only for pictures whose pixels are all pure black or
        // white.
        if (in[3 * x] != 0) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      continue;
    }
    for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return file;
}

// Size and reason are carried over for each status, since a picture that is too large is reported
// with its size. Pixels are moved only on success, and any status not named here counts as
// corrupt.
DecodedPicture FromPng(PngDecodeResult png) {
  DecodedPicture result;
  result.width = png.width;
  result.height = png.height;
  result.reason = std::move(png.reason);
  switch (png.status) {
    case PngDecodeResult::Status::kOk:
      result.status = DecodedPicture::Status::kOk;
      result.picture = std::move(png.picture);
      break;
    case PngDecodeResult::Status::kTooLarge:
      result.status = DecodedPicture::Status::kTooLarge;
      break;
    default:
      result.status = DecodedPicture::Status::kCorrupt;
  }
  return result;
}

}  // namespace

bool NamesPictureFile(const std::string& argument) {
  const size_t dot = argument.rfind('.');
  // A slash after the last dot means the dot belongs to a directory: "shots.png/mask" names no
  // picture file.
  if (dot == std::string::npos || argument.find('/', dot) != std::string::npos) return false;
  std::string extension = argument.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "gif";
}

const char* UnreadPictureFormat(const std::string& argument) {
  struct Unread {
    const char* extension;
    const char* format;
  };
  // Entries must be lower case, because only the argument's extension is lowered before the
  // comparison.
  constexpr Unread kUnread[] = {
      {"tif", "TIFF"}, {"tiff", "TIFF"}, {"webp", "WebP"}, {"heic", "HEIC"}, {"avif", "AVIF"},
      {"jpe", "JPEG"}, {"jfif", "JPEG"}, {"pcx", "PCX"},   {"tga", "TGA"},   {"ppm", "PPM"},
  };
  const size_t dot = argument.rfind('.');
  if (dot == std::string::npos || argument.find('/', dot) != std::string::npos) return nullptr;
  std::string extension = argument.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const Unread& unread : kUnread) {
    if (extension == unread.extension) return unread.format;
  }
  return nullptr;
}

std::string PictureOpenFailure(FileSystem& files, const std::string& name, int error) {
  std::string line = "kpx: " + name + ": " + FileErrorText(error);
  constexpr std::string_view kBmp = ".bmp";
  // The hint needs a missing file, a lower-case ".bmp" ending and something before it; a bare
  // ".bmp" gets the plain line.
  if (error == ENOENT && name.size() > kBmp.size() &&
      name.compare(name.size() - kBmp.size(), kBmp.size(), kBmp) == 0) {
    const std::string base = name.substr(0, name.size() - kBmp.size());
    // The first file that opens wins, so with both a.png and a.jpg present the hint names a.png.
    // Mixed case such as ".Png" is not tried.
    for (const char* extension :
         {".png", ".jpg", ".jpeg", ".gif", ".PNG", ".JPG", ".JPEG", ".GIF"}) {
      if (std::unique_ptr<File> other = files.Open(base + extension, OpenMode::kReadBinary)) {
        other->Close();
        line += " (did you mean " + base + extension + "?)";
        break;
      }
    }
  }
  return line + "\n";
}

// Takes ownership of `input` and gives back one open file. The early returns hand `input` itself
// back, with `note.problem` telling why unless the pipeline should simply carry on; only the last
// return closes it and gives out the new BMP instead.
std::unique_ptr<File> EnterPicture(const PictureEntry& entry, std::unique_ptr<File> input,
                                   BmpHeader& header, bool headerRead) {
  PictureNote& note = entry.note;
  const LongOptions::Fit fit = entry.settings.longOptions.fit;
  // With a fit requested even a directly readable BMP goes on to be decoded, because it has to be
  // scaled. Here nothing is read, so `input` keeps the position the caller left it at.
  if (fit == LongOptions::Fit::kNone && PipelineReads(header, entry.monochrome)) {
    note.sized = true;
    note.width = header.width;
    note.height = header.height;
    return input;
  }

  // Told apart by their first bytes, which the pipeline has read already
  // (unless the file is shorter than the headers): a file that is no
  // picture is read no further.
  const std::span<const uint8_t> start(header.raw);
  const bool pixelFiles = entry.settings.pixelFiles;
  // Skipped when the headers were not read whole, since `header.raw` then cannot settle the kind;
  // the same tests are made on the full bytes further down.
  if (headerRead && !IsPng(start) && !IsJpeg(start) && !IsGif(start) && !IsBmp(start) &&
      !(pixelFiles && IsPixelFile(start))) {
    note.problem = PictureNote::Problem::kNotPicture;
    return input;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(*input, bytes)) {
    note.problem = PictureNote::Problem::kFileTooLarge;
    return input;
  }
  const std::span<const uint8_t> view(bytes);
  // Both reads must tell the same story. After a whole header read the file must start with those
  // same bytes; after a short one the file must really be shorter than the headers. If the first
  // read fell short but 5000 bytes arrive now, that read failed, and `input` goes back with no
  // problem noted.
  const bool agrees = headerRead
                          ? bytes.size() >= kBmpHeaderSize &&
                                std::equal(header.raw.begin(), header.raw.end(), bytes.begin())
                          : bytes.size() < kBmpHeaderSize;
  if (!agrees) return input;
  const Canvas canvas = CanvasFor(entry.settings);
  DecodedPicture decoded;
  if (IsPng(view)) {
    note.format = "PNG";
    decoded = FromPng(DecodePng(view, entry.background));
  } else if (IsJpeg(view)) {
    note.format = "JPEG";
    // Left empty without a fit. Otherwise DecodeJpeg is given a callback that derives the
    // reduction from the same canvas and fit as the plan below; it captures locals by reference,
    // so it must not be kept beyond this function.
    JpegReduction reduction;
    if (fit != LongOptions::Fit::kNone) {
      reduction = [&](uint32_t width, uint32_t height) {
        return DecoderReduction(width, height, PlanFit(width, height, canvas, fit));
      };
    }
    decoded = DecodeJpeg(view, reduction);
  } else if (IsGif(view)) {
    note.format = "GIF";
    decoded = DecodeGif(view, entry.background);
  } else if (IsBmp(view)) {
    decoded = DecodeBmp(view);
  } else if (pixelFiles && IsPixelFile(view)) {
    note.format = "pixel file";
    decoded = DecodePixelFile(view, entry.background);
  } else {
    note.problem = PictureNote::Problem::kNotPicture;
    return input;
  }
  // A corrupt file's size is not noted. One that is too large still has a size, which its message
  // prints.
  if (decoded.status != DecodedPicture::Status::kCorrupt) {
    note.sized = true;
    note.width = decoded.width;
    note.height = decoded.height;
  }
  if (decoded.status == DecodedPicture::Status::kTooLarge) {
    note.problem = PictureNote::Problem::kTooLarge;
    return input;
  }
  if (decoded.status == DecodedPicture::Status::kCorrupt) {
    note.problem = PictureNote::Problem::kCorrupt;
    // The BMP reader's reasons are whole phrases; the libraries' are not.
    note.detail = IsBmp(view) ? decoded.reason
                              : std::string("the ") + note.format + " is cut short or corrupt (" +
                                    decoded.reason + ")";
    return input;
  }

  RgbPicture picture = std::move(decoded.picture);
  // The plan is made from the size in `decoded`, not the one in `picture`. Empty pixels coming
  // back from FitPicture mean it produced no picture.
  if (fit != LongOptions::Fit::kNone) {
    picture =
        FitPicture(picture, PlanFit(decoded.width, decoded.height, canvas, fit), entry.background);
    if (picture.pixels.empty()) {
      note.problem = PictureNote::Problem::kNoWorkFile;
      return input;
    }
  }
  // Checked after fitting, so a picture scaled to 280 x 192 or 560 x 192 can qualify for 1 bit
  // too. The pixel scan comes last in the next line and runs only when kind and size already
  // match.
  const bool monoSize = (picture.width == 280 || picture.width == 560) && picture.height == 192;
  const bool oneBit = entry.monochrome && monoSize && IsBlackAndWhite(picture);

  // The decoded picture is held in memory: a file of the memory seam costs
  // no system call, where a temporary file on disk costs one or two for
  // every row the pipeline reads.
  MemoryFileSystem memory;
  memory.SetFile("picture", BmpFileOf(picture, oneBit));
  std::unique_ptr<File> work = memory.Open("picture", OpenMode::kReadBinary);
  // Replaces the caller's headers with those of the new BMP and leaves `work` positioned behind
  // them.
  if (work == nullptr || !ReadBmpHeader(*work, header)) {
    note.problem = PictureNote::Problem::kNoWorkFile;
    return input;
  }
  // Closed only now, because each failure path above returns `input` to the caller.
  input->Close();
  return work;
}

// A problem found by EnterPicture takes precedence over the pipeline's refusal, as it is the more
// exact cause. The refusal is looked at only when no problem was noted.
std::string RefusalReason(const PictureNote& note, const std::string& name) {
  char line[512];
  const char* text = name.c_str();
  switch (note.problem) {
    case PictureNote::Problem::kNotPicture:
      std::snprintf(line, sizeof line, "%s: not a picture kpx can read (PNG, JPEG, GIF or BMP)\n",
                    text);
      return line;
    case PictureNote::Problem::kTooLarge:
      std::snprintf(line, sizeof line,
                    "%s: %u x %u is larger than kpx reads (64 megapixels, 16384 pixels a side)\n",
                    text, note.width, note.height);
      return line;
    case PictureNote::Problem::kCorrupt:
      std::snprintf(line, sizeof line, "%s: %s\n", text, note.detail.c_str());
      return line;
    case PictureNote::Problem::kFileTooLarge:
      std::snprintf(line, sizeof line, "%s: the file is larger than kpx reads (%zu MB)\n", text,
                    kMaxFileBytes >> 20);
      return line;
    case PictureNote::Problem::kNoWorkFile:
      std::snprintf(line, sizeof line, "%s: no room to hold the decoded picture\n", text);
      return line;
    case PictureNote::Problem::kNone:
      break;
  }
  switch (note.refusal) {
    case PictureNote::Refusal::kSize:
      // Without a known size there is nothing to print, so the result is empty.
      if (!note.sized) return "";
      if (note.width == 0 || note.height == 0) {
        std::snprintf(line, sizeof line, "%s: %u x %u holds no pixels\n", text, note.width,
                      note.height);
        return line;
      }
      // A BMP passed straight through was not held to the picture limits by EnterPicture, so its
      // size is tested here. Otherwise the line would suggest --fit for a picture that is too
      // large to decode.
      if (!WithinPictureLimits(note.width, note.height)) {
        std::snprintf(line, sizeof line,
                      "%s: %u x %u is larger than kpx reads (64 megapixels, 16384 pixels a side)\n",
                      text, note.width, note.height);
        return line;
      }
      std::snprintf(line, sizeof line,
                    "%s: %u x %u is not a size kpx converts (use --fit to scale it)\n", text,
                    note.width, note.height);
      return line;
    case PictureNote::Refusal::kCutShort:
      std::snprintf(line, sizeof line, "%s: the %s is cut short\n", text, note.format);
      return line;
    case PictureNote::Refusal::kNone:
      break;
  }
  return "";
}

}  // namespace kpx
