#include "convert/screen_descent.h"

#include <algorithm>

namespace kpx {
namespace {

// How much a half pixel's own CIEDE2000 counts beside its CIEDE2000 after
// the blur, measured with bench/quality (ntsc, the 12 pictures, after the
// blur and per pixel in brackets, from the search's screens at 5.37
// (12.60)): 0.9 4.80 (12.27), 1.0 4.88 (12.16); in a study with every
// pattern weighed exactly, 0.6 4.53 (12.64), 1.5 5.24 (11.75).
constexpr float kPixelWeight = 0.9f;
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

}  // namespace

ScreenDescent::ScreenDescent(const QualityModel& model, int count, int rows)
    : model_(model),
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
      picture_(shown_.size()) {
  for (int half = 0; half < 2; ++half)
    for (int w = 0; w < 64; ++w) pairCie_[half][w] = CieLabOf(model.pairLinear[2 * half][w]);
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

uint32_t ScreenDescent::Window(int y, int j) const {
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
  Linear sum;
  for (int dy = -1; dy <= 1; ++dy) {
    const Linear* row = shown_.data() + At(std::clamp(y + dy, 0, rows_ - 1), 0);
    for (int dx = -1; dx <= 1; ++dx) {
      const Linear& c = row[std::clamp(j + dx, 0, width_ - 1)];
      sum.red += c.red;
      sum.green += c.green;
      sum.blue += c.blue;
    }
  }
  return {sum.red / 9, sum.green / 9, sum.blue / 9};
}

float ScreenDescent::BlurredError(int y, int j) const {
  return DeltaE2000(CieLabOf(BlurredShown(y, j)), blurredPictureLab_[At(y, j)]);
}

float ScreenDescent::BlurredGuess(int y, int j) const {
  const size_t at = At(y, j);
  const Linear b = BlurredShown(y, j);
  const Linear& w = blurredPicture_[at];
  return MetricDistance(metric_[at], b.red - w.red, b.green - w.green, b.blue - w.blue);
}

float ScreenDescent::Try(int y, int first, int pattern, Step step) {
  for (int i = 0; i < 4; ++i) Dot(y, first + i) = static_cast<uint8_t>((pattern >> i) & 1);
  // Dots first .. first + 3 reach half pixels (first - 2) / 2 .. (first +
  // 5) / 2 of their line, and the blur one more every way.
  const int jLo = std::max((first - 2) / 2, 0), jHi = std::min((first + 5) / 2, width_ - 1);
  float change = 0;
  for (int j = jLo; j <= jHi; ++j) {
    const size_t at = At(y, j);
    const uint32_t window = Window(y, j);
    shown_[at] = model_.pairLinear[(2 * j) & 3][window];
    if (step == Step::kRestore) continue;
    const float e = Counted(j, 1) ? PixelError(y, j, window) : 0;
    change += kPixelWeight * (e - pixelError_[at]);
    if (step == Step::kKeep) {
      pixelError_[at] = e;
      changedAt_[at] = clock_;
    }
  }
  if (step == Step::kRestore) return 0;
  const int bLo = std::max(jLo - 1, 2), bHi = std::min(jHi + 1, width_ - 3);
  for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows_ - 1); ++yy) {
    for (int j = bLo; j <= bHi; ++j) {
      const size_t at = At(yy, j);
      if (step == Step::kGuess) {
        // The guess scaled to the exact error where the screen stands.
        const float old = blurredGuess_[at];
        const float scale = old > 1e-3f ? blurredError_[at] / old : 1;
        change += scale * (BlurredGuess(yy, j) - old);
        continue;
      }
      const float e = BlurredError(yy, j);
      change += e - blurredError_[at];
      if (step == Step::kKeep) {
        blurredError_[at] = e;
        blurredGuess_[at] = BlurredGuess(yy, j);
      }
    }
  }
  return change;
}

bool ScreenDescent::Counted(int j, int from) const {
  return j >= from && j < width_ - from;
}

