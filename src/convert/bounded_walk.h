// The walk the searches of --quality=best share: at dot `start`, every
// on/off continuation up to dot `last` scored by `take`, depth first, the
// cheaper dot first; a branch is dropped as soon as its cost so far is no
// better than the best whole continuation found (branch and bound: every
// cost is positive or zero, so the best is the one trying them all finds).
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace kpx {

// `take(q, lit, state)` takes dot q lit or not into `state` and returns the
// cost it adds; `forced[q]` is 0 or 1 for a dot that cannot change, else
// below 0. Returns the first dot of the best continuation (0 on ties).
template <typename State, typename Take>
int BestFirstDot(int start, int last, const State& state, const int8_t* forced, bool bounded,
                 Take& take) {
  float bound = std::numeric_limits<float>::infinity();
  int first = 0, bestFirst = 0;
  const auto walk = [&](const auto& self, int q, const State& s, float cost) -> void {
    std::array<State, 2> child = {s, s};
    std::array<float, 2> total{};
    const int lo = forced[q] == 1 ? 1 : 0, hi = forced[q] == 0 ? 0 : 1;
    for (int lit = lo; lit <= hi; ++lit) total[lit] = cost + take(q, lit, child[lit]);
    const bool swap = bounded && lo == 0 && hi == 1 && total[1] < total[0];
    for (int i = lo; i <= hi; ++i) {
      const int lit = swap ? 1 - i : i;
      if (q == start) first = lit;
      if (q == last) {
        if (total[lit] < bound) {
          bound = total[lit];
          bestFirst = first;
        }
      } else if (!bounded || total[lit] < bound) {
        self(self, q + 1, child[lit], total[lit]);
      }
    }
  };
  walk(walk, start, state, 0);
  return bestFirst;
}

}  // namespace kpx
