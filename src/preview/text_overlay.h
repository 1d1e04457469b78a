// Lines of text drawn onto the finished screen before it is written: up to
// 32 lines of at most 35 characters from "%s.txt" (or "kpx.txt"), in a
// 3 x 6 pixel font with a black outline, in double hi-res pixel units
// (140 x 192).
#pragma once

#include <array>
#include <cstdint>

#include "apple2/screen_image.h"
#include "core/run_settings.h"
#include "preview/preview_context.h"

namespace kpx {

constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 6;
constexpr int kGlyphCount = 96;
constexpr int kOverlayLines = 32;
constexpr int kOverlayLineLength = 35;  // 35 x 4 = 140 columns

// The text drawn onto every screen whose picture has no text file of its own.
inline constexpr const char* kSharedOverlayText = "kpx.txt";

// One glyph: 6 rows of 3 pixels, top row first, left column first, each 0
// or 1.
using Glyph = std::array<uint8_t, kGlyphWidth * kGlyphHeight>;

namespace overlay_font_detail {

// The glyphs of codes 32-127, one octal digit per row from the top, 4 the
// left column, 2 the middle, 1 the right.
constexpr std::array<uint32_t, kGlyphCount> kGlyphCodes = {
    0000000, 0222020, 0550000, 0575750, 0363620, 0412410, 0667530, 0220000,  // 32-39
    0122210, 0422240, 0525000, 0027200, 0000240, 0007000, 0000020, 0112440,  // 40-47
    0355560, 0262220, 0612470, 0612160, 0557110, 0746160, 0347570, 0712440,  // 48-55
    0757570, 0757160, 0020200, 0020240, 0124210, 0070700, 0421240, 0712020,  // 56-63
    0257430, 0257550, 0656560, 0344430, 0655560, 0747470, 0747440, 0347530,  // 64-71
    0557550, 0722270, 0111520, 0556550, 0444470, 0577550, 0577750, 0255520,  // 72-79
    0656440, 0255730, 0657650, 0342160, 0722220, 0555530, 0555220, 0557750,  // 80-87
    0552550, 0552220, 0712470, 0744470, 0042100, 0711170, 0250000, 0000070,  // 88-95
    0420000, 0063570, 0465560, 0034430, 0135530, 0035630, 0127220, 0035712,  // 96-103
    0465550, 0202220, 0101152, 0456650, 0622270, 0077750, 0065550, 0025520,  // 104-111
    0065564, 0035531, 0034440, 0036360, 0272230, 0055530, 0055520, 0057770,  // 112-119
    0052250, 0055312, 0073670, 0324230, 0220220, 0621260, 0360000, 0707770,  // 120-127
};

constexpr std::array<Glyph, kGlyphCount> ExpandGlyphs(
    const std::array<uint32_t, kGlyphCount>& codes) {
  std::array<Glyph, kGlyphCount> glyphs{};
  for (int k = 0; k < kGlyphCount; ++k) {
    for (int r = 0; r < kGlyphHeight; ++r) {
      const uint32_t digit = (codes[k] >> (3 * (kGlyphHeight - 1 - r))) & 7;
      for (int c = 0; c < kGlyphWidth; ++c) {
        glyphs[k][r * kGlyphWidth + c] = (digit >> (kGlyphWidth - 1 - c)) & 1;
      }
    }
  }
  return glyphs;
}

}  // namespace overlay_font_detail

// Glyph k serves character code 32 + k for codes 33-127; glyph 0 is blank
// and serves every other code.
constexpr std::array<Glyph, kGlyphCount> OverlayFont =
    overlay_font_detail::ExpandGlyphs(overlay_font_detail::kGlyphCodes);

// Draws one glyph with its top-left corner at column x (0-139), row y
// (0-191); pixels past column 139 or row 191 are left alone, and so are the
// glyph's unset pixels. With `hiresBits` (hi-res monochrome output) it
// paints the two page bits 2j and 2j + 1 of column j (set for a non-zero
// colour); otherwise double hi-res pixels.
void DrawGlyph(ScreenImage& screen, bool hiresBits, unsigned char character, int x, int y,
               int colour);

// Draws the characters of a zero-ended text left to right, the first at
// column x, each next one 4 columns further right.
void DrawText(ScreenImage& screen, bool hiresBits, const char* text, int x, int y, int colour);

// Draws the lines of "%s.txt" (names.overlayText), or of "kpx.txt" when that
// cannot be opened, onto the screen, and rewrites "%s.pmp" when a line was
// drawn and the preview is on. 0 when a text file was read, -1 when neither
// could be opened. Lines drawn from "kpx.txt" get a note on context.err
// naming the screen file, unless --quiet.
int DrawTextOverlay(PreviewContext& context);

}  // namespace kpx
