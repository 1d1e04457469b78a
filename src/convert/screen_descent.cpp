#include "convert/screen_descent.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "apple2/hires_encoder.h"
#include "convert/line_trellis.h"
#include "convert/quality_search.h"
#include "convert/screen_score.h"

namespace kpx {
namespace {

// How much a half pixel's own CIEDE2000 counts beside its CIEDE2000 after
// the blur, measured with bench/quality (the 12 pictures, after the blur
// and per pixel in brackets, from the search's undithered screens, with the
// sweeps of lines): on the ntsc monitor 1.2 4.82 (11.82), 1.25 4.86
// (11.78), 1.3 4.90 (11.74); the screens made for the rgb monitor, on it,
// 1.05 5.15 (12.75), 1.15 5.28 (12.62). (Before the sweeps of lines, from
// the dithered search: 0.9 4.80 (12.27), 1.0 4.88 (12.16), 1.5 5.24
// (11.75).)
constexpr float kPixelWeight = 1.25f;
constexpr float kRgbPixelWeight = 1.05f;
// Hi-res, which has no figure per pixel to keep, counts it less (H
// --quality=best, after the blur on the ntsc and the rgb monitor, per pixel
// on ntsc in brackets, from 9.44 (20.12) and 11.06): 0.9 8.66 (19.42) and
// 10.27, 0.5 8.25 (19.97) and 9.95, 0.2 8.05 (20.84) and 9.81.
constexpr float kHiresPixelWeight = 0.5f;
// A sweep that lowers the cost by less than this share of it is the last.
constexpr double kLeastGain = 1e-3;
// The patterns of a group weighed exactly: the best few by the guess (an
// error after the blur from CIEDE2000's quadratic form near the picture's
// colour, scaled to the exact error where the screen stands). Measured
// with bench/quality (ntsc, the 12 pictures, after the blur and per pixel in
// brackets): all 15 4.85 (12.13) in 1.2 s, 2 4.85 (12.14) in 0.5 s, 1 4.86
// (12.15); weighing only the patterns the guess finds at most 0.5 worse
// than the screen, 4.89 (12.23).
constexpr int kWeighed = 2;
// Double hi-res: the sweeps of whole lines before the groups' descent, and
// the states each line's trellis keeps. Measured with bench/quality (ntsc,
// the 12 pictures, after the blur and per pixel in brackets, weight 1.25):
// 2 sweeps keeping 16 states 4.86 (11.78), 0.92 s the whole run on the
// sample; 3 sweeps 4.84 (11.78), 0.2 s more (at weight 1.3 4.88 (11.74));
// keeping 32 4.86 (11.79). Earlier, with the first and last pixels free
// (weight 1.35): the groups' descent before the lines as well, keeping 16
// 4.82 (11.73), keeping 24 4.87 (11.69), 1 sweep keeping 24 4.86 (11.73),
// against 4.84 (11.72) for the lines first. Keeping all 256 states is exact
// for a line and took five times as long for no gain (4.87 (11.76) against
// 4.87 (11.75) keeping 16, in a study at weight 1.3).
constexpr int kLineSweeps = 2;
constexpr int kLineBeam = 16;

}  // namespace

ScreenDescent::ScreenDescent(const QualityModel& model, int count, int rows, uint8_t hiresGroupBit)
    : hires_(hiresGroupBit != kDoubleHires),
      cells_(hires_ && !model.fringes),
      groupBit_(hiresGroupBit),
      pixelWeight_(hires_          ? kHiresPixelWeight
                   : model.fringes ? kPixelWeight
                                   : kRgbPixelWeight),
      count_(std::clamp(count, 0, kQualityPixels)),
      rows_(std::max(rows, 0)),
      width_(2 * count_),
      stride_(static_cast<size_t>(4 * count_ + 2 * kPad)),
      dots_(stride_ * static_cast<size_t>(rows_)),
      shown_(static_cast<size_t>(width_) * rows_),
      pictureLab_(shown_.size()),
      blurredPictureLab_(shown_.size()),
      blurredPicture_(shown_.size()),
      metric_(shown_.size()),
      pixelCost_(shown_.size() * 64, -1.0f),
      pixelError_(shown_.size()),
      blurredError_(shown_.size()),
      blurredGuess_(shown_.size()),
      changedAt_(shown_.size(), 0),
      lookedAt_(static_cast<size_t>(rows_) * 2 * count_, -1),
      picture_(shown_.size()),
      bytes_(hires_ ? static_cast<size_t>(rows_) * kHiresRowBytes : 0) {
  for (int half = 0; half < 2; ++half) {
    for (uint32_t w = 0; w < 64; ++w) {
      if (cells_) {
        if (w < 16) pairLinear_[half][w] = model.nibbleLinear[NibbleOfColour(static_cast<int>(w))];
      } else if (hires_) {
        // A hi-res line sits one dot later in the colour cycle: half pixel
        // j's dots are at places 2j + 3 and 2j + 4.
        const Linear& a = model.ntscDot[(2 * half + 3) & 3][w & 31];
        const Linear& b = model.ntscDot[(2 * half + 4) & 3][w >> 1];
        pairLinear_[half][w] = {(a.red + b.red) / 2, (a.green + b.green) / 2,
                                (a.blue + b.blue) / 2};
      } else if (!model.fringes) {
        // Without fringes a half pixel shows its pixel's colour: dots 2j ..
        // 2j + 3 of the six (bits 2-5) for the first half, 2j - 2 .. 2j + 1
        // (bits 0-3) for the second.
        pairLinear_[half][w] = model.nibbleLinear[(w >> (half == 0 ? 2 : 0)) & 15];
      } else {
        pairLinear_[half][w] = model.pairLinear[2 * half][w];
      }
      pairCie_[half][w] = CieLabOf(pairLinear_[half][w]);
    }
  }
}

void ScreenDescent::SetRow(int y, const uint8_t* colours, const Linear* firstHalves,
                           const Linear* secondHalves) {
  if (y < 0 || y >= rows_) return;
  for (int k = 0; k < count_; ++k) {
    const int nibble = NibbleOfColour(colours[k]);
    for (int i = 0; i < 4; ++i) Dot(y, 4 * k + i) = static_cast<uint8_t>((nibble >> i) & 1);
    picture_[At(y, 2 * k)] = firstHalves[k];
    picture_[At(y, 2 * k + 1)] = secondHalves[k];
  }
}

void ScreenDescent::SetHiresRow(int y, const uint8_t* bytes, const Linear* firstHalves,
                                const Linear* secondHalves) {
  if (!hires_ || y < 0 || y >= rows_) return;
  std::copy_n(bytes, kHiresRowBytes, bytes_.data() + static_cast<size_t>(y) * kHiresRowBytes);
  for (int i = 0; i < kHiresRowBytes; ++i) PlaceByte(y, i);
  for (int k = 0; k < count_; ++k) {
    picture_[At(y, 2 * k)] = firstHalves[k];
    picture_[At(y, 2 * k + 1)] = secondHalves[k];
  }
}

void ScreenDescent::HiresRow(int y, uint8_t* bytes) const {
  if (!hires_ || y < 0 || y >= rows_) return;
  std::copy_n(bytes_.data() + static_cast<size_t>(y) * kHiresRowBytes, kHiresRowBytes, bytes);
}

void ScreenDescent::PlaceByte(int y, int i) {
  const uint8_t* row = bytes_.data() + static_cast<size_t>(y) * kHiresRowBytes;
  const uint32_t dots = HiresByteDots(row[i], i > 0 ? (row[i - 1] >> 6) & 1 : 0);
  for (int d = 0; d < 14; ++d) Dot(y, 14 * i + d) = static_cast<uint8_t>((dots >> d) & 1);
}

int ScreenDescent::Value(int y, int group) const {
  if (hires_) return bytes_[static_cast<size_t>(y) * kHiresRowBytes + group];
  int pattern = 0;
  for (int i = 0; i < 4; ++i) pattern |= Dot(y, group + i) << i;
  return pattern;
}

void ScreenDescent::Set(int y, int group, int value) {
  if (!hires_) {
    for (int i = 0; i < 4; ++i) Dot(y, group + i) = static_cast<uint8_t>((value >> i) & 1);
    return;
  }
  bytes_[static_cast<size_t>(y) * kHiresRowBytes + group] = static_cast<uint8_t>(value);
  PlaceByte(y, group);
  // The byte after, when delayed, starts with this one's last dot.
  if (group + 1 < kHiresRowBytes) PlaceByte(y, group + 1);
}

std::pair<int, int> ScreenDescent::Reach(int group) const {
  // The half pixels whose six dots take in the group's dots: a double
  // hi-res group's four, a hi-res byte's fourteen and the first of the
  // byte after.
  const int first = hires_ ? 14 * group : group;
  const int last = hires_ ? 14 * group + 14 : group + 3;
  return {std::max((first - 2) / 2, 0), std::min((last + 2) / 2, width_ - 1)};
}

uint32_t ScreenDescent::Window(int y, int j) const {
  if (cells_)
    return static_cast<uint32_t>(
        HiresPixelColour(bytes_.data() + static_cast<size_t>(y) * kHiresRowBytes, j / 2));
  // Half pixel j shows dots 2j and 2j + 1, each decoded from the two dots
  // either side: dots 2j - 2 .. 2j + 3.
  uint32_t window = 0;
  for (int i = 0; i < 6; ++i) window |= uint32_t{Dot(y, 2 * j - 2 + i)} << i;
  return window;
}

float ScreenDescent::PixelError(int y, int j, uint32_t window) {
  const size_t at = At(y, j);
  float& e = pixelCost_[at * 64 + window];
  if (e < 0) e = DeltaE2000(pairCie_[j & 1][window], pictureLab_[at]);
  return e;
}

Linear ScreenDescent::BlurredShown(int y, int j) const {
  return BlurAt(shown_, width_, rows_, j, y);
}

float ScreenDescent::BlurredError(int y, int j) const {
  return ErrorOf(At(y, j), BlurredShown(y, j));
}

float ScreenDescent::BlurredGuess(int y, int j) const {
  return GuessOf(At(y, j), BlurredShown(y, j));
}

float ScreenDescent::ErrorOf(size_t at, const Linear& blurred) const {
  return DeltaE2000(CieLabOf(blurred), blurredPictureLab_[at]);
}

float ScreenDescent::GuessOf(size_t at, const Linear& blurred) const {
  const Linear& w = blurredPicture_[at];
  return MetricDistance(metric_[at], blurred.red - w.red, blurred.green - w.green,
                        blurred.blue - w.blue);
}

float ScreenDescent::Try(int y, int group, int value, Step step, int stamp) {
  Set(y, group, value);
  // What the group reaches, and the blur one more every way.
  const auto [jLo, jHi] = Reach(group);
  float change = 0;
  for (int j = jLo; j <= jHi; ++j) {
    const size_t at = At(y, j);
    const uint32_t window = Window(y, j);
    shown_[at] = pairLinear_[j & 1][window];
    if (step == Step::kRestore) continue;
    const float e = Counted(j, 1) ? PixelError(y, j, window) : 0;
    change += pixelWeight_ * (e - pixelError_[at]);
    if (step == Step::kKeep) {
      pixelError_[at] = e;
      changedAt_[at] = stamp;
    }
  }
  if (step == Step::kRestore) return 0;
  // The blurred half pixels counted (two from each end: no column of their
  // 3 x 3 lies past the line), from sums of three lines a column.
  const int bLo = std::max(jLo - 1, 2), bHi = std::min(jHi + 1, width_ - 3);
  std::array<Linear, kMaxReach + 4> columns;
  for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows_ - 1); ++yy) {
    const Linear* rows[3];
    for (int dy = -1; dy <= 1; ++dy)
      rows[dy + 1] = shown_.data() + At(std::clamp(yy + dy, 0, rows_ - 1), 0);
    for (int c = bLo - 1; c <= bHi + 1; ++c) {
      const Linear &a = rows[0][c], &b = rows[1][c], &d = rows[2][c];
      columns[c - bLo + 1] = {a.red + b.red + d.red, a.green + b.green + d.green,
                              a.blue + b.blue + d.blue};
    }
    for (int j = bLo; j <= bHi; ++j) {
      const Linear &l = columns[j - bLo], &m = columns[j - bLo + 1], &r = columns[j - bLo + 2];
      const Linear blurred = {(l.red + m.red + r.red) / 9, (l.green + m.green + r.green) / 9,
                              (l.blue + m.blue + r.blue) / 9};
      const size_t at = At(yy, j);
      if (step == Step::kGuess) {
        // The guess scaled to the exact error where the screen stands.
        const float old = blurredGuess_[at];
        const float scale = old > 1e-3f ? blurredError_[at] / old : 1;
        change += scale * (GuessOf(at, blurred) - old);
        continue;
      }
      const float e = ErrorOf(at, blurred);
      change += e - blurredError_[at];
      if (step == Step::kKeep) {
        blurredError_[at] = e;
        blurredGuess_[at] = GuessOf(at, blurred);
      }
    }
  }
  return change;
}

