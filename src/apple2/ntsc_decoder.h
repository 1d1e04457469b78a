// The composite NTSC monitor: how a colour set decodes the Apple II's dot
// stream.
//
// The machine sends no colour signal of its own. Its video is one bit at a
// time, 14.318 MHz, four dots to each cycle of the 3.58 MHz colour
// subcarrier, after a colour burst that gives the set the subcarrier's
// phase. A set splits that signal into luma (brightness: what is left when
// the subcarrier is filtered away) and chroma (the part at 3.58 MHz, whose
// phase against the burst is the hue and whose amplitude is the
// saturation), and turns the two into red, green and blue through the
// YIQ colour space of NTSC.
//
// The model decodes each dot from a window of one subcarrier cycle centred
// on it: the five dots x - 2 .. x + 2 weighted 1/2, 1, 1, 1, 1/2 (the two
// ends share one position of the cycle). Over a whole cycle the subcarrier
// sums to zero, so
//   Y = the weighted mean of the dots (the luma filter), and
//   I + jQ = twice the weighted mean of dot * e^(j (pi/2 (x + phase) + ref))
// (the chroma demodulator, the dot's subcarrier angle taken from the
// phase the line's mode gives it). A pattern that repeats every four dots,
// such as any double hi-res colour or lo-res block, decodes to one flat
// colour; where the pattern changes, for a window's width on each side, the
// set shows the colour fringes of a real monitor. Then
//   R = Y + 0.956 I + 0.621 Q, G = Y - 0.272 I - 0.647 Q, B = Y - 1.106 I + 1.703 Q
// (the standard NTSC matrix), clipped to 0-1.
//
// The reference angle `ref` (143 degrees) and the chroma gain (0.64) are
// those at which the 16 double hi-res patterns, clipped, decode nearest to
// the NTSC colours of the program's default preview palette (the least
// mean CIE76 difference, 2.8, found once by a search over both); hi-res lines are decoded one dot
// behind double hi-res ones (their line's phase, ScanLine::phase), so hi-res violet, green, blue
// and orange have the hues of purple, light green, medium blue and orange.
//
// Every output colour depends only on the five dots and the position in
// the cycle: 4 x 32 colours in all, worked out once.
#pragma once

#include <cstdint>

#include "core/colour.h"

namespace kpx {

inline constexpr int kNtscWindowDots = 5;
inline constexpr int kNtscCombinations = 4 << kNtscWindowDots;  // 128

// The colour of a dot at subcarrier position `phase` (0-3, (x + line
// phase) mod 4) whose window holds `window`: bit k is dot x - 2 + k.
Rgb NtscColour(int phase, uint32_t window);

}  // namespace kpx
