// The last step of --quality=best: a descent over the whole double hi-res
// screen (on either monitor; without fringes each pixel shows its colour)
// or hi-res page (on the composite monitor).
//
// The search (convert/quality_search.h) decides the dots of a row from
// left to right, half pixel by half pixel, with the error of the row above
// in view; what the monitor shows from a viewing distance (the 3 x 3 blur
// of convert/screen_score.h) it sees only through that error. The descent
// then goes over the finished screen, line by line and group by group of
// four dots (every other sweep two dots later, so that groups straddle the
// pixels' edges) or, on a hi-res page, byte by byte (the values one or two
// bits away, palette bit included), and gives each group the value with
// the least cost: the sum over the pixels it reaches of the CIEDE2000
// after the blur and, beside it, of the CIEDE2000 of each half pixel to
// its picture pixel, so that what is gained from a distance is not lost
// close up. The patterns are first ranked by a cheap guess of the error
// after the blur (CIEDE2000 as a quadratic form near the picture's
// colour), and the best two weighed exactly; a group is looked at again
// only once something its cost reads has changed. Each change lowers the
// cost, so the sweeps end; they stop when one gains little. The result is
// the same on every run and for any number of threads: a fixed order within
// each line, lines three apart side by side, floats throughout.
// On a double hi-res screen two sweeps of whole lines come first: each
// line in turn takes the dots of least cost with the lines around it as
// they stand (convert/line_trellis.h). The search leaves each half pixel as
// close to its picture pixel as it can, undithered, and a line changed all
// along finds a dither that groups of four dots, each alone, do not.
// The conversion keeps the descended screen unless, after the blur, it
// comes out farther from the picture than the screen it started from (for
// double hi-res, whose start is not dithered: than the one pass).
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "convert/cie_difference.h"
#include "convert/quality_dither.h"

namespace kpx {

class ScreenDescent {
 public:
  // What `hiresGroupBit` says of the screen: double hi-res, or hi-res with
  // both palette groups, or every byte's palette bit fixed (0x80 or 0).
  static constexpr uint8_t kDoubleHires = 0x7F;
  static constexpr uint8_t kBothGroups = 0xFF;

  // A screen of `rows` rows of `count` pixels (at most 140: hi-res colour
  // pixels are two of its dots) on the monitor of `model`: the composite
  // one, or without fringes one where each pixel shows its own colour (a
  // hi-res pixel the colour of its two dots and their bytes' palette bits).
  ScreenDescent(const QualityModel& model, int count, int rows,
                uint8_t hiresGroupBit = kDoubleHires);

  // Row y's colour numbers (double hi-res) or 40 bytes (hi-res), and the
  // picture's two halves of each pixel, in linear light.
  void SetRow(int y, const uint8_t* colours, const Linear* firstHalves, const Linear* secondHalves);
  void SetHiresRow(int y, const uint8_t* bytes, const Linear* firstHalves,
                   const Linear* secondHalves);

  // Sweeps until one gains less than a thousandth of the cost, at most
  // `maxSweeps`, with up to `threads` threads (the result is the same for
  // any number); returns the sweeps made.
  int Run(int maxSweeps, int threads = 1);

  // The threads worth giving Run here: the processors, at most four; one
  // where the build has no threads (the page's).
  static int MachineThreads();

  // Row y's colour numbers, or bytes, now.
  void Colours(int y, uint8_t* colours) const;
  void HiresRow(int y, uint8_t* bytes) const;

  // After Run: the mean CIEDE2000 after the blur of the screen as it
  // stands (what convert/screen_score.h measures).
  double Blurred() const;

