// Pictures of screen files as a monitor shows them.
//
// The renderer reads nothing but the bytes of a screen file (render/
// screen_kind.h lists the kinds): it builds the 560-dot lines the video
// hardware sends from them (render/scan_line.h) and shows them on one of
// three monitors:
// - rgb: the ideal colour monitor; each double hi-res pixel, hi-res dot
//   pair or lo-res block in its colour of `palette` (for double hi-res
//   colour exactly the "%s.vmp" screen preview, which is painted in the
//   conversion palette, when `palette` is that one, as by default), the
//   dots of the monochrome kinds in colours 0 and 15;
// - ntsc: a composite colour set (apple2/ntsc_decoder.h), with the colour
//   fringes of a real one; the monochrome kinds send no colour burst, so
//   it shows their dots in black and white;
// - mono: a monochrome monitor, each lit dot in the tint's colour.
// The picture is 560 x 384 (every line twice: the monitor's 4:3 shape),
// times `scale` in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/colour.h"
#include "core/long_options.h"
#include "core/png_codec.h"
#include "render/screen_kind.h"

namespace kpx {

using Monitor = LongOptions::Monitor;
using Tint = LongOptions::Tint;

struct RenderOptions {
  Monitor monitor = Monitor::kNtsc;
  Tint tint = Tint::kWhite;  // for Monitor::kMono
  Palette palette{};         // for Monitor::kRgb: the run's preview palette
  int scale = 1;             // 1-3
};

inline constexpr uint32_t kRenderWidth = 560;
inline constexpr uint32_t kRenderHeight = 384;

// The picture of the screen file's bytes; nullopt when the bytes are not a
// file of that kind (render/screen_kind.h: BytesFitKind). A sprite is
// shown at the top left of a black screen. A scale outside 1-3 is taken
// as 1.
std::optional<IndexedPicture> RenderScreen(std::span<const uint8_t> bytes, ScreenKind kind,
                                           const RenderOptions& options);

// The same picture as RGB triples.
RgbPicture ToRgbPicture(const IndexedPicture& picture);

}  // namespace kpx
