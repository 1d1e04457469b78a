// Expansion of 2-, 16- and 256-colour pictures to 24 bits, the only depth
// the later stages and the row loops read.
#pragma once

#include <cstdint>
#include <memory>

#include "core/file_system.h"
#include "input/stage_context.h"

namespace kpx {

// The widest row any stage handles: 640 pixels of 3 bytes.
constexpr int kMaxRowPixels = 640;
constexpr int kMaxRowBytes = kMaxRowPixels * 3;

// Checks the size (1-bit: 280 or 560 wide and 192 high, monochrome pipeline
// only; 4 and 8 bits: any size up to 640 wide for lo-res output, otherwise
// up to 280 x 192, 320 x 200, 560 x 384, 640 x 400 or 640 x 480), then that
// the picture is complete, and writes a 24-bit copy ("%s.rmp" under
// "debug"). A 1-bit picture 560 wide gets every row twice (560 x 384).
// Returns the copy, positioned after its header, with `context.header`
// re-read from it; the unchanged input when the copy cannot be created or
// its header written; null for an unsupported size ("%s is not a supported
// size!\n"), a picture cut short, a failed write or a copy that cannot be
// read back. Pictures of other depths are returned unchanged. All messages
// are printed whatever `messages` says.
std::unique_ptr<File> ExpandIndexedBitmap(StageContext& context, std::unique_ptr<File> input);

// One 1-bit row (280 or 560 pixels, most significant bit first) to
// 3 x width bytes: a set bit is white, a clear one black; `reverse` swaps
// them. The colour table plays no part.
void ExpandMonoRow(const uint8_t* inputRow, int width, bool reverse, uint8_t* outputRow);

// One 4- or 8-bit row to 3 x width bytes (blue, green, red) through the
// colour table as stored (4 bytes per entry, 16 or 256 entries). In 4-bit
// rows the high half of a byte is the left pixel.
void ExpandPaletteRow(const uint8_t* inputRow, int width, int bitsPerPixel,
                      const uint8_t* colourTable, uint8_t* outputRow);

}  // namespace kpx
