// The quality mode (--quality): screen colours chosen for what the monitor
// shows, not for the palette entries alone.
//
// A composite monitor shows the dot stream, not the colour numbers: each dot
// takes its colour from the dots around it (one cycle of the colour
// subcarrier), so where two pixels meet it shows colour fringes. The mode
// carries a compact model of that, worked out once per run from the working
// palette: the colour each double hi-res pixel shows between its left and
// right neighbours, the mean over its four dots of the two four-dot windows
// around each dot. Without fringes (lo-res blocks, and --monitor=rgb, the
// ideal colour monitor) a pixel shows its own colour.
//
// Pictures are dithered by error diffusion (most of the error to the row
// below) in OKLab, a perceptual space, and hi-res pictures in linear light;
// every choice is the candidate whose colour, as the model shows it, is
// nearest to the wanted one in OKLab, so pure red stays the red the monitor
// shows and not the magenta of equal luminance. A pixel is chosen together
// with the one to its left: the cost of a candidate is what it shows itself
// plus what its left neighbour now shows beside it, and the left neighbour's
// error is spread only then. Outside hi-res the cost also holds how far each
// half of those pixels (two of its four dots) lies from its own picture
// pixel, without the carried error, so the patterns stay near the picture
// pixel by pixel.
//
// Hi-res colour pixels are half a byte's seven dots each; a byte's palette
// bit makes its lit single dots violet and green or blue and orange. Each
// block of seven pixels (two bytes) is dithered with both palette groups and
// keeps the one whose pixels, as the monitor shows them, come closer (only
// the group a "hgro" or "hgrg" setting leaves is tried).
//
// The result is a row of colour numbers like any other run's, plotted into
// the screen image and painted into the preview; masks force their colours
// pixel by pixel. Everything lives in the per-run QualityDither.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/colour.h"
#include "core/run_settings.h"
#include "core/run_state.h"
#include "palette/palette_state.h"

namespace kpx {

// A colour in linear light (0-1 per channel) or in OKLab.
struct Linear {
  float red = 0, green = 0, blue = 0;
};
struct OkLab {
  float l = 0, a = 0, b = 0;
};
// A colour in the space the errors are spread in: OKLab (l, a, b) or linear
// light (red, green, blue).
struct Spreadable {
  float x = 0, y = 0, z = 0;
};

// The squared distance of two colours in OKLab, chroma counted `chroma`
// times beside lightness.
inline float LabDistance(const OkLab& a, const OkLab& b, float chroma) {
  const float dl = a.l - b.l, da = a.a - b.a, db = a.b - b.b;
  return dl * dl + chroma * (da * da + db * db);
}

// The linear light of an 8-bit sRGB channel value, and of a level 0-1.
float LinearOfByte(uint8_t value);
float LinearOfLevel(float level);
OkLab OkLabOf(const Linear& colour);

// The colour number the monitor shows for a four-dot window whose dots, by
// their place in the colour cycle, are the bits of `nibble` (the nibble a
// double hi-res pixel stores), and back.
constexpr int ColourOfNibble(int nibble) {
  return ((nibble << 1) | (nibble >> 3)) & 15;
}
constexpr int NibbleOfColour(int colour) {
  return ((colour >> 1) | (colour << 3)) & 15;
}

// Index of the pixel tables: pixel `colour` between `left` and `right`.
constexpr int PixelIndex(int left, int colour, int right) {
  return left << 8 | colour << 4 | right;
}

// What the mode's choices rest on: per-run tables of what the monitor shows.
struct QualityModel {
  std::array<Linear, 4096> pixelLinear{};
  std::array<OkLab, 4096> pixelLab{};
  // What each half of the pixel shows (dots 0 and 1, dots 2 and 3).
  std::array<std::array<OkLab, 4096>, 2> halfLab{};
  // What two dots show together (the search of --quality=best; double
  // hi-res by the NTSC decoder's dots, hi-res by the palette's four-dot
  // windows), in linear light and in OKLab: by the place in the colour
  // cycle of the first (dot x mod 4 in double hi-res, one on in hi-res) and
  // their window, dots x - 2 .. x + 3 in bits 0-5; without fringes, a pixel
  // by its four dots, the first in bit 0.
  std::array<std::array<Linear, 64>, 4> pairLinear{};
  std::array<std::array<OkLab, 64>, 4> pairLab{};
  // What a dot shows through the NTSC decoder (apple2/ntsc_decoder.h), in
  // linear light, by its place in the colour cycle and its five dots x - 2
  // .. x + 2 (bit k is dot x - 2 + k).
  std::array<std::array<Linear, 32>, 4> ntscDot{};
  std::array<Linear, 16> nibbleLinear{};
  std::array<OkLab, 16> nibbleLab{};
  bool fringes = true;
  // The pixel's colour in the space the errors are spread in.
  std::array<Spreadable, 4096> pixelSpread{};
  bool spreadInOkLab = true;
  // The colour numbers a pixel may take, for no palette group, the group of
  // palette bit 0 (violet, green) and of bit 1 (blue, orange): the working
  // palette's, each colour once (the lowest number of equal entries).
  std::array<std::array<uint8_t, 16>, 3> candidates{};
  std::array<int, 3> candidateCount{};
  // How many times chroma counts beside lightness in the OKLab distance.
  float chromaWeight = 1;
  // How much the halves' distances to their own picture pixels count (0:
  // not at all).
  float pixelWeight = 0;
};

// The tables for a run of these settings and palettes. `fringes` false
// gives the model of a monitor without them.
// `hires` for hi-res output, whose working palette has lost the colours
// hi-res cannot show.
QualityModel BuildQualityModel(const PaletteState& palettes, bool hires, bool fringes);

constexpr int kQualityPixels = 140;  // the widest row converted
constexpr int kQualityEntries = kQualityPixels + 4;
constexpr int kHiresBlock = 7;  // colour pixels of two hi-res bytes

class DotSearch;
class HiresSearch;

class QualityDither {
 public:
  // `onePass`: today's one-pass mode even under --quality=best.
  QualityDither(const RunSettings& settings, const RunState& state, const PaletteState& palettes,
                bool onePass = false);
  ~QualityDither();

