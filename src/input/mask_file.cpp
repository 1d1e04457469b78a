/*
 * Loads a mask bitmap and turns its palette indices into screen colours. LoadMask must succeed
 * first: it checks the bitmap, fills `mask.table` from the palette, sets `mask.rowLength` and
 * leaves the file open. ReadMaskRow then seeks to one row at a time in that open file and
 * translates it through the table into `mask.row`. `state.maskLoaded` links the two: it is cleared
 * on entry to LoadMask and set only after the last check.
 */
#include "input/mask_file.h"

#include "palette/colour_match.h"

namespace kpx {
namespace {

constexpr int kMaskRows = 192;
constexpr int kPaletteBytes = 1024;

// `outputHires` matters for monochrome output alone; colour output gives 140 either way.
int MaskWidth(const RunSettings& settings, const RunState& state) {
  if (settings.outputMono) return state.outputHires ? 280 : 560;
  return 140;
}

// Needs an open `mask.file`. Dropping it here keeps a refused mask from staying open, and the -1
// lets LoadMask return the call directly.
int Refuse(MaskState& mask, OutputSink& out, const RunSettings& settings) {
  mask.file->Close();
  mask.file.reset();
  if (settings.messages) out.Print("Error loading %s\n", settings.maskFileName.c_str());
  return -1;
}

}  // namespace

int LoadMask(MaskState& mask, FileSystem& files, OutputSink& out, const RunSettings& settings,
             RunState& state, ColourMatcher& matcher) {
  state.maskLoaded = false;
  if (!settings.maskFileWanted) return -1;
  mask.file = files.Open(settings.maskFileName, OpenMode::kReadBinary);
  if (!mask.file) {
    out.Print("Error opening maskfile %s\n", settings.maskFileName.c_str());
    return -1;
  }
  if (!ReadBmpHeader(*mask.file, mask.header)) return Refuse(mask, out, settings);

  const int width = MaskWidth(settings, state);
  const bool counts = IsUncompressedBitmap(mask.header) && mask.header.bitsPerPixel == 8;
  if (!counts || mask.header.width != width || mask.header.height != kMaskRows) {
    out.Print("Mask file width must be %d x %d\n", width, kMaskRows);
    return Refuse(mask, out, settings);
  }
  if (!PictureIsComplete(*mask.file, mask.header)) return Refuse(mask, out, settings);

  uint8_t palette[kPaletteBytes];
  if (!mask.file->Seek(mask.header.colourTableOffset) ||
      !ReadExactly(*mask.file, palette, sizeof palette)) {
    return Refuse(mask, out, settings);
  }
  // Palette entries take four bytes, blue first; the fourth is ignored.
  for (int i = 0; i < 256; ++i) {
    const uint8_t blue = palette[4 * i];
    const uint8_t green = palette[4 * i + 1];
    const uint8_t red = palette[4 * i + 2];
    if (settings.outputMono) {
      const bool white = red == 255 && green == 255 && blue == 255;
      const bool black = red == 0 && green == 0 && blue == 0;
      // The match is exact: 255, 255, 254 gives 1, not 15.
      mask.table[i] = white ? 15 : black ? 0 : 1;
    } else {
      mask.table[i] =
          static_cast<uint8_t>(NearestColour(matcher, PaletteGroup::kNone, red, green, blue));
    }
  }
  mask.rowLength = width;
  state.maskLoaded = true;
  if (settings.messages) out.Print("Loaded mask %s\n", settings.maskFileName.c_str());
  return 0;
}

int ReadMaskRow(MaskState& mask, const RunState& state, int y) {
  if (!state.maskLoaded || !mask.file || y < 0 || y >= kMaskRows) return -1;
  const size_t n = static_cast<size_t>(mask.rowLength);
  // Rows are stored bottom-up, so y = 0 lies 191 rows past `pixelOffset`. The widths 140, 280 and
  // 560 are multiples of 4, so rows carry no padding and `n` is also the stored row length.
  const uint64_t offset = uint64_t{mask.header.pixelOffset} + uint64_t(kMaskRows - 1 - y) * n;
  uint8_t raw[560];
  const size_t got = mask.file->Seek(offset) ? mask.file->Read(raw, n) : 0;
  for (size_t x = 0; x < got; ++x) mask.row[x] = mask.table[raw[x]];
  return got == n ? 0 : -1;
}

}  // namespace kpx
