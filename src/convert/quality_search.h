// The quality mode by search (--quality=best), double hi-res and lo-res:
// every dot of a row chosen by looking ahead through the monitor model of
// the quality mode (convert/quality_dither.h); hi-res byte by byte.
//
// At each dot, every on/off continuation of the next N dots (--lookahead,
// 8 by default) is scored by how far what the monitor then shows lies from
// the picture, and the first dot of the best continuation is kept. The
// unit scored is the half pixel (two dots, one picture pixel at half
// scale): on a composite monitor what its dots show depends on the two
// dots either side, so dot q settles the half pixel of dots q - 3 and
// q - 2; on the rgb monitor a pixel shows its own colour, settled by its
// fourth dot (a continuation is then carried to the end of its pixel). A
// half pixel's cost is its CIEDE2000 from the wanted colour (its picture
// pixel with the error from the row above) plus a weighted OKLab distance
// that carries the error along the continuation; once a dot is final, the
// error of the half pixel it settles goes to the row below.
//
// The search is a depth-first walk of the tree of continuations by branch
// and bound (convert/bounded_walk.h), which keeps the best continuation of
// trying them all, 5 x faster at N = 12. A trellis over the line (Viterbi
// over the last five dots) cannot carry an error along a continuation, and
// measured no closer per line (doc/DEVELOPING.md has the measurements).
// Lo-res and double lo-res blocks take the search without fringes. The
// conversion then keeps, per picture, this screen or the one-pass screen,
// whichever the monitor shows closer after a blur (convert/screen_score.h),
// and goes over it once more with a descent on the whole screen
// (convert/screen_descent.h), the hi-res page too on the composite monitor.
//
// The walk is the same on every machine and takes no threads (each row
// starts from the errors of the one above): the same picture gives the same
// bytes.
#pragma once

#include <array>
#include <cstdint>

#include "apple2/hires_encoder.h"
#include "convert/cie_difference.h"
#include "convert/quality_dither.h"

namespace kpx {

constexpr int kMaxLookahead = 12;
constexpr int kQualityDots = 4 * kQualityPixels;
constexpr int kQualityHalves = 2 * kQualityPixels;

// The picture's two halves of each pixel of a row, in linear light.
using PixelHalves = std::array<std::array<Linear, kQualityPixels>, 2>;

// What the searches score: half pixels (two dots of the 560) against the
// picture, with the errors spread. One per run, rows from the top.
class HalfPixels {
 public:
  // `spread`: the share of each final half pixel's error that goes to the
  // row below; `labWeight`: how much the error carried along the row counts
  // (none: each half pixel is scored alone).
  HalfPixels(const QualityModel& model, float spread, float labWeight);

  // Starts a row of `count` half pixels (two per pixel of `halves`); the
  // pixels whose entry in `forced` (if any) is 0 or more are a mask's.
  void StartRow(const PixelHalves& halves, const int8_t* forced, int count);

  // The cost of half pixel h showing pattern `index`: its dots' window
  // with its first dot at place `phase` of the colour cycle, or without
  // fringes its pixel's four dots. `carry` is the error going on along the
  // row; with `commit` the half pixel is final and its error goes to the
  // row below.
  float Cost(int h, int phase, int index, OkLab& carry, bool commit);

 private:
  const QualityModel& model_;
  const float spread_, labWeight_;
  std::array<std::array<CieLab, 64>, 4> pairCie_{};
  std::array<CieLab, 16> nibbleCie_{};
  // Per half pixel of the row: the wanted colour (the picture's with the
  // error from the row above) in linear light, OKLab and CIELAB; its
  // CIEDE2000 to each pattern (below 0 until needed); whether a mask
  // forces it.
  std::array<Linear, kQualityHalves> wanted_{};
  std::array<Linear, kQualityHalves> unclamped_{};  // before it is held to 0-1, for the errors
  std::array<OkLab, kQualityHalves> wantedLab_{};
  std::array<CieLab, kQualityHalves> wantedCie_{};
  std::array<std::array<float, 64>, kQualityHalves> cost_{};
  std::array<bool, kQualityHalves> fixed_{};
  // Errors spread into the next row (entry 0 is half pixel -1).
  std::array<Linear, kQualityHalves + 2> below_{};
};

// How the dot search scores a half pixel: against the picture with the
// error of the row above and the error carried along the row (the screen
// is final), or alone against the picture (the descent will dither it;
// convert/screen_descent.h).
enum class SearchCost { kDithered, kAlone };

class DotSearch {
 public:
  // `bounded` false tries every continuation (for measuring the bound).
  DotSearch(const QualityModel& model, int lookahead, bool bounded = true,
            SearchCost scoring = SearchCost::kDithered);

  // Chooses the `count` pixels of a row (at most 140); `forced` holds a
  // mask's colour per pixel or -1.
  void Row(const PixelHalves& halves, const int8_t* forced, int count, uint8_t* colours);

 private:
  // The search's state after a dot: the last six dots (the newest in bit
  // 5) and the error in OKLab going on along the row.
  struct State {
    uint32_t window = 0;
    OkLab carry;
  };
  // Takes dot q lit or not into `s` and returns the cost of the half
  // pixels it settles; with `commit`, they are final.
  float Take(int q, int lit, State& s, bool commit);

  const bool fringes_;
  const int lookahead_;
  const bool bounded_;
  HalfPixels halves_;
  int dots_ = 0;
  std::array<int8_t, kQualityDots> forced_{};  // per dot: -1 free, else 0 or 1
};

// Hi-res by search: each byte's seven dots and palette bit chosen together
// from all 256 values, given the byte before and the first dots of the byte
// after (the colour of a dot depends on the dots either side, across the
// byte's edges): a first pass takes the byte after to be the same again,
// a second takes the first pass's. A byte of seven dots shows
// 14 of the 560, each dot twice; its palette bit delays them by one of the
// 560, the first repeating the last dot of the byte before.
class HiresSearch {
 public:
  // `groupBit`: 0xFF both palette groups, else the bit every byte takes.
  HiresSearch(const QualityModel& model, uint8_t groupBit);

  // Chooses the 40 bytes of a row from its `count` colour pixels (two hi-res
  // dots each, at most 140; the dots past them black).
  void Row(const PixelHalves& halves, int count, uint8_t* bytes);

 private:
  // One pass over the row: each byte beside the byte before as chosen and
  // `after`'s byte after (null: the same byte again); with `commit` the
  // errors are spread.
  void Pass(const uint8_t* after, bool commit, uint8_t* bytes);

  const uint8_t groupBit_;
  HalfPixels halves_;
  int used_ = 0;  // the row's half pixels
};

// The 14 dots of the 560 that hi-res byte `value` shows after a byte whose
// bit 6 is `last`, the first in bit 0.
uint32_t HiresByteDots(int value, int last);

// The colour numbers of the 140 colour pixels of a hi-res row of 40 bytes,
// as the colour encoder would write them: white, black, or the colour of
// the one lit dot and its byte's palette bit.
void HiresRowColours(const uint8_t* bytes, uint8_t* colours);
// The colour number of colour pixel k (0-139) of such a row.
int HiresPixelColour(const uint8_t* bytes, int k);

}  // namespace kpx