bool ScreenDescent::Stale(int y, int first) const {
  // The group's cost reads lines y - 2 .. y + 2 of what the screen shows,
  // from two half pixels before its reach to two after.
  const int seen = lookedAt_[static_cast<size_t>(y) * (2 * count_) + first / 2];
  const int jLo = std::max((first - 2) / 2 - 2, 0), jHi = std::min((first + 5) / 2 + 2, width_ - 1);
  for (int yy = std::max(y - 2, 0); yy <= std::min(y + 2, rows_ - 1); ++yy) {
    const int* changed = changedAt_.data() + At(yy, 0);
    for (int j = jLo; j <= jHi; ++j)
      if (changed[j] > seen) return true;
  }
  return false;
}

bool ScreenDescent::Improve(int y, int first) {
  int current = 0;
  for (int i = 0; i < 4; ++i) current |= Dot(y, first + i) << i;
  // The cheap guess ranks the other patterns; the best few are weighed
  // exactly.
  std::array<std::pair<float, int>, 16> guesses;
  int n = 0;
  for (int pattern = 0; pattern < 16; ++pattern) {
    if (pattern == current) continue;
    guesses[n++] = {Try(y, first, pattern, Step::kGuess), pattern};
  }
  const int weighed = std::min(n, kWeighed);
  std::partial_sort(guesses.begin(), guesses.begin() + weighed, guesses.begin() + n);
  int chosen = current;
  float gain = 0;
  for (int i = 0; i < weighed; ++i) {
    const float change = Try(y, first, guesses[i].second, Step::kWeigh);
    if (change < gain) {
      gain = change;
      chosen = guesses[i].second;
    }
  }
  if (chosen == current) {
    Try(y, first, current, Step::kRestore);
    return false;
  }
  ++clock_;
  Try(y, first, chosen, Step::kKeep);
  return true;
}

int ScreenDescent::Run(int maxSweeps) {
  if (width_ == 0 || rows_ == 0) return 0;
  // The picture's colours, alone and blurred, as the errors compare them.
  for (int y = 0; y < rows_; ++y) {
    for (int j = 0; j < width_; ++j) {
      Linear sum;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const Linear& c =
              picture_[At(std::clamp(y + dy, 0, rows_ - 1), std::clamp(j + dx, 0, width_ - 1))];
          sum.red += c.red;
          sum.green += c.green;
          sum.blue += c.blue;
        }
      }
      const size_t at = At(y, j);
      blurredPicture_[at] = {sum.red / 9, sum.green / 9, sum.blue / 9};
      blurredPictureLab_[at] = CieLabOf(blurredPicture_[at]);
      metric_[at] = CieMetricAt(blurredPicture_[at]);
      pictureLab_[at] = CieLabOf(picture_[at]);
      shown_[at] = model_.pairLinear[(2 * j) & 3][Window(y, j)];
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
  const auto cost = [&] {
    double total = 0;
    for (size_t i = 0; i < shown_.size(); ++i)
      total += blurredError_[i] + kPixelWeight * pixelError_[i];
    return total;
  };
  int sweeps = 0;
  double before = cost();
  const int dots = 4 * count_;
  while (sweeps < maxSweeps) {
    const int offset = sweeps % 2 == 0 ? 0 : 2;
    ++sweeps;
    int changed = 0;
    for (int y = 0; y < rows_; ++y) {
      // The first and last pixels stay as they are (see Counted).
      for (int first = offset + 4; first + 8 <= dots; first += 4) {
        if (!Stale(y, first)) continue;
        if (Improve(y, first)) ++changed;
        lookedAt_[static_cast<size_t>(y) * (2 * count_) + first / 2] = clock_;
      }
    }
    const double after = cost();
    const bool last = changed == 0 || before - after < kLeastGain * before;
    before = after;
    if (last) break;
  }
  return sweeps;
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

double ScreenDescent::PerPixel() const {
  double total = 0;
  for (const float e : pixelError_) total += e;
  return pixelError_.empty() ? 0 : total / static_cast<double>(pixelError_.size());
}

}  // namespace kpx
