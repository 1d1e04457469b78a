#include "monitor_view.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "apple2/screen_image.h"

namespace kpx::quality {
namespace {

constexpr double kWeights[5] = {0.5, 1, 1, 1, 0.5};

int NibbleOf(int colour) {
  return ((colour >> 1) | (colour << 3)) & 15;
}

// Solves the 5 x 5 system a x = b by elimination with pivoting.
std::array<double, 5> Solve(std::array<std::array<double, 6>, 5> m) {
  for (int c = 0; c < 5; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 5; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    for (int r = 0; r < 5; ++r) {
      if (r == c || m[c][c] == 0) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < 6; ++k) m[r][k] -= f * m[c][k];
    }
  }
  std::array<double, 5> x{};
  for (int r = 0; r < 5; ++r) x[r] = m[r][r] == 0 ? 0 : m[r][5] / m[r][r];
  return x;
}

class StandInMonitor : public MonitorView {
 public:
  explicit StandInMonitor(const Palette& palette) : palette_(palette) {
    // Flat pattern n shows base + the sum of term[p] over its lit phases p.
    for (int channel = 0; channel < 3; ++channel) {
      std::array<std::array<double, 6>, 5> normal{};
      for (int colour = 0; colour < 16; ++colour) {
        const int n = NibbleOf(colour);
        const double row[5] = {1, double(n & 1), double(n >> 1 & 1), double(n >> 2 & 1),
                               double(n >> 3 & 1)};
        const Rgb& c = palette[colour];
        const double value = channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
        for (int i = 0; i < 5; ++i) {
          for (int j = 0; j < 5; ++j) normal[i][j] += row[i] * row[j];
          normal[i][5] += row[i] * value;
        }
      }
      const std::array<double, 5> x = Solve(normal);
      base_[channel] = x[0];
      for (int p = 0; p < 4; ++p) term_[p][channel] = x[1 + p];
    }
  }

  DotPicture Dots(std::span<const uint8_t> bytes, ScreenSort sort,
                  MonitorSort monitor) const override {
    const size_t size = sort == ScreenSort::kDoubleHires ? kScreenImageSize : kHiresPageSize;
    if (bytes.size() != size) return {};
    DotPicture dots(size_t{kLineDots} * kViewHeight);
    ScreenImage screen{};
    if (sort == ScreenSort::kDoubleHires) std::copy(bytes.begin(), bytes.end(), screen.begin());
    for (int y = 0; y < kViewHeight; ++y) {
      Rgb* line = dots.data() + size_t{kLineDots} * y;
      if (monitor == MonitorSort::kRgb)
        RgbLine(bytes, screen, sort, y, line);
      else
        NtscLine(DotLine(bytes, sort, y), line);
    }
    return dots;
  }

 private:
  void NtscLine(const std::vector<uint8_t>& lit, Rgb* line) const {
    for (int x = 0; x < kLineDots; ++x) {
      std::array<double, 3> c = base_;
      for (int k = 0; k < 5; ++k) {
        const int p = x - 2 + k;
        if (p < 0 || p >= kLineDots || !lit[p]) continue;
        for (int ch = 0; ch < 3; ++ch) c[ch] += kWeights[k] * term_[p & 3][ch];
      }
      const auto byte = [](double v) {
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
      };
      line[x] = Rgb{byte(c[0]), byte(c[1]), byte(c[2])};
    }
  }

  void RgbLine(std::span<const uint8_t> bytes, const ScreenImage& screen, ScreenSort sort, int y,
               Rgb* line) const {
    const uint16_t row = HiresRowAddress(y) - 0x2000;
    for (int x = 0; x < kDhgrColumns; ++x) {
      int colour = 0;
      if (sort == ScreenSort::kDoubleHires) {
        colour = ReadDhgrPixel(screen, x, y);
      } else {
        const auto dot = [&](int d) { return (bytes[row + d / 7] >> (d % 7)) & 1; };
        const auto bit = [&](int d) { return (bytes[row + d / 7] >> 7) & 1; };
        const int even = dot(2 * x), odd = dot(2 * x + 1);
        if (even && odd)
          colour = 15;
        else if (even)
          colour = bit(2 * x) ? 6 : 3;
        else if (odd)
          colour = bit(2 * x + 1) ? 9 : 12;
      }
      std::fill(line + 4 * x, line + 4 * x + 4, palette_[colour]);
    }
  }

  Palette palette_;
  std::array<double, 3> base_{};
  std::array<std::array<double, 3>, 4> term_{};
};

}  // namespace

std::vector<uint8_t> DotLine(std::span<const uint8_t> bytes, ScreenSort sort, int y) {
  std::vector<uint8_t> lit(kLineDots + 4, 0);
  const uint16_t row = HiresRowAddress(y) - 0x2000;
  for (int k = 0; k < 40; ++k) {
    if (sort == ScreenSort::kDoubleHires) {
      const uint8_t aux = bytes[row + k], main = bytes[kBankSize + row + k];
      for (int i = 0; i < 7; ++i) {
        lit[14 * k + i] = (aux >> i) & 1;
        lit[14 * k + 7 + i] = (main >> i) & 1;
      }
    } else {
      const uint8_t byte = bytes[row + k];
      const int delay = byte >> 7;
      for (int i = 0; i < 7; ++i) {
        const int at = 2 * (7 * k + i) + 3 + delay;
        lit[at] = lit[at + 1] = (byte >> i) & 1;
      }
    }
  }
  lit.resize(kLineDots);
  return lit;
}

std::vector<LinearRgb> ViewOf(const DotPicture& dots) {
  std::vector<LinearRgb> view(size_t{kViewWidth} * kViewHeight);
  for (size_t i = 0; i < view.size() && 2 * i + 1 < dots.size(); ++i) {
    const LinearRgb a = LinearOfBytes(dots[2 * i].red, dots[2 * i].green, dots[2 * i].blue);
    const LinearRgb b =
        LinearOfBytes(dots[2 * i + 1].red, dots[2 * i + 1].green, dots[2 * i + 1].blue);
    view[i] = {(a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2};
  }
  return view;
}

std::unique_ptr<MonitorView> MakeStandInMonitor(const Palette& palette) {
  return std::make_unique<StandInMonitor>(palette);
}

}  // namespace kpx::quality
