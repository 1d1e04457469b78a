/*
 * Packs the lo-res colour blocks of the screen into files, two block rows to a byte.
 * WriteLoresFiles chooses between one compact file and one or two page images; both paths borrow
 * the hi-res page as their work area, overwriting what it held, fill it through PlotLoresPixel and
 * write it out. A file that comes up short is removed again and the result is -1.
 */
#include "apple2/lores_writer.h"

#include <algorithm>
#include <memory>
#include <string>

namespace kpx {

namespace {

constexpr int kBlockRows = 48;
constexpr int kMixedBlockRows = 40;
constexpr int kTextColumns = 40;
constexpr int kCompactRowStride = 80;
constexpr int kCompactWorkSize = 24 * kCompactRowStride;  // 1,920
// Ends with text row 23, which starts at 0x07D0 and is 40 bytes long.
constexpr int kPageImageSize = 0x07F8 - 0x0400;           // 1,016

int BlockColour(const ScreenImage& screen, int x, int y) {
  const int colour = ReadDhgrPixel(screen, x, y);
  return colour >= 0 ? colour & 0x0F : 0;
}

// Closes and deletes a lo-res file that could not be written completely.
int DropShortFile(ScreenOutput& output, const std::string& name) {
  output.files.Remove(name);
  if (output.settings.messages) output.out.Print("Error Writing %s!\n", name.c_str());
  return -1;
}

int WriteCompactFile(ScreenOutput& output) {
  const bool single = output.state.lores.single;
  const bool mixed = output.state.lores.mixed;
  const std::string name = output.names.outputBase + CompactLoresExtension(single, mixed);
  std::unique_ptr<File> file = output.files.Open(name, OpenMode::kWriteBinary);
  if (!file) return -1;

  HiresPage& work = output.hires;
  std::fill(work.begin(), work.begin() + kCompactWorkSize, 0);
  const int blockRows = mixed ? kMixedBlockRows : kBlockRows;
  for (int y = 0; y < blockRows; ++y) {
    for (int c = 0; c < kTextColumns; ++c) {
      if (single) {
        PlotLoresPixel(work, BlockColour(output.screen, c, y), c + 40, y, true);
      } else {
        // Auxiliary columns take the first 40 bytes of a row, main columns the last 40: for c = 1,
        // pixel 2 goes rotated to byte 1 and pixel 3 unchanged to byte 41.
        PlotLoresPixel(work, LoresRotateTable[BlockColour(output.screen, 2 * c, y)], c, y, true);
        PlotLoresPixel(work, BlockColour(output.screen, 2 * c + 1, y), c + 40, y, true);
      }
    }
  }

  const int width = single ? 40 : 80;
  const int textRows = mixed ? 20 : 24;
  const uint8_t header[2] = {static_cast<uint8_t>(width), static_cast<uint8_t>(textRows)};
  bool written = WriteExactly(*file, header, sizeof header);
  for (int t = 0; written && t < textRows; ++t) {
    // Single lo-res was plotted into the main half, so its rows start 40 bytes in: text row 1 at
    // 120.
    const int start = t * kCompactRowStride + (single ? 40 : 0);
    written = WriteExactly(*file, work.data() + start, width);
  }
  if (!written) {
    // DropShortFile works by name only, so the handle is closed here first.
    file->Close();
    return DropShortFile(output, name);
  }
  if (!FlushAndClose(*file)) return DropShortFile(output, name);
  if (output.settings.messages) output.out.Print("%s Saved!", name.c_str());
  return 0;
}

// One page image: every text row of the lo-res page, 0 between the rows.
// `firstPixel` and `step` pick the colour pixel of text column c.
int WritePageImage(ScreenOutput& output, const char* extension, bool rotate, int firstPixel,
                   int step) {
  const std::string name = output.names.outputBase + extension;
  std::unique_ptr<File> file = output.files.Open(name, OpenMode::kWriteBinary);
  if (!file) return -1;

  HiresPage& work = output.hires;
  // The gaps between text rows are never plotted, so their zeros come from here.
  std::fill(work.begin(), work.begin() + kPageImageSize, 0);
  for (int y = 0; y < kBlockRows; ++y) {
    for (int c = 0; c < kTextColumns; ++c) {
      const int colour = BlockColour(output.screen, firstPixel + step * c, y);
      PlotLoresPixel(work, rotate ? LoresRotateTable[colour] : colour, c, y, false);
    }
  }
  if (!WriteFlushClose(*file, work.data(), kPageImageSize)) return DropShortFile(output, name);
  if (output.settings.messages) output.out.Print("%s Saved!", name.c_str());
  return 0;
}

}  // namespace

void PlotLoresPixel(HiresPage& work, int colour, int x, int y, bool fileOrder) {
  if (y < 0 || y >= kBlockRows || x < 0 || x >= (fileOrder ? 80 : kTextColumns)) return;
  const int offset =
      fileOrder ? (y / 2) * kCompactRowStride + x : LoresRowAddress(y / 2) - 0x0400 + x;
  uint8_t& byte = work[offset];
  // Each branch keeps the other half of the byte, so the two block rows that share it can be
  // plotted in either order.
  if (y % 2 == 0) {
    byte = static_cast<uint8_t>((byte & 0xF0) | (colour & 0x0F));
  } else {
    byte = static_cast<uint8_t>((byte & 0x0F) | ((colour & 0x0F) << 4));
  }
}

int WriteLoresFiles(ScreenOutput& output) {
  if (!output.settings.auxBinPair) return WriteCompactFile(output);
  if (output.state.lores.single) return WritePageImage(output, ".SL2", false, 0, 1);
  // .DL1 takes the even pixels 0-78 and .DL2 the odd pixels 1-79; if the first fails, the second
  // is not started.
  if (WritePageImage(output, ".DL1", true, 0, 2) != 0) return -1;
  return WritePageImage(output, ".DL2", false, 1, 2);
}

}  // namespace kpx
