// The three monitors of the renderer (render/screen_render.h): the colours
// each can show and which of them it shows at each dot of a line.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "apple2/ntsc_decoder.h"
#include "render/scan_line.h"
#include "render/screen_render.h"

namespace kpx {

class MonitorModel {
 public:
  explicit MonitorModel(const RenderOptions& options);

  // Every colour the monitor shows (at most 256).
  const std::vector<Rgb>& Colours() const { return colours_; }

  // Whether ShadeLine reads the line's colours (BuildScanLine's withColours).
  bool NeedsColours() const { return monitor_ == Monitor::kRgb; }

  // The index into Colours() of each of the line's 560 dots.
  void ShadeLine(const ScanLine& line, uint8_t* indexes) const;

 private:
  uint8_t Add(Rgb colour);  // the index of `colour`, added when new

  Monitor monitor_;
  std::vector<Rgb> colours_;
  std::array<uint8_t, 16> byColour_{};  // rgb: colour number -> index
  // Eight dots at once, the first in the lowest bit -> their eight indexes,
  // the first in the lowest byte: the dots alone (mono, and ntsc without a
  // colour burst).
  std::array<uint64_t, 256> byEightDots_{};
  // ntsc, four dots at once: for the line's phase and the eight dots
  // x - 2 .. x + 5 around dots x .. x + 3 (x a multiple of 4), the four
  // dots' indexes, dot x's in the lowest byte.
  std::array<std::array<uint32_t, 256>, 4> byCycle_{};
};

}  // namespace kpx
