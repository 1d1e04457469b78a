// The quality mode of monochrome output (--quality, --quality=best): dots
// chosen for the luminance the monitor shows, not for one channel.
//
// The picture's luminance is taken in linear light (0.2126 red, 0.7152
// green, 0.0722 blue), so pure red, blue and magenta keep their grey and
// do not vanish. The monitor blurs neighbouring dots: what it shows at dot
// x is the weighted mean of dots x - 2 .. x + 2 (1/2, 1, 1, 1, 1/2, over
// 4), the luma filter of a composite set. Each dot is chosen so that the
// blurred dots come closest to the picture in lightness (CIE L*), with the
// whole error in linear light spread on (7/16 to the next dot, 3, 5 and
// 1/16 to the row below), which keeps a flat area's share of lit dots its
// luminance. --quality settles one dot at a time; --quality=best looks
// ahead through every continuation of the next N dots (--lookahead) and
// keeps the first dot of the best, by the same branch and bound as double
// hi-res colour (convert/quality_search.h).
//
// Hi-res dots are two of the line's 560 each; the blur works on the 560.
#pragma once

#include <array>
#include <cstdint>

namespace kpx {

constexpr int kMonoDots = 560;

class MonoSearch {
 public:
  // `wide` 1 for double hi-res dots, 2 for hi-res; `lookahead` dots
  // (decisions) looked ahead, 1 for the one pass.
  MonoSearch(int wide, int lookahead);

  // Chooses the `count` dots of a row (at most 560 / wide) from the
  // picture's pixels (blue, green, red; one per dot); `forced` holds per dot
  // 0 or 15 for a mask's dot, else anything else, over `forcedLength`
  // entries. Writes 0 or 15 per dot. Rows come from the top.
  void Row(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int count,
           const uint8_t* forced, int forcedLength, uint8_t* dots);

 private:
  struct State {
    uint32_t window = 0;  // the last five of the 560, the newest in bit 4
    float carry = 0;      // the error going on along the row
  };
  float Take(int q, int lit, State& s, bool commit);
  float Unit(int u, State& s, bool commit);

  const int wide_;
  const int lookahead_;
  int fine_ = 0;  // dots of the 560 in the row
  std::array<float, kMonoDots> target_{};
  std::array<int8_t, kMonoDots> forced_{};    // per decision: -1 free, 0 or 1
  std::array<float, kMonoDots + 2> below_{};  // entry 0 is dot -1
  std::array<float, kMonoDots + 2> here_{};
};

// The lightness L* (0-100) of luminance y (0-1).
float Lightness(float y);

}  // namespace kpx