 private:
  // Dot x of line y (black outside the line).
  uint8_t& Dot(int y, int x) { return dots_[static_cast<size_t>(y) * stride_ + x + kPad]; }
  uint8_t Dot(int y, int x) const { return dots_[static_cast<size_t>(y) * stride_ + x + kPad]; }
  size_t At(int y, int j) const { return static_cast<size_t>(y) * width_ + j; }
  // Hi-res byte i of line y into its dots.
  void PlaceByte(int y, int i);
  // A group: the four dots from dot `group` (double hi-res), or byte
  // `group` (hi-res). Its value (the pattern, first dot in bit 0, or the
  // byte), a new value, and the half pixels whose dots it changes.
  int Value(int y, int group) const;
  void Set(int y, int group, int value);
  std::pair<int, int> Reach(int group) const;
  size_t LookIndex(int y, int group) const;
  // What half pixel j of line y shows as an index of pairLinear_: its six
  // dots 2j - 2 .. 2j + 3, or for hi-res without fringes its pixel's colour.
  uint32_t Window(int y, int j) const;
  // The CIEDE2000 of half pixel j of line y to its picture pixel when it
  // shows `window` (worked out once).
  float PixelError(int y, int j, uint32_t window);
  // What the screen shows around (y, j) blurred, and its CIEDE2000 to the
  // picture blurred, exactly or guessed from the quadratic form.
  Linear BlurredShown(int y, int j) const;
  float BlurredError(int y, int j) const;
  float BlurredGuess(int y, int j) const;
  float ErrorOf(size_t at, const Linear& blurred) const;
  float GuessOf(size_t at, const Linear& blurred) const;
  // Gives group `group` of line y value `value` and returns how much the
  // cost then changes: guessed, weighed exactly, or exactly with the errors
  // stored; or only puts the dots back.
  enum class Step { kGuess, kWeigh, kKeep, kRestore };
  float Try(int y, int group, int value, Step step, int stamp = 0);
  // Whether half pixel j counts in the cost: the outermost half pixels
  // show the fringe of the black past the line, which no choice of dots
  // removes, and chasing it would change the pixels beside it (a flat
  // field of a colour stays that colour to its edges). Per pixel the first
  // and last half pixels are left out, after the blur (which reaches one
  // further) two each side; the first and last pixels, whose own half
  // pixels no longer count, are left as they are.
  bool Counted(int j, int from) const;
  // Whether anything the group's cost reads has changed since it was last
  // looked at.
  bool Stale(int y, int group) const;
  // Gives the group its best value; whether that changed it.
  bool Improve(int y, int group, int stamp);
  // Gives line y (double hi-res) the dots of least cost with the other
  // lines as they stand; whether that changed it.
  bool ImproveLine(int y, int stamp);
  // The sweeps of the groups (at most `maxSweeps`, until one gains less
  // than kLeastGain), or one sweep of whole lines; each phase of a sweep
  // stamps its changes with ++pass. Returns the sweeps made.
  int SweepGroups(int maxSweeps, int threads, int& pass);
  void SweepLines(int threads, int& pass);
  // Runs `line(y)` over the lines of one of the three phases, shared among
  // `threads` threads; returns the sum of what it returned.
  template <typename Line>
  int Phase(int phase, int threads, const Line& line);
  double Cost() const;

  static constexpr int kPad = 3;
  static constexpr int kMaxReach = 12;  // half pixels a group reaches, at most (a byte's 10)
  const bool hires_;
  const bool cells_;  // hi-res without fringes: a pixel shows one colour
  const uint8_t groupBit_;
  const float pixelWeight_;         // how much the error per half pixel counts
  const int count_, rows_, width_;  // width_: half pixels a row
  const size_t stride_;
  std::vector<uint8_t> dots_;
  std::vector<Linear> shown_;
  std::vector<CieLab> pictureLab_, blurredPictureLab_;
  // The picture blurred, and CIEDE2000 near it.
  std::vector<Linear> blurredPicture_;
  std::vector<CieMetric> metric_;
  // Per half pixel and window: its CIEDE2000 (below 0 until needed).
  std::vector<float> pixelCost_;
  std::vector<float> pixelError_, blurredError_, blurredGuess_;
  // When each half pixel last changed and each group (by its first dot over
  // two, or its byte) was last looked at: sweep and phase, and the place in
  // the line.
  std::vector<int> changedAt_, lookedAt_;
  std::vector<Linear> picture_;
  std::vector<uint8_t> bytes_;  // hi-res: 40 a row
  // What a half pixel shows from its six dots (or colour), by j mod 2.
  std::array<std::array<Linear, 64>, 2> pairLinear_{};
  std::array<std::array<CieLab, 64>, 2> pairCie_{};
};

}  // namespace kpx
