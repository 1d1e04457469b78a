#include "disk/pack_bytes.h"

#include <algorithm>
#include <deque>
#include <limits>

namespace kpx {
namespace {

constexpr size_t kMaxCount = 64;

enum Kind : uint8_t { kLiteral = 0x00, kRepeat = 0x40, kGroup = 0x80, kQuad = 0xC0 };

struct Step {
  uint8_t kind = kLiteral;
  uint8_t count = 1;  // the run's count (1-64), as the flag byte holds it less one
};

// How many input bytes a run of this kind and count covers.
size_t Covered(Step step) {
  return step.kind == kLiteral || step.kind == kRepeat ? step.count : 4u * step.count;
}

// The cheapest of a sliding window of run ends.
class WindowMin {
 public:
  void Clear() { ends_.clear(); }
  // Adds an end below every end held; `weigh` gives its cost.
  template <typename Weigh>
  void Enter(size_t end, const Weigh& weigh) {
    while (!ends_.empty() && weigh(ends_.front()) >= weigh(end)) ends_.pop_front();
    ends_.push_front(end);
  }
  // Drops the ends above `highest`.
  void Leave(size_t highest) {
    while (ends_.back() > highest) ends_.pop_back();
  }
  size_t Best() const { return ends_.back(); }

 private:
  std::deque<size_t> ends_;
};

}  // namespace

std::vector<uint8_t> PackBytes(std::span<const uint8_t> data) {
  const size_t n = data.size();
  // same[i]: bytes from i equal to data[i]; period[i]: positions from i
  // whose byte equals the one four further on.
  std::vector<uint32_t> same(n + 1, 0), period(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    same[i] = i + 1 < n && data[i + 1] == data[i] ? same[i + 1] + 1 : 1;
    period[i] = i + 4 < n && data[i] == data[i + 4] ? period[i + 1] + 1 : 0;
  }
  // cost[i]: the fewest bytes that pack data[i..n); best[i]: the run that does.
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> cost(n + 1, kNone);
  std::vector<Step> best(n + 1);
  cost[n] = 0;
  // Each run kind from i has a window of ends whose cheapest it wants; as i
  // goes down, ends enter at the low side and leave at the high side, so a
  // deque of candidates keeps the cheapest at its back. A literal weighs an
  // end j by j + cost[j] (its length counts); a repeat by cost[j] alone, in
  // a run of equal bytes; a quadruple repeat likewise, one deque for each
  // place modulo 4.
  WindowMin literal, repeat, quad[4];
  const auto reach = [&](size_t j) { return j + cost[j]; };
  const auto plain = [&](size_t j) { return size_t{cost[j]}; };
  for (size_t i = n; i-- > 0;) {
    auto consider = [&](uint8_t kind, size_t count, uint32_t bytes) {
      const size_t end = i + Covered(Step{kind, static_cast<uint8_t>(count)});
      if (cost[end] == kNone || cost[end] + bytes >= cost[i]) return;
      cost[i] = cost[end] + bytes;
      best[i] = Step{kind, static_cast<uint8_t>(count)};
    };
    literal.Enter(i + 1, reach);
    literal.Leave(i + kMaxCount);
    consider(kLiteral, literal.Best() - i, static_cast<uint32_t>(1 + literal.Best() - i));
    if (same[i] < 2) {
      repeat.Clear();
    } else {
      repeat.Enter(i + 2, plain);
      repeat.Leave(i + std::min<size_t>(kMaxCount, same[i]));
      consider(kRepeat, repeat.Best() - i, 2);
    }
    WindowMin& fours = quad[i % 4];
    if (same[i] < 4) {
      fours.Clear();
    } else {
      fours.Enter(i + 4, plain);
      fours.Leave(i + 4 * std::min<size_t>(kMaxCount, same[i] / 4));
      consider(kQuad, (fours.Best() - i) / 4, 2);
    }
    for (size_t count = 2; count <= kMaxCount && i + 4 * count <= n; ++count) {
      if (period[i] < 4 * count - 4) break;
      consider(kGroup, count, 5);
    }
  }
  std::vector<uint8_t> packed;
  packed.reserve(cost[0]);
  for (size_t i = 0; i < n;) {
    const Step step = best[i];
    packed.push_back(static_cast<uint8_t>(step.kind | (step.count - 1)));
    if (step.kind == kLiteral) {
      packed.insert(packed.end(), data.begin() + i, data.begin() + i + step.count);
    } else if (step.kind == kGroup) {
      packed.insert(packed.end(), data.begin() + i, data.begin() + i + 4);
    } else {
      packed.push_back(data[i]);
    }
    i += Covered(step);
  }
  return packed;
}

std::optional<std::vector<uint8_t>> UnpackBytes(std::span<const uint8_t> packed, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  size_t at = 0;
  while (at < packed.size()) {
    const uint8_t flag = packed[at++];
    const Step step{static_cast<uint8_t>(flag & 0xC0), static_cast<uint8_t>((flag & 0x3F) + 1)};
    const size_t follow = step.kind == kLiteral ? step.count : step.kind == kGroup ? 4 : 1;
    if (packed.size() - at < follow || size - out.size() < Covered(step)) return std::nullopt;
    if (step.kind == kLiteral) {
      out.insert(out.end(), packed.begin() + at, packed.begin() + at + follow);
    } else if (step.kind == kGroup) {
      for (size_t k = 0; k < step.count; ++k) {
        out.insert(out.end(), packed.begin() + at, packed.begin() + at + 4);
      }
    } else {
      out.insert(out.end(), Covered(step), packed[at]);
    }
    at += follow;
  }
  if (out.size() != size) return std::nullopt;
  return out;
}

}  // namespace kpx
