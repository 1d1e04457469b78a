// The three monitors of the renderer (render/screen_render.h): the colours
// each can show and which of them it shows at each dot of a line.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/ntsc_decoder.h"
#include "render/scan_line.h"
#include "render/screen_render.h"

namespace kpx {

class MonitorModel {
 public:
  explicit MonitorModel(const RenderOptions& options);

  // Every colour the monitor shows (at most 256).
  const std::vector<Rgb>& Colours() const { return colours_; }

  // The index into Colours() of each of the line's 560 dots.
  void ShadeLine(const ScanLine& line, uint8_t* indexes) const;

 private:
  uint8_t Add(Rgb colour);  // the index of `colour`, added when new

  Monitor monitor_;
  std::vector<Rgb> colours_;
  std::array<uint8_t, 16> byColour_{};                 // rgb: colour number -> index
  std::array<uint8_t, 2> byDot_{};                     // a dot unlit, lit
  std::array<uint8_t, kNtscCombinations> byWindow_{};  // ntsc: phase << 5 | window
};

}  // namespace kpx
