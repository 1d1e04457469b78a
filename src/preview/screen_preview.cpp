#include "preview/screen_preview.h"

#include <cstring>
#include <memory>
#include <string>

#include "input/bmp_file.h"

namespace kpx {

namespace {

constexpr int kVmpTemplateSize = 62;             // headers and a two-entry colour table
constexpr int kVmpColourHeaderSize = 118;        // headers and a 16-entry colour table
constexpr uint32_t kWideRowLength = 72;          // 560 dots, or 140 nibbles, padded
constexpr uint32_t kHiresRowLength = 36;         // 280 dots, padded
constexpr int kPreviewRowBytes = kDhgrDots * 3;  // widest "%s.pmp" row: 1680

// Closes a file whose rows have all been written; false when the data could
// not be stored.
bool FinishFile(File& file) {
  const bool flushed = file.Flush();
  const bool closed = file.Close();
  return flushed && closed;
}

// A preview that could not be written completely leaves nothing behind.
// The file must be closed already.
int DropShortFile(PreviewContext& context, const std::string& name) {
  context.files.Remove(name);
  context.out.Print("Error Writing %s!\n", name.c_str());
  return -1;
}

int ColourAt(const ScreenImage& screen, int x, int y) {
  const int colour = ReadDhgrPixel(screen, x, y);
  return colour >= 0 && colour < 16 ? colour : 0;
}

}  // namespace

int UnpackPageBits(std::span<const uint8_t, kBankSize> page, std::span<const uint8_t> mainBank,
                   int y, std::array<uint8_t, kDhgrDots>& dots) {
  const int rowStart = HiresRowAddress(y) - 0x2000;
  const bool withMainBank = mainBank.size() == kBankSize;
  int count = 0;
  for (int column = 0; column < 40; ++column) {
    const uint8_t first = page[rowStart + column];
    for (int bit = 0; bit < 7; ++bit) dots[count++] = (first >> bit) & 1;
    if (withMainBank) {
      const uint8_t main = mainBank[rowStart + column];
      for (int bit = 0; bit < 7; ++bit) dots[count++] = (main >> bit) & 1;
    }
  }
  return count;
}

int UnpackScreenBits(const ScreenImage& screen, int y, bool withMainBank,
                     std::array<uint8_t, kDhgrDots>& dots) {
  const std::span<const uint8_t, kBankSize> first(screen.data(), kBankSize);
  std::span<const uint8_t> main;
  if (withMainBank) main = std::span<const uint8_t>(screen.data() + kBankSize, kBankSize);
  return UnpackPageBits(first, main, y, dots);
}

void PackBits(std::span<const uint8_t, kHiresDots> dots,
              std::span<uint8_t, kPackedHiresBytes> bytes) {
  for (int i = 0; i < kPackedHiresBytes; ++i) {
    uint8_t packed = 0;
    for (int bit = 0; bit < 8; ++bit)
      packed = static_cast<uint8_t>((packed << 1) | (dots[i * 8 + bit] & 1));
    bytes[i] = packed;
  }
}

uint32_t WriteVmpHeader(File& file, const RunSettings& settings, const RunState& state,
                        const Palette& bitmapColours) {
  uint8_t header[kVmpColourHeaderSize] = {};
  size_t size = 0;
  uint32_t rowLength = 0;
  if (state.outputHires || settings.outputMono) {
    const bool hires = state.outputHires;
    rowLength = hires ? kHiresRowLength : kWideRowLength;
    FillBmpHeader(header, kVmpTemplateSize, hires ? kHiresDots : kDhgrDots, kScreenRows, 1,
                  rowLength * kScreenRows);
    // Colour 0 black, colour 1 white.
    header[58] = header[59] = header[60] = 255;
    size = kVmpTemplateSize;
  } else {
    rowLength = kWideRowLength;
    FillBmpHeader(header, kVmpColourHeaderSize, kDhgrColumns, kScreenRows, 4,
                  rowLength * kScreenRows);
    // Entry i is the colour whose screen pattern, leftmost bit first, is i.
    for (int i = 0; i < 16; ++i) {
      const Rgb& colour = bitmapColours[ScreenBitOrder[i]];
      uint8_t* entry = header + 54 + 4 * i;
      entry[0] = colour.blue;
      entry[1] = colour.green;
      entry[2] = colour.red;
    }
    size = kVmpColourHeaderSize;
  }
  return WriteExactly(file, header, size) ? rowLength : 0;
}

int WriteScreenPreview(PreviewContext& context) {
  const std::string& name = context.names.screenPreview;
  std::unique_ptr<File> file = context.files.Open(name, OpenMode::kWriteBinary);
  if (!file) {
    context.out.Print("Error opening %s for writing!\n", name.c_str());
    return -1;
  }
  const uint32_t rowLength =
      WriteVmpHeader(*file, context.settings, context.state, context.bitmapColours);
  if (rowLength == 0) {
    file->Close();
    context.files.Remove(name);
    context.out.Print("Error writing header to %s!\n", name.c_str());
    return -1;
  }

  // The filler bytes at the end of each row are never touched and stay 0.
  uint8_t row[kWideRowLength] = {};
  std::array<uint8_t, kDhgrDots> dots{};
  // Hi-res: the page as stored, the monochrome dots where the pipeline
  // plotted them.
  const std::span<const uint8_t, kBankSize> page(
      context.settings.outputMono ? context.screen.data() : context.hires.data(), kBankSize);
  for (int y = kScreenRows - 1; y >= 0; --y) {
    if (context.state.outputHires) {
      UnpackPageBits(page, {}, y, dots);
      PackBits(std::span<const uint8_t, kHiresDots>(dots.data(), kHiresDots),
               std::span<uint8_t, kPackedHiresBytes>(row, kPackedHiresBytes));
    } else {
      // One nibble per pixel, left pixel in the high half: read as 1-bit
      // dots these are exactly the screen's bits, because a colour repeats
      // its pattern at every position.
      for (int x = 0; x < kDhgrColumns; x += 2) {
        const int left = ScreenBitOrder[ColourAt(context.screen, x, y)];
        const int right = ScreenBitOrder[ColourAt(context.screen, x + 1, y)];
        row[x / 2] = static_cast<uint8_t>((left << 4) | right);
      }
    }
    if (!WriteExactly(*file, row, rowLength)) {
      file->Close();
      return DropShortFile(context, name);
    }
  }
  if (!FinishFile(*file)) return DropShortFile(context, name);
  if (context.settings.messages) context.out.Print("%s created!\n", name.c_str());
  return 0;
}

int RewriteOverlayPreview(PreviewContext& context) {
  const std::string& name = context.names.preview;
  std::unique_ptr<File> file = context.files.Open(name, OpenMode::kWriteBinary);
  if (!file) {
    context.out.Print("Error opening %s for writing!\n", name.c_str());
    context.state.preview = false;
    return -1;
  }
  const bool mono = context.settings.outputMono;
  const bool wide = mono && !context.state.outputHires;
  const int width = wide ? kDhgrDots : kHiresDots;
  if (WriteBmpHeader24(*file, static_cast<uint16_t>(width),
                       static_cast<uint16_t>(wide ? 2 * kScreenRows : kScreenRows)) == 0) {
    file->Close();
    context.files.Remove(name);
    context.out.Print("Error writing header to %s!\n", name.c_str());
    context.state.preview = false;
    return -1;
  }

  // Widths 560 and 280 give rows of whole multiples of 4 bytes: no filler.
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  uint8_t row[kPreviewRowBytes];
  std::array<uint8_t, kDhgrDots> dots{};
  for (int y = kScreenRows - 1; y >= 0; --y) {
    if (mono) {
      const int count = UnpackScreenBits(context.screen, y, wide, dots);
      for (int i = 0; i < count; ++i) std::memset(row + 3 * i, dots[i] ? 255 : 0, 3);
    } else {
      for (int x = 0; x < kDhgrColumns; ++x) {
        const Rgb& colour = context.previewPalette[ColourAt(context.screen, x, y)];
        uint8_t* pixel = row + 6 * x;
        pixel[0] = pixel[3] = colour.blue;
        pixel[1] = pixel[4] = colour.green;
        pixel[2] = pixel[5] = colour.red;
      }
    }
    const int copies = wide ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
      if (!WriteExactly(*file, row, rowBytes)) {
        file->Close();
        context.state.preview = false;
        return DropShortFile(context, name);
      }
    }
  }
  if (!FinishFile(*file)) {
    context.state.preview = false;
    return DropShortFile(context, name);
  }
  return 0;
}

}  // namespace kpx