bool ScreenDescent::Counted(int j, int from) const {
  return j >= from && j < width_ - from;
}

bool ScreenDescent::Stale(int y, int group) const {
  // The group's cost reads lines y - 2 .. y + 2 of what the screen shows,
  // from two half pixels before its reach to two after.
  const int seen = lookedAt_[LookIndex(y, group)];
  const auto [lo, hi] = Reach(group);
  const int jLo = std::max(lo - 2, 0), jHi = std::min(hi + 2, width_ - 1);
  for (int yy = std::max(y - 2, 0); yy <= std::min(y + 2, rows_ - 1); ++yy) {
    const int* changed = changedAt_.data() + At(yy, 0);
    for (int j = jLo; j <= jHi; ++j)
      if (changed[j] > seen) return true;
  }
  return false;
}

size_t ScreenDescent::LookIndex(int y, int group) const {
  return static_cast<size_t>(y) * (2 * count_) + (hires_ ? group : group / 2);
}

bool ScreenDescent::Improve(int y, int group, int stamp) {
  const int current = Value(y, group);
  // The other values: a double hi-res group's 15 other patterns; a hi-res
  // byte's values one or two bits away (36, 28 when the palette bit is
  // fixed). The cheap guess ranks them; the best few are weighed exactly.
  std::array<std::pair<float, int>, 36> guesses;
  int n = 0;
  if (!hires_) {
    for (int pattern = 0; pattern < 16; ++pattern)
      if (pattern != current) guesses[n++] = {Try(y, group, pattern, Step::kGuess), pattern};
  } else {
    const int free = groupBit_ == kBothGroups ? 0xFF : 0x7F;
    for (int a = 0; a < 8; ++a) {
      for (int b = a; b < 8; ++b) {
        const int flip = (1 << a) | (1 << b);
        if ((flip & free) != flip) continue;
        const int value = current ^ flip;
        guesses[n++] = {Try(y, group, value, Step::kGuess), value};
      }
    }
  }
  const int weighed = std::min(n, kWeighed);
  std::partial_sort(guesses.begin(), guesses.begin() + weighed, guesses.begin() + n);
  int chosen = current;
  float gain = 0;
  for (int i = 0; i < weighed; ++i) {
    const float change = Try(y, group, guesses[i].second, Step::kWeigh);
    if (change < gain) {
      gain = change;
      chosen = guesses[i].second;
    }
  }
  if (chosen == current) {
    Try(y, group, current, Step::kRestore);
    return false;
  }
  Try(y, group, chosen, Step::kKeep, stamp);
  return true;
}

