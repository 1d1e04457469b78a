// The normal, dim and bright versions of the working palette that colour
// matching compares pixels with, each colour held in double precision with
// its luma.
#pragma once

#include "core/run_settings.h"
#include "palette/colour_match.h"
#include "palette/palette_state.h"

namespace kpx {

// The dim and bright factors for the run's cross-hatch settings: 0.75 and
// 1.25 without cross-hatch, otherwise (100 -/+ f) / 100 with f the
// cross-hatch strength, halved unless the pattern is 2.
struct BrightnessFactors {
  double dim;
  double bright;
};
BrightnessFactors MatchFactors(const RunSettings& s);

// Fills p.normal (the working palette as it is), p.dim (each channel times
// the dim factor) and p.bright (times the bright factor, limited to 255),
// each entry with the luma of its own channels, and prepares `matcher` for
// MatchColourAt and NearestColour on them. Runs once, after the final
// SelectPalettes and before the first colour match. The normal table's
// cells under no palette group start all known when they are the built-in
// ones (palette/builtin_cells.h) and `builtinCells` is set; otherwise they
// are learned as the pixels come, with the same results.
void BuildMatchTables(PaletteState& p, ColourMatcher& matcher, const RunSettings& s,
                      bool builtinCells = true);

}  // namespace kpx
