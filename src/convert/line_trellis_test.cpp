#include "convert/line_trellis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace kpx {
namespace {

constexpr int kSteps = 6;  // a line of 12 dots: 4,096 lines to try
constexpr int kDots = 2 * kSteps;

// A made-up cost for each step and window, from a fixed sequence.
std::vector<std::array<float, 1024>> MadeUpCosts(uint32_t seed) {
  std::vector<std::array<float, 1024>> costs(kSteps);
  for (auto& step : costs) {
    for (float& c : step) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<float>(seed >> 8 & 0xFFFF) / 256.0f;
    }
  }
  return costs;
}

// What a line costs, its windows taken as the trellis takes them.
float LineCost(const std::vector<std::array<float, 1024>>& costs, const uint8_t* dots) {
  float total = 0;
  for (int k = 0; k < kSteps; ++k) {
    int window = 0;
    for (int i = 0; i < 10; ++i) {
      const int x = 2 * k - 8 + i;
      if (x >= 0 && dots[x] != 0) window |= 1 << i;
    }
    total += costs[k][window];
  }
  return total;
}

std::array<uint8_t, kDots> LineOf(int bits) {
  std::array<uint8_t, kDots> dots{};
  for (int x = 0; x < kDots; ++x) dots[x] = static_cast<uint8_t>(bits >> x & 1);
  return dots;
}

TEST(LineTrellisTest, FindsTheCheapestLineAndNeverACostlierOneThanGiven) {
  for (const uint32_t seed : {1u, 7u, 11u}) {
    SCOPED_TRACE(seed);
    const auto costs = MadeUpCosts(seed);
    const auto cost = [&](int k, int window, float start, float) {
      return start + costs[k][window];
    };
    // Dots 4-5 may only be 1, 0: the cheapest line of all is among those.
    const auto fixed = [](int k) { return k == 2 ? 1 : -1; };
    float least = 1e30f;
    for (int bits = 0; bits < 1 << kDots; ++bits) {
      const auto line = LineOf(bits);
      if (line[4] == 1 && line[5] == 0) least = std::min(least, LineCost(costs, line.data()));
    }
    // The line given: the costliest allowed one, so a narrow beam has work.
    std::array<uint8_t, kDots> given{};
    float most = -1;
    for (int bits = 0; bits < 1 << kDots; ++bits) {
      const auto line = LineOf(bits);
      const float c = LineCost(costs, line.data());
      if (line[4] == 1 && line[5] == 0 && c > most) {
        most = c;
        given = line;
      }
    }
    for (const int beam : {256, 16, 2, 1}) {
      SCOPED_TRACE(beam);
      std::array<uint8_t, kDots> chosen{};
      LineTrellis trellis(beam);
      const float total = trellis.Run(kSteps, given.data(), fixed, cost, chosen.data());
      EXPECT_EQ(chosen[4], 1);
      EXPECT_EQ(chosen[5], 0);
      EXPECT_NEAR(total, LineCost(costs, chosen.data()), 1e-3f);
      EXPECT_LE(total, most);
      // A cost that stops at the bound, as the descent's does, changes
      // nothing: whatever reaches it is not kept.
      const auto stopping = [&](int k, int window, float start, float bound) {
        return std::min(start + costs[k][window], bound);
      };
      std::array<uint8_t, kDots> same{};
      EXPECT_EQ(LineTrellis(beam).Run(kSteps, given.data(), fixed, stopping, same.data()), total);
      EXPECT_EQ(same, chosen);
      // Keeping every state is exact.
      if (beam == 256) {
        EXPECT_NEAR(total, least, 1e-3f);
      }
    }
    // The cheapest line given is kept by any beam.
    std::array<uint8_t, kDots> best{};
    LineTrellis(256).Run(kSteps, given.data(), fixed, cost, best.data());
    std::array<uint8_t, kDots> again{};
    EXPECT_NEAR(LineTrellis(1).Run(kSteps, best.data(), fixed, cost, again.data()), least, 1e-3f);
  }
}

}  // namespace
}  // namespace kpx
