// The dots of one line with the least cost, found by a trellis over the
// dots' windows.
//
// The line is taken two dots a step. The cost of a line is a sum of terms,
// one per step k, each reading the ten dots 2k - 8 .. 2k + 1 (the dots
// before the line are 0). The trellis keeps, after each step, the least
// cost of each way the last eight dots can stand; to stay quick it keeps
// only the `beam` cheapest of them, and always the line as it stood, so
// that the line it returns never costs more than the line it was given.
// With a beam of 256 it is exact.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kpx {

class LineTrellis {
 public:
  explicit LineTrellis(int beam) : beam_(std::clamp(beam, 1, 256)) {}

  // Over `steps` steps: `current` holds the line's 2 x steps dots as they
  // stand, `fixed(k)` the only pair of dots step k may take (dot 2k in bit
  // 0), or -1 for any, and `cost(k, window, start, bound)` returns `start`
  // plus the term of step k, window holding dots 2k - 8 .. 2k + 1 (the
  // oldest in bit 0); a sum that reaches `bound` is of no use, so the cost
  // may stop adding there. The dots chosen go to `best`; returns their
  // cost.
  template <typename Fixed, typename Cost>
  float Run(int steps, const uint8_t* current, Fixed fixed, Cost cost, uint8_t* best) {
    constexpr float kNone = std::numeric_limits<float>::infinity();
    std::array<float, 256> least;
    least.fill(kNone);
    least[0] = 0;
    active_.assign(1, 0);
    from_.resize(static_cast<size_t>(std::max(steps, 0)));
    int standing = 0;  // the last eight dots of the line as it stands
    for (int k = 0; k < steps; ++k) {
      std::array<float, 256> next;
      next.fill(kNone);
      touched_.clear();
      const int only = fixed(k);
      const int now = current[2 * k] | current[2 * k + 1] << 1;
      standing = standing >> 2 | now << 6;
      // Cheapest first, so that the beam's bar drops early: a state above
      // the beam's cheapest `beam` so far will not be kept (but the line as
      // it stands, whose cost is always worked out).
      std::sort(active_.begin(), active_.end(), [&](int a, int b) { return Cheaper(least, a, b); });
      float bar = kNone;
      for (const int state : active_) {
        for (int pair = 0; pair < 4; ++pair) {
          if (only >= 0 && pair != only) continue;
          const int window = state | pair << 8;
          const int to = window >> 2;
          const float above = to == standing ? kNone : std::nextafter(bar, kNone);
          const float bound = std::min(next[to], above);
          const float c = cost(k, window, least[state], bound);
          if (c >= bound) continue;
          if (next[to] == kNone) touched_.push_back(to);
          next[to] = c;
          from_[k][to] = static_cast<uint8_t>(window & 3);
        }
        if (static_cast<int>(touched_.size()) >= beam_) bar = Bar(next);
      }
      if (static_cast<int>(touched_.size()) > beam_) Narrow(next, standing);
      active_.swap(touched_);
      least = next;
    }
    int state =
        active_.empty() ? 0 : *std::min_element(active_.begin(), active_.end(), [&](int a, int b) {
          return Cheaper(least, a, b);
        });
    const float total = least[state];
    for (int k = steps - 1; k >= 0; --k) {
      best[2 * k] = static_cast<uint8_t>(state >> 6 & 1);
      best[2 * k + 1] = static_cast<uint8_t>(state >> 7 & 1);
      state = (state << 2 & 255) | from_[k][state];
    }
    return total;
  }

 private:
  // Whether state a costs less than state b, ties to the lower state, so
  // that the result is the same whatever order the states come in.
  static bool Cheaper(const std::array<float, 256>& cost, int a, int b) {
    return cost[a] < cost[b] || (cost[a] == cost[b] && a < b);
  }

  // The cost of the beam's dearest among the states reached so far.
  float Bar(const std::array<float, 256>& next) {
    costs_.clear();
    for (const int s : touched_) costs_.push_back(next[s]);
    std::nth_element(costs_.begin(), costs_.begin() + (beam_ - 1), costs_.end());
    return costs_[beam_ - 1];
  }

  // Keeps the beam's cheapest of the states reached and the line as it
  // stands.
  void Narrow(std::array<float, 256>& next, int standing) {
    std::nth_element(touched_.begin(), touched_.begin() + beam_, touched_.end(),
                     [&](int a, int b) { return Cheaper(next, a, b); });
    const float kept = next[standing];
    const bool standingIn =
        std::find(touched_.begin(), touched_.begin() + beam_, standing) != touched_.begin() + beam_;
    for (size_t i = static_cast<size_t>(beam_); i < touched_.size(); ++i)
      next[touched_[i]] = std::numeric_limits<float>::infinity();
    touched_.resize(static_cast<size_t>(beam_));
    if (!standingIn) {
      next[standing] = kept;
      touched_.push_back(standing);
    }
  }

  const int beam_;
  std::vector<std::array<uint8_t, 256>> from_;  // per step and state: the two dots it dropped
  std::vector<int> active_, touched_;
  std::vector<float> costs_;
};

}  // namespace kpx
