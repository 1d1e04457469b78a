// Choosing the palettes of a run: the conversion and preview palettes out of
// the catalogue, the averaged pseudo palette, and the monochrome palette.
#pragma once

#include "core/output_sink.h"
#include "core/run_settings.h"
#include "palette/palette_state.h"

namespace kpx {

// Fills p.work, p.preview, p.exactMatch and p.bitmapColours from catalogue
// slots `conversion` and `preview` (a number outside 0-16 means slot 5),
// blacks out in both every colour that hi-res output cannot show (those
// black in slot 5) when s.outputHires is set, and with s.paletteBlackWhite
// (colour output only) turns the working black into (1, 4, 8) and its white
// into (248, 250, 244) after the exact-match and bitmap tables were taken.
// Unless `quiet`, and only with s.messages, prints the palette report.
void SelectPalettes(PaletteState& p, int conversion, int preview, bool quiet, const RunSettings& s,
                    OutputSink& out);

// Overwrites catalogue slot 15 with the average (rounded down) of palette
// `base` and every palette of s.pseudoPalettes, each as SelectPalettes
// leaves it, and reports it: with s.messages the palettes averaged on one
// line, without messages (and not for sprites) the 16 averaged colours. A
// base outside 0-16, or 15, does nothing. Leaves p.work and the other
// selection results as the last averaged palette left them.
void BuildPseudoPalette(PaletteState& p, int base, const RunSettings& s, OutputSink& out);

// Turns catalogue slot 4 into black and white: entries 0-14 black, 15 white.
void MakeMonochromePalette(PaletteCatalogue& catalogue);

}  // namespace kpx
