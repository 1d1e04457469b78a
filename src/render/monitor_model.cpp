/*
 * Prepares the colours of one monitor and the tables that turn dots into colour indexes, so that
 * shading a line needs table reads alone. The constructor passes each colour through Add and
 * stores the index it gets back; ShadeLine then copies indexes out one, four or eight dots at a
 * time, depending on the monitor and on whether the line has a colour burst.
 */
#include "render/monitor_model.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
  std::array<uint8_t, 2> byDot{};  // a dot unlit, lit
  switch (monitor_) {
    case Monitor::kRgb:
      for (int c = 0; c < 16; ++c) byColour_[c] = Add(options.palette[c]);
      byDot = {byColour_[0], byColour_[15]};
      break;
    case Monitor::kMono:
      byDot = {Add({0, 0, 0}), Add(TintColour(options.tint))};
      break;
    case Monitor::kNtsc: {
      std::array<uint8_t, kNtscCombinations> byWindow{};  // phase << 5 | window
      for (int phase = 0; phase < 4; ++phase) {
        for (uint32_t window = 0; window <= kAllLit; ++window) {
          byWindow[phase << kNtscWindowDots | window] = Add(NtscColour(phase, window));
        }
      }
      // For lines without a burst, a dot is simply unlit or lit, shown in the colours of the empty
      // and the full window at phase 0.
      byDot = {byWindow[0], byWindow[kAllLit]};
      // Dot x + j (j = 0-3) sits at phase (line phase + j) mod 4 (x is a
      // multiple of 4), and its window is bits j .. j + 4 of the eight.
      for (int phase = 0; phase < 4; ++phase) {
        for (uint32_t eight = 0; eight < 256; ++eight) {
          uint32_t four = 0;
          for (int j = 0; j < 4; ++j) {
            // For example, line phase 3 and j = 2 give phase (3 + 2) & 3 = 1 and a window of bits
            // 2-6.
            const uint32_t at = ((phase + j) & 3) << kNtscWindowDots | ((eight >> j) & kAllLit);
            four |= uint32_t{byWindow[at]} << (8 * j);
          }
          byCycle_[phase][eight] = four;
        }
      }
      break;
    }
  }
  for (uint32_t eight = 0; eight < 256; ++eight) {
    uint64_t indexes = 0;
    for (int j = 0; j < 8; ++j) indexes |= uint64_t{byDot[(eight >> j) & 1]} << (8 * j);
    byEightDots_[eight] = indexes;
  }
}

// Equal colours share one index. NTSC asks for the most, 4 x 32 = 128, so an index fits a byte.
uint8_t MonitorModel::Add(Rgb colour) {
  const auto found = std::find(colours_.begin(), colours_.end(), colour);
  if (found != colours_.end()) return static_cast<uint8_t>(found - colours_.begin());
  colours_.push_back(colour);
  return static_cast<uint8_t>(colours_.size() - 1);
}

void MonitorModel::ShadeLine(const ScanLine& line, uint8_t* indexes) const {
  static_assert(kLineMargin == 8, "the dots start at byte 1 of the line's bits");
  static_assert(std::endian::native == std::endian::little, "indexes are copied lowest byte first");
  if (monitor_ == Monitor::kRgb) {
    for (int x = 0; x < kLineDots; ++x) indexes[x] = byColour_[line.colours[x]];
  } else if (monitor_ == Monitor::kMono || !line.burst) {
    for (int k = 0; k < kLineDots / 8; ++k) {
      std::memcpy(indexes + 8 * k, &byEightDots_[line.bits[1 + k]], 8);
    }
  } else {
    // The eight dots around cycle g start 2 dots before dot 4g: at bit
    // 4g + 6 of the bits, 6 or 2 bits into a byte.
    const std::array<uint32_t, 256>& table = byCycle_[line.phase & 3];
    for (int g = 0; g < kLineDots / 4; ++g) {
      // Group 0 takes bits 6-13, group 1 bits 10-17. The shift is at most 6, so two bytes suffice.
      // The last group, 139, starts at bit 562 and reads bytes 70 and 71, so the bits must extend
      // past the 560 dots.
      const int at = 4 * g + kLineMargin - 2;
      const uint32_t pair = line.bits[at / 8] | uint32_t{line.bits[at / 8 + 1]} << 8;
      std::memcpy(indexes + 4 * g, &table[(pair >> (at % 8)) & 0xFF], 4);
    }
  }
}

}  // namespace kpx