bool ScreenDescent::ImproveLine(int y, int stamp) {
  // What the other lines bring to the blur of lines y - 1 .. y + 1, column
  // by column, and how many times line y itself enters it (twice at the
  // screen's top and bottom, where the blur repeats the edge line).
  std::array<int, 3> times{};
  std::array<std::vector<Linear>, 3> others;
  for (int d = 0; d < 3; ++d) {
    const int yy = y - 1 + d;
    others[d].assign(static_cast<size_t>(width_), Linear{0, 0, 0});
    if (yy < 0 || yy >= rows_) continue;
    for (int dy = -1; dy <= 1; ++dy) {
      const int r = std::clamp(yy + dy, 0, rows_ - 1);
      if (r == y) {
        ++times[d];
        continue;
      }
      for (int c = 0; c < width_; ++c) {
        const Linear& s = shown_[At(r, c)];
        others[d][c] = {others[d][c].red + s.red, others[d][c].green + s.green,
                        others[d][c].blue + s.blue};
      }
    }
  }
  // Step k takes dots 2k and 2k + 1; its window, dots 2k - 8 .. 2k + 1,
  // settles half pixel k - 1 and the blur of column k - 2. Two steps past
  // the line's 4 x count dots settle the last, the dots there black.
  const int dots = 4 * count_, steps = width_ + 2;
  std::vector<uint8_t> current(static_cast<size_t>(2 * steps), 0), chosen(current.size());
  for (int x = 0; x < dots; ++x) current[x] = Dot(y, x);
  // The first and last pixels stay as they are (see Counted).
  const auto fixed = [&](int k) {
    if (2 * k >= dots) return 0;
    return 2 * k < 4 || 2 * k >= dots - 4 ? current[2 * k] | current[2 * k + 1] << 1 : -1;
  };
  const auto cost = [&](int k, int window, float start, float bound) {
    float c = start;
    const int j = k - 1, b = k - 2;
    if (Counted(j, 1)) c += pixelWeight_ * PixelError(y, j, window >> 4 & 63);
    if (!Counted(b, 2) || c >= bound) return c;
    // Columns b - 1 .. b + 1 of line y: half pixels whose windows are the
    // window's dots 0-5, 2-7 and 4-9.
    const Linear& l = pairLinear_[(b - 1) & 1][window & 63];
    const Linear& m = pairLinear_[b & 1][window >> 2 & 63];
    const Linear& r = pairLinear_[(b + 1) & 1][window >> 4 & 63];
    const Linear line = {l.red + m.red + r.red, l.green + m.green + r.green,
                         l.blue + m.blue + r.blue};
    for (int d = 0; d < 3; ++d) {
      const int yy = y - 1 + d;
      if (yy < 0 || yy >= rows_) continue;
      const Linear &ol = others[d][b - 1], &om = others[d][b], &orr = others[d][b + 1];
      const auto n = static_cast<float>(times[d]);
      const Linear blurred = {(ol.red + om.red + orr.red + n * line.red) / 9,
                              (ol.green + om.green + orr.green + n * line.green) / 9,
                              (ol.blue + om.blue + orr.blue + n * line.blue) / 9};
      c += ErrorOf(At(yy, b), blurred);
      if (c >= bound) break;
    }
    return c;
  };
  LineTrellis trellis(kLineBeam);
  trellis.Run(steps, current.data(), fixed, cost, chosen.data());
  if (std::equal(chosen.begin(), chosen.begin() + dots, current.begin())) return false;
  for (int x = 0; x < dots; ++x) Dot(y, x) = chosen[x];
  for (int j = 0; j < width_; ++j) {
    const size_t at = At(y, j);
    const uint32_t window = Window(y, j);
    const Linear& shown = pairLinear_[j & 1][window];
    if (shown.red != shown_[at].red || shown.green != shown_[at].green ||
        shown.blue != shown_[at].blue)
      changedAt_[at] = stamp;
    shown_[at] = shown;
    pixelError_[at] = Counted(j, 1) ? PixelError(y, j, window) : 0;
  }
  for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows_ - 1); ++yy) {
    for (int j = 0; j < width_; ++j) {
      blurredError_[At(yy, j)] = Counted(j, 2) ? BlurredError(yy, j) : 0;
      blurredGuess_[At(yy, j)] = Counted(j, 2) ? BlurredGuess(yy, j) : 0;
    }
  }
  return true;
}

