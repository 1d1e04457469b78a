// The mask bitmap of option O: a 256-colour picture of screen size whose
// pixels force chosen screen pixels to chosen colours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/file_system.h"
#include "core/output_sink.h"
#include "core/run_settings.h"
#include "core/run_state.h"
#include "input/bmp_file.h"
#include "palette/colour_match.h"

namespace kpx {

struct MaskState {
  std::unique_ptr<File> file;        // open from loading to the end of the run
  BmpHeader header;                  // the mask's own headers
  std::array<uint8_t, 256> table{};  // mask palette index -> screen colour
  std::array<uint8_t, 560> row{};    // the translated row last read
  int rowLength = 0;                 // 140, 280 or 560
};

// Loads the mask named by `maskFileName` when `maskFileWanted` is set: 0 and
// `state.maskLoaded` set when it loaded, -1 (and the flag off) when it was
// not asked for or is refused. The mask must be an uncompressed 8-bit bitmap
// of 140 x 192 (colour output), 560 x 192 (monochrome) or 280 x 192
// (monochrome hi-res, `state.outputHires`), holding its whole palette and all
// rows. The table
// maps each palette entry to NearestColour under the working palette, or
// for monochrome to 15 (pure white), 0 (pure black) or 1 (anything else:
// the picture decides). "Error opening maskfile %s\n" and the size lines
// are always printed, "Error loading %s\n" and "Loaded mask %s\n" only with
// `messages`.
int LoadMask(MaskState& mask, FileSystem& files, OutputSink& out, const RunSettings& settings,
             RunState& state, ColourMatcher& matcher);

// Fills `mask.row` with the translated mask row of screen row y (0 = top,
// stored last in the file). Returns -1 when no mask is loaded or y is not a
// screen row; when the row cannot be read in full, only the bytes read are
// replaced and -1 is returned. Columns are screen columns: at half scale
// the caller takes entry x / 2.
int ReadMaskRow(MaskState& mask, const RunState& state, int y);

}  // namespace kpx