  // Converts row y of the picture: `pixels` the picture row as read (blue,
  // green, red), `width` picture pixels, into `count` colour numbers (at
  // most 140); at half scale a pixel is the mean of two picture pixels.
  // Entries of `maskRow` below `maskLength` other than `maskKey` force
  // their colours. Rows come from the top, one call each.
  void Row(const uint8_t* pixels, int width, bool halfScale, const uint8_t* maskRow, int maskLength,
           int maskKey, uint8_t* colours, int count);

  const QualityModel& Model() const { return *model_; }

  // Whether rows are chosen by the dot search (double hi-res and lo-res
  // under --quality=best), and then the picture's two halves of each pixel
  // of the row just converted, in linear light.
  bool DotSearching() const { return search_ != nullptr; }
  // Whether the dot search scores each half pixel alone, leaving the
  // dithering to the descent that follows (double hi-res without a mask).
  bool SearchesAlone() const { return searchesAlone_; }
  const std::array<std::array<Linear, kQualityPixels>, 2>& Halves() const { return halfLinear_; }

  // With the hi-res byte search, the 40 bytes of the row just converted
  // (its colour numbers are what the encoder would make of them); else
  // null.
  const uint8_t* HiresBytes() const { return hiresSearch_ ? hiresBytes_.data() : nullptr; }

 private:
  // Where the row's choices stand: the last two pixels chosen, and the last
  // one's wanted colour and provisional error.
  struct Pending {
    int before = 0;
    int left = 0;
    bool forced = false;  // the left pixel's colour came from the mask
    Spreadable wanted;
    OkLab lab;
    Spreadable guess;  // the left pixel's error if its right neighbour were itself
  };

  void Targets(const uint8_t* pixels, int width, bool halfScale, int count);
  // Chooses pixels from .. to - 1 among candidate set `group`, from and into
  // `pending`; returns the cost of the choices. Spreads the errors of the
  // pixels made final into the next row.
  float Pixels(int from, int to, int group, Pending& pending, uint8_t* colours);
  // How far the halves of pixel `index` of the model lie from the picture's
  // pixels at x, weighted.
  float OwnDistance(int index, int x) const;
  // Spreads the last pixel's error and moves on to the next row.
  void FinishRow(const Pending& pending, int count);

  const RunSettings& settings_;
  std::unique_ptr<QualityModel> model_;
  bool hires_;
  // --quality=best: double hi-res and lo-res, and hi-res but on the rgb
  // monitor or with a mask.
  std::unique_ptr<DotSearch> search_;
  std::unique_ptr<HiresSearch> hiresSearch_;
  std::array<uint8_t, 40> hiresBytes_{};  // a hi-res row's bytes
  bool keepsHalves_ = false;              // Halves() is filled: --quality=best, not its one pass
  bool searchesAlone_ = false;
  // The row's mask: forced colour per pixel, or -1.
  std::array<int8_t, kQualityPixels> forced_{};
  std::array<Spreadable, kQualityPixels> target_{};
  // The picture's two pixels of each pixel (the same one at full scale).
  std::array<std::array<OkLab, kQualityPixels>, 2> halfTarget_{};
  std::array<std::array<Linear, kQualityPixels>, 2> halfLinear_{};  // for the searches
  // Error spread into this row and the next, per entry (entry 0 is column -1).
  std::array<std::array<Spreadable, kQualityEntries>, 2> error_{};
  int current_ = 0;
};

}  // namespace kpx