double ScreenDescent::Cost() const {
  double total = 0;
  for (size_t i = 0; i < shown_.size(); ++i)
    total += blurredError_[i] + pixelWeight_ * pixelError_[i];
  return total;
}

template <typename Line>
int ScreenDescent::Phase(int phase, int threads, const Line& line) {
  // Lines three apart share nothing the groups or lines read or write (a
  // group's cost reads two lines either side and writes the blur one
  // either side), so the lines of each of three phases go side by side.
  std::vector<int> changes(static_cast<size_t>(threads), 0);
  const auto share = [&](int t, int step) {
    for (int y = phase + 3 * t; y < rows_; y += 3 * step) changes[t] += line(y);
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(share, t, threads);
    } catch (const std::system_error&) {
      break;
    }
  }
  const int running = static_cast<int>(helpers.size()) + 1;
  share(0, threads);
  // The shares of threads that could not be started, here.
  for (int t = running; t < threads; ++t) share(t, threads);
  for (std::thread& helper : helpers) helper.join();
  int changed = 0;
  for (const int c : changes) changed += c;
  return changed;
}

int ScreenDescent::SweepGroups(int maxSweeps, int threads, int& pass) {
  int sweeps = 0;
  double before = Cost();
  const int dots = 4 * count_;
  while (sweeps < maxSweeps) {
    const int offset = sweeps % 2 == 0 ? 0 : 2;
    int changed = 0;
    // Every change and look is stamped with its pass (sweep and phase) and
    // its place in its line: a group is stale when anything it reads has a
    // later stamp, whichever thread did what first.
    for (int phase = 0; phase < 3; ++phase) {
      const int base = ++pass << 16;
      changed += Phase(phase, threads, [&](int y) {
        int lineChanged = 0, k = 0;
        const auto look = [&](int group) {
          const int stamp = base | ++k;
          if (!Stale(y, group)) return;
          if (Improve(y, group, stamp)) ++lineChanged;
          lookedAt_[LookIndex(y, group)] = stamp;
        };
        // The first and last pixels (bytes) stay as they are (see Counted).
        if (hires_) {
          for (int i = 1; i + 1 < kHiresRowBytes; ++i) look(i);
        } else {
          for (int first = offset + 4; first + 8 <= dots; first += 4) look(first);
        }
        return lineChanged;
      });
    }
    ++sweeps;
    const double after = Cost();
    const bool last = changed == 0 || before - after < kLeastGain * before;
    before = after;
    if (last) break;
  }
  return sweeps;
}

