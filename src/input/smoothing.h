// The smoothing pre-filter of option E (strength 2) and E4 (strength 4).
#pragma once

#include <cstdint>
#include <memory>

#include "core/file_system.h"
#include "input/stage_context.h"

namespace kpx {

// Writes the smoothed picture to "%s.dib" (named under "debug", anonymous
// otherwise), rows in file order, bottom row first; the first row is
// smoothed against itself. Strength 4 (`smoothing` == 4) takes the smoothed
// row as the next row's reference, any other strength the unsmoothed one.
// `rowLength` is the picture's 24-bit row length. Returns the work file
// positioned after its header with `context.header` re-read from it; the
// input unchanged when the work file cannot be created or its header
// written; null when the picture is cut short, a write fails or the work
// file cannot be read back.
std::unique_ptr<File> SmoothPicture(StageContext& context, std::unique_ptr<File> input,
                                    uint32_t rowLength);

// Filters `working` (rowLength bytes) in place against `reference`, byte by
// byte in steps of 3 (filler bytes included): each becomes
// (4 cur + 2 left + above-left + above) / 8 rounded up, where left is the
// byte already smoothed 3 places before (the byte itself at the start of
// the row) and above / above-left come from the reference row.
void SmoothRow(uint8_t* working, const uint8_t* reference, uint32_t rowLength);

}  // namespace kpx
