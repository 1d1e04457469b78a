#include "render/monitor_model.h"

#include <algorithm>

namespace kpx {
namespace {

Rgb TintColour(Tint tint) {
  switch (tint) {
    case Tint::kGreen:
      return {51, 255, 51};
    case Tint::kAmber:
      return {255, 176, 0};
    case Tint::kWhite:
      break;
  }
  return {255, 255, 255};
}

constexpr uint32_t kAllLit = (1u << kNtscWindowDots) - 1;

}  // namespace

MonitorModel::MonitorModel(const RenderOptions& options) : monitor_(options.monitor) {
  switch (monitor_) {
    case Monitor::kRgb:
      for (int c = 0; c < 16; ++c) byColour_[c] = Add(options.palette[c]);
      break;
    case Monitor::kMono:
      byDot_ = {Add({0, 0, 0}), Add(TintColour(options.tint))};
      break;
    case Monitor::kNtsc:
      for (int phase = 0; phase < 4; ++phase) {
        for (uint32_t window = 0; window <= kAllLit; ++window) {
          byWindow_[phase << kNtscWindowDots | window] = Add(NtscColour(phase, window));
        }
      }
      byDot_ = {byWindow_[0], byWindow_[kAllLit]};
      break;
  }
}

uint8_t MonitorModel::Add(Rgb colour) {
  const auto found = std::find(colours_.begin(), colours_.end(), colour);
  if (found != colours_.end()) return static_cast<uint8_t>(found - colours_.begin());
  colours_.push_back(colour);
  return static_cast<uint8_t>(colours_.size() - 1);
}

void MonitorModel::ShadeLine(const ScanLine& line, uint8_t* indexes) const {
  if (monitor_ == Monitor::kRgb) {
    for (int x = 0; x < kLineDots; ++x) indexes[x] = byColour_[line.colours[x]];
  } else if (monitor_ == Monitor::kMono || !line.burst) {
    for (int x = 0; x < kLineDots; ++x) indexes[x] = byDot_[line.dots[x]];
  } else {
    // The window of dot x holds dots x - 2 .. x + 2, bit 0 the first; the
    // dots beyond the line are black. It starts as dot -1's.
    uint32_t window = uint32_t{line.dots[0]} << 3 | uint32_t{line.dots[1]} << 4;
    for (int x = 0; x < kLineDots; ++x) {
      const uint32_t next = x + 2 < kLineDots ? line.dots[x + 2] : 0;
      window = window >> 1 | next << 4;
      const uint32_t phase = (x + line.phase) & 3;
      indexes[x] = byWindow_[phase << kNtscWindowDots | window];
    }
  }
}

}  // namespace kpx
