/*
 * Rewrites a bitmap of 1, 4 or 8 bits per pixel as a 24-bit work file, so that later reading meets
 * one pixel form. Size and completeness are checked first, then the colour table is loaded and
 * rows are expanded one by one in stored order. The caller gives up its file and gets back one to
 * go on with, or null.
 */
#include "input/indexed_expansion.h"

#include <array>
#include <cstring>

#include "input/work_file.h"

namespace kpx {
namespace {

// One-bit pictures have their own rule and never reach the list of sizes. The width limit comes
// before the lo-res case, which otherwise takes any size.
bool SupportedSize(const StageContext& context, const BmpHeader& header) {
  const int width = header.width;
  const int height = header.height;
  if (header.bitsPerPixel == 1) {
    return context.monochromePipeline && (width == 280 || width == 560) && height == 192;
  }
  if (width > kMaxRowPixels) return false;
  if (context.settings.outputLores) return true;
  return (width <= 280 && height <= 192) || (width == 320 && height == 200) ||
         (width == 560 && height == 384) || (width == 640 && height == 400) ||
         (width == 640 && height == 480);
}

}  // namespace

// The highest bit is the leftmost pixel, so 0xA0 starts on, off, on, off. Width is rounded down to
// whole bytes, which loses nothing at 280 or 560.
void ExpandMonoRow(const uint8_t* inputRow, int width, bool reverse, uint8_t* outputRow) {
  const uint8_t on = reverse ? 0 : 255;
  const uint8_t off = reverse ? 255 : 0;
  for (int x = 0; x < width / 8 * 8; ++x) {
    const bool set = (inputRow[x / 8] & (0x80 >> (x % 8))) != 0;
    std::memset(outputRow + 3 * x, set ? on : off, 3);
  }
}

// With 4 bits the high half of a byte is the left pixel. Table entries are 4 bytes apart and the
// fourth is dropped, so index 5 copies bytes 20 to 22, in the order a 24-bit bitmap stores them.
void ExpandPaletteRow(const uint8_t* inputRow, int width, int bitsPerPixel,
                      const uint8_t* colourTable, uint8_t* outputRow) {
  for (int x = 0; x < width; ++x) {
    int index;
    if (bitsPerPixel == 8) {
      index = inputRow[x];
    } else {
      const uint8_t pair = inputRow[x / 2];
      index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
    }
    const uint8_t* entry = colourTable + 4 * index;
    outputRow[3 * x] = entry[0];
    outputRow[3 * x + 1] = entry[1];
    outputRow[3 * x + 2] = entry[2];
  }
}

// Other depths, and a null input, pass straight through. Null comes back for a refused or
// incomplete picture or a failed row; if the work file cannot be started, the unexpanded input is
// returned.
std::unique_ptr<File> ExpandIndexedBitmap(StageContext& context, std::unique_ptr<File> input) {
  BmpHeader& header = context.header;
  const int bits = header.bitsPerPixel;
  if (!input || (bits != 1 && bits != 4 && bits != 8)) return input;
  if (!SupportedSize(context, header)) {
    input.reset();
    context.out.Print("%s is not a supported size!\n", context.names.input.c_str());
    if (context.note != nullptr) context.note->refusal = PictureNote::Refusal::kSize;
    return nullptr;
  }
  if (!CheckInputComplete(context, *input)) return nullptr;

  const int width = header.width;
  const int height = header.height;
  // A 560-wide 1-bit row stands for two screen rows of the 560 x 384 form.
  const int copies = bits == 1 && width == 560 ? 2 : 1;
  const uint32_t inputRowLength = RowLengthForDepth(width, bits);
  const uint32_t outputRowLength = RowLength24(width);

  std::array<uint8_t, 4 * 256> colourTable{};
  input->Seek(header.colourTableOffset);
  // Four bytes for each of 2^bits colours: 64 bytes for 4 bits and 1024 for 8, which fills the
  // table exactly.
  input->Read(colourTable.data(), size_t{4} << bits);
  input->Seek(header.pixelOffset);

  WorkFileWriter copy(context, context.names.expanded);
  if (!copy.Create()) return input;
  if (!copy.WriteHeader(static_cast<uint16_t>(width), static_cast<uint16_t>(height * copies),
                        outputRowLength)) {
    return input;
  }

  std::array<uint8_t, kMaxRowBytes> inputRow{};
  std::array<uint8_t, kMaxRowBytes> outputRow{};  // filler bytes stay zero
  for (int stored = 0; stored < height; ++stored) {
    input->Read(inputRow.data(), inputRowLength);
    if (bits == 1) {
      ExpandMonoRow(inputRow.data(), width, context.settings.reverseMono, outputRow.data());
    } else {
      ExpandPaletteRow(inputRow.data(), width, bits, colourTable.data(), outputRow.data());
    }
    // Writing each row twice turns 192 rows into the 384 already announced in the header.
    for (int c = 0; c < copies; ++c) {
      if (!copy.WriteRow(outputRow.data(), outputRowLength)) return nullptr;
    }
  }
  input.reset();
  // Set only once every row has been written.
  context.wroteExpandedCopy = true;
  return copy.ReadBack();
}

}  // namespace kpx
