// The quality mode by search (--quality=best), double hi-res: every dot of
// a row chosen by looking ahead through the monitor model of the quality
// mode (convert/quality_dither.h).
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
// The search is a depth-first walk of the tree of continuations, the
// cheaper dot first, that drops a branch as soon as its cost so far is no
// better than the best whole continuation found (branch and bound). Every
// cost is positive or zero, so it keeps the best continuation of trying
// them all, only faster (doc/DEVELOPING.md has the measurements). A trellis
// over the monitor's window of dots would be faster still, but cannot carry
// an error along each continuation.
//
// The walk is the same on every machine and takes no threads (each row
// starts from the errors of the one above): the same picture gives the same
// bytes.
#pragma once

#include <array>
#include <cstdint>

#include "convert/cie_difference.h"
#include "convert/quality_dither.h"

namespace kpx {

constexpr int kMaxLookahead = 12;
constexpr int kQualityDots = 4 * kQualityPixels;

class DotSearch {
 public:
  // `bounded` false tries every continuation (for measuring the bound).
  DotSearch(const QualityModel& model, int lookahead, bool bounded = true);

  // Chooses the `count` pixels of a row (at most 140) from each pixel's
  // two picture halves in linear light; `forced` holds a mask's colour per
  // pixel or -1. Rows come from the top, one call each.
  void Row(const std::array<std::array<Linear, kQualityPixels>, 2>& halves, const int8_t* forced,
           int count, uint8_t* colours);

 private:
  // The search's state after a dot: the last six dots (the newest in bit
  // 5) and the error in OKLab going on along the row.
  struct State {
    uint32_t window = 0;
    OkLab carry;
  };
  // Takes dot q lit or not into `s` and returns the cost of the half
  // pixels it settles; with `commit`, their errors go to the row below.
  float Take(int q, int lit, State& s, bool commit);
  // The cost of half pixel h showing pattern `index` (its dots' window, or
  // without fringes its pixel's four dots).
  float Half(int h, int index, State& s, bool commit);
  void Walk(int q, int last, const State& s, float cost);

  const QualityModel& model_;
  const int lookahead_;
  const bool bounded_;
  std::array<std::array<CieLab, 64>, 2> pairCie_{};
  std::array<CieLab, 16> nibbleCie_{};
  int dots_ = 0;
  // Per half pixel of the row: the wanted colour (the picture's with the
  // error from the row above) in linear light, OKLab and CIELAB; its
  // CIEDE2000 to each pattern (below 0 until needed); whether a mask
  // forces it. Per dot, the forced dot (-1 free, else 0 or 1).
  std::array<Linear, 2 * kQualityPixels> wanted_{};
  std::array<OkLab, 2 * kQualityPixels> wantedLab_{};
  std::array<CieLab, 2 * kQualityPixels> wantedCie_{};
  std::array<std::array<float, 64>, 2 * kQualityPixels> cost_{};
  std::array<bool, 2 * kQualityPixels> fixed_{};
  std::array<int8_t, kQualityDots> forced_{};
  // Errors spread into the next row, per half pixel (entry 0 is -1).
  std::array<Linear, 2 * kQualityPixels + 2> below_{};
  // The walk's best so far and the first dot of it.
  float bound_ = 0;
  int start_ = 0, first_ = 0, bestFirst_ = 0;
};

}  // namespace kpx
