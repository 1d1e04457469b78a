// How close a whole screen of the quality mode comes to its picture as the
// monitor shows it: the mean CIEDE2000 between the picture and what the
// screen shows, both blurred over 3 x 3 half pixels in linear light (what is
// seen from a viewing distance). The composite monitor is the NTSC
// decoder's (apple2/ntsc_decoder.h), dot by dot; without fringes each pixel shows its own colour.
// --quality=best keeps, per picture, whichever of its screen and the
// one-pass screen scores better.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "convert/quality_dither.h"

namespace kpx {

// The 3 x 3 mean of `p` (`width` x `height`, row by row) around (x, y),
// the edges repeated.
Linear BlurAt(const std::vector<Linear>& p, int width, int height, int x, int y);

class ScreenScore {
 public:
  explicit ScreenScore(const QualityModel& model) : model_(model) {}

  // Adds the next row from the top: `count` colour numbers (at most 140)
  // and the picture's two halves of each pixel.
  void AddRow(const uint8_t* colours, const Linear* firstHalves, const Linear* secondHalves,
              int count);

  // The same for a hi-res row of 40 bytes (on the composite monitor).
  void AddHiresRow(const uint8_t* bytes, const Linear* firstHalves, const Linear* secondHalves,
                   int count);

  // The mean CIEDE2000 after the blur over the rows added (0 without any).
  double Blurred() const;

 private:
  // A line's 560 dots (1 lit) from index 2, two black ones either side.
  using LineDots = std::array<uint8_t, 4 * kQualityPixels + 4>;
  // Adds a row of `count` pixels whose dots, from place `phase` of the
  // colour cycle, are `dots`; without fringes each pixel shows its colour
  // number in `colours`.
  void Add(const LineDots& dots, int phase, const uint8_t* colours, const Linear* firstHalves,
           const Linear* secondHalves, int count);

  const QualityModel& model_;
  int width_ = -1;  // half pixels a row, set by the first row
  std::vector<Linear> shown_, wanted_;
};

}  // namespace kpx