void ScreenDescent::SweepLines(int threads, int& pass) {
  for (int phase = 0; phase < 3; ++phase) {
    const int stamp = ++pass << 16;
    Phase(phase, threads, [&](int y) { return ImproveLine(y, stamp) ? 1 : 0; });
  }
}

int ScreenDescent::Run(int maxSweeps, int threads) {
  if (width_ == 0 || rows_ == 0) return 0;
  // The picture's colours, alone and blurred, as the errors compare them.
  for (int y = 0; y < rows_; ++y) {
    for (int j = 0; j < width_; ++j) {
      const size_t at = At(y, j);
      blurredPicture_[at] = BlurAt(picture_, width_, rows_, j, y);
      blurredPictureLab_[at] = CieLabOf(blurredPicture_[at]);
      metric_[at] = CieMetricAt(blurredPicture_[at]);
      pictureLab_[at] = CieLabOf(picture_[at]);
      shown_[at] = pairLinear_[j & 1][Window(y, j)];
    }
  }
  for (int y = 0; y < rows_; ++y) {
    for (int j = 0; j < width_; ++j) {
      const size_t at = At(y, j);
      pixelError_[at] = Counted(j, 1) ? PixelError(y, j, Window(y, j)) : 0;
      blurredError_[at] = Counted(j, 2) ? BlurredError(y, j) : 0;
      blurredGuess_[at] = Counted(j, 2) ? BlurredGuess(y, j) : 0;
    }
  }
  threads = std::max(threads, 1);
  int pass = 0;
  int sweeps = 0;
  if (!hires_ && maxSweeps > 0) {
    for (; sweeps < kLineSweeps; ++sweeps) SweepLines(threads, pass);
  }
  return sweeps + SweepGroups(maxSweeps, threads, pass);
}

int ScreenDescent::MachineThreads() {
#if defined(__EMSCRIPTEN__)
  return 1;
#else
  // A third of the lines go side by side at a time, and each phase's lines
  // are few (64): more than four threads wait on each other.
  constexpr int kMostThreads = 4;
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostThreads);
#endif
}

void ScreenDescent::Colours(int y, uint8_t* colours) const {
  if (y < 0 || y >= rows_) return;
  for (int k = 0; k < count_; ++k) {
    int nibble = 0;
    for (int i = 0; i < 4; ++i) nibble |= Dot(y, 4 * k + i) << i;
    colours[k] = static_cast<uint8_t>(ColourOfNibble(nibble));
  }
}

double ScreenDescent::Blurred() const {
  double total = 0;
  for (int y = 0; y < rows_; ++y)
    for (int j = 0; j < width_; ++j) total += BlurredError(y, j);
  return shown_.empty() ? 0 : total / static_cast<double>(shown_.size());
}

}  // namespace kpx
