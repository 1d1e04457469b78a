// The quality instrument's program (bench/quality/run.sh drives it):
//
//   quality_table palette FILE.ppm   the 16 colours of palette 5, 16 x 1, for -remap
//   quality_table pictures DIR       our own test pictures, 280 x 192 BMP files
//   quality_table show SCREEN dhgr|hgr ntsc|rgb FILE.bmp
//                                    the monitor's picture of a screen file (560 x 384)
//   quality_table limit DIR NAME...  the limit per pixel of each picture, DIR/NAME-limit.2FC
//   quality_table blurred DIR NAME... the limit after the blur (a descent from
//                                    DIR/NAME-best.2FC), DIR/NAME-blurred.2FC
//   quality_table measure DIR NAME... the tables and the targets
//
// measure reads DIR/NAME.bmp (the 280 x 192 input) and the screens of each
// variant (DIR/NAME-VARIANT.2FC or .HGR), shows each through the ntsc and
// the rgb monitor, and compares what they show with the input by mean
// CIEDE2000 after a 3 x 3 blur in linear light of both (and per pixel) and
// by CIE76 after the blur. Exit status 0 when every target is met.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apple2/ntsc_decoder.h"
#include "apple2/screen_image.h"
#include "colour_difference.h"
#include "monitor_view.h"
#include "palette/palette_state.h"
#include "testing/bmp_writer.h"

namespace kpx::quality {
namespace {

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A 24-bit BMP of 280 x 192 in linear light; empty when it is not one.
std::vector<LinearRgb> ReadPicture(const std::string& name) {
  const std::vector<uint8_t> b = ReadFile(name);
  const auto u32 = [&](size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return {};
  const uint32_t offset = u32(10), width = u32(18), height = u32(22);
  if (width != kViewWidth || height != kViewHeight || b[28] != 24) return {};
  const size_t rowLength = (3 * width + 3) / 4 * 4;
  if (b.size() < offset + rowLength * height) return {};
  std::vector<LinearRgb> picture(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = b.data() + offset + rowLength * (height - 1 - y);
    for (uint32_t x = 0; x < width; ++x)
      picture[y * width + x] = LinearOfBytes(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
  return picture;
}

std::vector<LinearRgb> Blur(const std::vector<LinearRgb>& p) {
  std::vector<LinearRgb> out(p.size());
  for (int y = 0; y < kViewHeight; ++y) {
    for (int x = 0; x < kViewWidth; ++x) {
      LinearRgb sum;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int yy = std::clamp(y + dy, 0, kViewHeight - 1);
          const int xx = std::clamp(x + dx, 0, kViewWidth - 1);
          const LinearRgb& c = p[yy * kViewWidth + xx];
          sum.red += c.red / 9;
          sum.green += c.green / 9;
          sum.blue += c.blue / 9;
        }
      }
      out[y * kViewWidth + x] = sum;
    }
  }
  return out;
}

struct Score {
  double blurred = 0;  // mean CIEDE2000 after the blur
  double pixel = 0;    // mean CIEDE2000 per pixel
  double cie76 = 0;    // mean CIE76 after the blur
};

Score Compare(const std::vector<LinearRgb>& input, const std::vector<LinearRgb>& shown) {
  const std::vector<LinearRgb> a = Blur(input), b = Blur(shown);
  Score s;
  for (size_t i = 0; i < input.size(); ++i) {
    s.pixel += DeltaE2000(LabOf(input[i]), LabOf(shown[i]));
    const Lab la = LabOf(a[i]), lb = LabOf(b[i]);
    s.blurred += DeltaE2000(la, lb);
    s.cie76 += DeltaE76(la, lb);
  }
  const double n = static_cast<double>(input.size());
  return {s.blurred / n, s.pixel / n, s.cie76 / n};
}

struct Variant {
  const char* file;   // NAME-file
  const char* title;  // the column's head
  ScreenSort sort;
};
constexpr Variant kVariants[] = {
    {"default.2FC", "default", ScreenSort::kDoubleHires},
    {"d1.2FC", "D1", ScreenSort::kDoubleHires},
    {"quality.2FC", "--quality", ScreenSort::kDoubleHires},
    {"best.2FC", "--quality=best", ScreenSort::kDoubleHires},
    {"hd1.HGR", "H D1", ScreenSort::kHires},
    {"hquality.HGR", "H --quality", ScreenSort::kHires},
    {"hbest.HGR", "H --quality=best", ScreenSort::kHires},
    {"im.2FC", "IM remap", ScreenSort::kDoubleHires},
    {"imfs.2FC", "IM remap FS", ScreenSort::kDoubleHires},
    {"limit.2FC", "limit per pixel", ScreenSort::kDoubleHires},
    {"blurred.2FC", "limit after the blur", ScreenSort::kDoubleHires},
};
constexpr int kVariantCount = static_cast<int>(std::size(kVariants));
enum {
  kDefault,
  kD1,
  kQuality,
  kBest,
  kHiresD1,
  kHiresQuality,
  kHiresBest,
  kRemap,
  kRemapFs,
  kLimit,
  kBlurredLimit
};

const Palette& DefaultPalette() {
  static const PaletteCatalogue catalogue;
  return catalogue.slots[kHiresMarkSlot];
}

// Grey of the luminance of a colour in linear light.
LinearRgb GreyOf(const LinearRgb& c) {
  const double y = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
  return {y, y, y};
}

// The monochrome kinds: hi-res monochrome screens as the monochrome monitor
// shows them, by the luminance of both sides (CIEDE2000 of greys after the
// same blur, and per pixel). Prints the table and its target; true when
// it is met.
bool MeasureMono(const std::string& dir, const std::vector<std::string>& names,
                 const MonitorView& monitor) {
  const char* const files[] = {"mono.HGR", "monoq.HGR", "monob.HGR"};
  std::printf(
      "\nmonochrome (hi-res, luminance): mean CIEDE2000 after the 3 x 3 blur (per pixel)\n\n"
      "| picture | mono | mono --quality | mono --quality=best |\n|---|---|---|---|\n");
  std::vector<Score> sum(3);
  for (const std::string& name : names) {
    std::vector<LinearRgb> input = ReadPicture(dir + "/" + name + ".bmp");
    for (LinearRgb& c : input) c = GreyOf(c);
    std::printf("| %s |", name.c_str());
    for (int i = 0; i < 3; ++i) {
      const std::string file = dir + "/" + name + "-" + files[i];
      const DotPicture dots =
          monitor.Dots(ReadFile(file), ScreenSort::kHiresMono, MonitorSort::kNtsc);
      if (dots.empty() || input.empty()) {
        std::fprintf(stderr, "quality_table: %s is not a screen of its kind\n", file.c_str());
        return false;
      }
      std::vector<LinearRgb> shown = ViewOf(dots);
      for (LinearRgb& c : shown) c = GreyOf(c);
      const Score s = Compare(input, shown);
      sum[i].blurred += s.blurred;
      sum[i].pixel += s.pixel;
      std::printf(" %.2f (%.2f) |", s.blurred, s.pixel);
    }
    std::printf("\n");
  }
  const double n = static_cast<double>(names.size());
  std::printf("| **mean** |");
  for (const Score& s : sum) std::printf(" **%.2f** (%.2f) |", s.blurred / n, s.pixel / n);
  std::printf("\n\n");
  const double best = sum[2].blurred / n, limit = 0.75 * sum[0].blurred / n;
  const bool ok = best <= limit;
  std::printf("- %s mono --quality=best after the blur <= 0.75 x mono: %.2f against at most %.2f\n",
              ok ? "met" : "NOT MET", best, limit);
  return ok;
}

// The rgb monitor's own pictures: the screens made for it (--monitor=rgb)
// beside the general-purpose remaps and H D1, which know no monitor, with
// the rgb targets of the search and its flat-out rule against --quality.
// Printed for what they tell; the targets above judge the screens made for
// the ntsc monitor, as every other column is.
void MeasureMadeForRgb(const std::string& dir, const std::vector<std::string>& names,
                       const MonitorView& monitor) {
  struct Made {
    const char* file;
    const char* title;
    ScreenSort sort;
  };
  constexpr Made kMade[] = {
      {"imfs.2FC", "IM remap FS", ScreenSort::kDoubleHires},
      {"im.2FC", "IM remap", ScreenSort::kDoubleHires},
      {"hd1.HGR", "H D1", ScreenSort::kHires},
      {"qualityrgb.2FC", "--quality", ScreenSort::kDoubleHires},
      {"bestrgb.2FC", "--quality=best", ScreenSort::kDoubleHires},
      {"hqualityrgb.HGR", "H --quality", ScreenSort::kHires},
      {"hbestrgb.HGR", "H --quality=best", ScreenSort::kHires},
  };
  enum { kFs, kIm, kHd1, kQ, kB, kHq, kHb, kCount };
  std::printf(
      "\nrgb monitor, the screens made for it (--monitor=rgb): mean CIEDE2000 after the 3 x 3 "
      "blur (per pixel)\n\n| picture |");
  for (const Made& m : kMade) std::printf(" %s |", m.title);
  std::printf("\n|---|");
  for (int i = 0; i < kCount; ++i) std::printf("---|");
  std::printf("\n");
  std::vector<Score> sum(kCount);
  std::vector<std::string> worse;
  for (const std::string& name : names) {
    const std::vector<LinearRgb> input = ReadPicture(dir + "/" + name + ".bmp");
    std::vector<Score> row(kCount);
    std::printf("| %s |", name.c_str());
    for (int i = 0; i < kCount; ++i) {
      const std::string file = dir + "/" + name + "-" + kMade[i].file;
      const DotPicture dots = monitor.Dots(ReadFile(file), kMade[i].sort, MonitorSort::kRgb);
      if (dots.empty() || input.empty()) {
        std::printf(" - |");
        continue;
      }
      row[i] = Compare(input, ViewOf(dots));
      sum[i].blurred += row[i].blurred;
      sum[i].pixel += row[i].pixel;
      std::printf(" %.2f (%.2f) |", row[i].blurred, row[i].pixel);
    }
    std::printf("\n");
    if (row[kB].blurred > row[kQ].blurred) worse.push_back(name + " (--quality=best)");
    if (row[kHb].blurred > row[kHq].blurred) worse.push_back(name + " (H --quality=best)");
  }
  const double n = static_cast<double>(names.size());
  std::printf("| **mean** |");
  for (const Score& m : sum) std::printf(" **%.2f** (%.2f) |", m.blurred / n, m.pixel / n);
  std::printf("\n\n");
  const auto line = [](bool ok, const char* what, double value, double limit) {
    std::printf("- %s %s: %.2f against at most %.2f\n", ok ? "met" : "not met", what, value, limit);
  };
  const double best = sum[kB].blurred / n, fs = sum[kFs].blurred / n;
  line(best <= 0.70 * fs, "--quality=best --monitor=rgb after the blur <= 0.70 x IM remap FS", best,
       0.70 * fs);
  const double bestPixel = sum[kB].pixel / n, remapPixel = sum[kIm].pixel / n;
  line(bestPixel <= 0.95 * remapPixel, "--quality=best --monitor=rgb per pixel <= 0.95 x IM remap",
       bestPixel, 0.95 * remapPixel);
  const double hb = sum[kHb].blurred / n, hd1 = sum[kHd1].blurred / n;
  line(hb <= 0.65 * hd1, "H --quality=best --monitor=rgb after the blur <= 0.65 x H D1", hb,
       0.65 * hd1);
  std::printf("- %s no picture worse by search than --quality --monitor=rgb, after the blur%s",
              worse.empty() ? "met" : "not met", worse.empty() ? "\n" : ":");
  for (const std::string& w : worse) std::printf(" %s", w.c_str());
  if (!worse.empty()) std::printf("\n");
}

int Measure(const std::string& dir, const std::vector<std::string>& names) {
  const auto monitor = MakeRendererMonitor(DefaultPalette());
  bool met = true;
  for (MonitorSort sort : {MonitorSort::kNtsc, MonitorSort::kRgb}) {
    const char* monitorName = sort == MonitorSort::kNtsc ? "ntsc" : "rgb";
    std::printf("\n%s monitor: mean CIEDE2000 after the 3 x 3 blur (per pixel)\n\n| picture |",
                monitorName);
    for (const Variant& v : kVariants) std::printf(" %s |", v.title);
    std::printf("\n|---|");
    for (int i = 0; i < kVariantCount; ++i) std::printf("---|");
    std::printf("\n");
    std::vector<Score> sum(kVariantCount);
    std::vector<std::string> worse;
    for (const std::string& name : names) {
      const std::vector<LinearRgb> input = ReadPicture(dir + "/" + name + ".bmp");
      if (input.empty()) {
        std::fprintf(stderr, "quality_table: %s/%s.bmp is not a 280 x 192 24-bit BMP\n",
                     dir.c_str(), name.c_str());
        return 2;
      }
      std::vector<Score> row(kVariantCount);
      std::printf("| %s |", name.c_str());
      for (int i = 0; i < kVariantCount; ++i) {
        const std::string file = dir + "/" + name + "-" + kVariants[i].file;
        const DotPicture dots = monitor->Dots(ReadFile(file), kVariants[i].sort, sort);
        if (dots.empty()) {
          std::fprintf(stderr, "quality_table: %s is not a screen of its kind\n", file.c_str());
          return 2;
        }
        row[i] = Compare(input, ViewOf(dots));
        sum[i].blurred += row[i].blurred;
        sum[i].pixel += row[i].pixel;
        sum[i].cie76 += row[i].cie76;
        std::printf(" %.2f (%.2f) |", row[i].blurred, row[i].pixel);
      }
      std::printf("\n");
      if (row[kQuality].blurred > row[kD1].blurred) worse.push_back(name + " (--quality)");
      if (row[kHiresQuality].blurred > row[kHiresD1].blurred)
        worse.push_back(name + " (H --quality)");
      if (row[kBest].blurred > row[kQuality].blurred) worse.push_back(name + " (--quality=best)");
      if (row[kHiresBest].blurred > row[kHiresQuality].blurred)
        worse.push_back(name + " (H --quality=best)");
    }
    const double n = static_cast<double>(names.size());
    std::printf("| **mean** |");
    for (const Score& s : sum) std::printf(" **%.2f** (%.2f) |", s.blurred / n, s.pixel / n);
    std::printf("\n| CIE76, blurred |");
    for (const Score& s : sum) std::printf(" %.2f |", s.cie76 / n);
    std::printf("\n\n");

    const auto target = [&](bool ok, const char* what, double value, double limit) {
      std::printf("- %s %s: %.2f against at most %.2f\n", ok ? "met" : "NOT MET", what, value,
                  limit);
      met = met && ok;
    };
    const double quality = sum[kQuality].blurred / n, fs = sum[kRemapFs].blurred / n;
    target(quality <= 0.85 * fs, "--quality after the blur <= 0.85 x IM remap FS", quality,
           0.85 * fs);
    const double qualityPixel = sum[kQuality].pixel / n, remapPixel = sum[kRemap].pixel / n;
    target(qualityPixel <= remapPixel, "--quality per pixel <= IM remap", qualityPixel, remapPixel);
    const double hq = sum[kHiresQuality].blurred / n, hd1 = sum[kHiresD1].blurred / n;
    target(hq <= 0.75 * hd1, "H --quality after the blur <= 0.75 x H D1", hq, 0.75 * hd1);
    // The search's targets, a little looser on the rgb monitor.
    const bool ntsc = sort == MonitorSort::kNtsc;
    const double best = sum[kBest].blurred / n, bestPixel = sum[kBest].pixel / n;
    const double bestLimit = (ntsc ? 0.65 : 0.70) * fs;
    target(best <= bestLimit,
           ntsc ? "--quality=best after the blur <= 0.65 x IM remap FS"
                : "--quality=best after the blur <= 0.70 x IM remap FS",
           best, bestLimit);
    const double bestPixelLimit = (ntsc ? 0.90 : 0.95) * remapPixel;
    target(bestPixel <= bestPixelLimit,
           ntsc ? "--quality=best per pixel <= 0.90 x IM remap"
                : "--quality=best per pixel <= 0.95 x IM remap",
           bestPixel, bestPixelLimit);
    const double hb = sum[kHiresBest].blurred / n, hbLimit = (ntsc ? 0.60 : 0.65) * hd1;
    target(hb <= hbLimit,
           ntsc ? "H --quality=best after the blur <= 0.60 x H D1"
                : "H --quality=best after the blur <= 0.65 x H D1",
           hb, hbLimit);
    // The limit screens are the ntsc monitor's.
    const double limitPixel = sum[kLimit].pixel / n;
    if (ntsc)
      std::printf(
          "- the limit per pixel %.2f: --quality=best %.2f x, --quality %.2f x, IM remap %.2f x\n",
          limitPixel, bestPixel / limitPixel, qualityPixel / limitPixel, remapPixel / limitPixel);
    const double limitBlurred = sum[kBlurredLimit].blurred / n;
    if (ntsc) {
      target(best <= 1.35 * limitBlurred,
             "--quality=best after the blur <= 1.35 x the limit after the blur", best,
             1.35 * limitBlurred);
      std::printf(
          "- the limit after the blur %.2f: --quality=best %.2f x, --quality %.2f x, IM "
          "remap FS %.2f x\n",
          limitBlurred, best / limitBlurred, quality / limitBlurred, fs / limitBlurred);
    }
    std::printf("- %s no picture worse than D1, nor by search than --quality, after the blur%s",
                worse.empty() ? "met" : "NOT MET", worse.empty() ? "\n" : ":");
    for (const std::string& w : worse) std::printf(" %s", w.c_str());
    if (!worse.empty()) std::printf("\n");
    met = met && worse.empty();
  }
  MeasureMadeForRgb(dir, names, *monitor);
  return MeasureMono(dir, names, *monitor) && met ? 0 : 1;
}

// The ntsc view of a dot pair (a view pixel) in linear light, by its first
// dot's place in the cycle (0 or 2) and the six dots around it.
using PairViews = std::array<std::array<LinearRgb, 64>, 2>;
PairViews NtscPairViews() {
  PairViews pairs;
  for (int half = 0; half < 2; ++half) {
    for (uint32_t w = 0; w < 64; ++w) {
      const Rgb a = NtscColour(2 * half, w & 31), b = NtscColour(2 * half + 1, w >> 1);
      const LinearRgb la = LinearOfBytes(a.red, a.green, a.blue);
      const LinearRgb lb = LinearOfBytes(b.red, b.green, b.blue);
      pairs[half][w] = {(la.red + lb.red) / 2, (la.green + lb.green) / 2, (la.blue + lb.blue) / 2};
    }
  }
  return pairs;
}

// The limit per pixel: for each line, the 560 dots whose ntsc picture
// (the renderer's decoder, each view pixel the mean of two dots) has the
// least sum of CIEDE2000 to the input's pixels, found exactly by a Viterbi
// search over the last five dots (32 states); a view pixel j depends on dots
// 2j - 2 .. 2j + 3, the dots outside the line black. Written as a double
// hi-res screen, DIR/NAME-limit.2FC.
int Limit(const std::string& dir, const std::vector<std::string>& names) {
  const PairViews linear = NtscPairViews();
  std::array<std::array<Lab, 64>, 2> pairs;
  for (int half = 0; half < 2; ++half)
    for (int w = 0; w < 64; ++w) pairs[half][w] = LabOf(linear[half][w]);
  constexpr double kNone = 1e300;
  for (const std::string& name : names) {
    const std::vector<LinearRgb> input = ReadPicture(dir + "/" + name + ".bmp");
    if (input.empty()) return 2;
    std::vector<uint8_t> screen(kScreenImageSize, 0);
    for (int y = 0; y < kViewHeight; ++y) {
      // cost[s]: the least cost of the dots so far ending in the five of s
      // (the newest in bit 4); from[x][s]: the oldest dot before them.
      std::array<double, 32> cost;
      cost.fill(kNone);
      cost[0] = 0;  // black left of the line
      std::vector<std::array<uint8_t, 32>> from(kLineDots + 2);
      std::array<double, 64> pixelCost{};
      for (int x = 0; x < kLineDots + 2; ++x) {  // dots 560, 561: black
        // Dot x completes the window of view pixel (x - 3) / 2 when x is odd.
        const int j = (x - 3) / 2;
        const bool scores = x % 2 == 1 && j >= 0 && j < kViewWidth;
        if (scores) {
          const Lab want = LabOf(input[size_t{kViewWidth} * y + j]);
          for (int w = 0; w < 64; ++w) pixelCost[w] = DeltaE2000(pairs[j & 1][w], want);
        }
        std::array<double, 32> next;
        next.fill(kNone);
        for (int st = 0; st < 32; ++st) {
          if (cost[st] >= kNone) continue;
          for (int lit = 0; lit < (x < kLineDots ? 2 : 1); ++lit) {
            const int w = st | lit << 5;
            const double c = cost[st] + (scores ? pixelCost[w] : 0);
            if (c < next[w >> 1]) {
              next[w >> 1] = c;
              from[x][w >> 1] = static_cast<uint8_t>(st);
            }
          }
        }
        cost = next;
      }
      int st = 0;
      for (int i = 1; i < 32; ++i)
        if (cost[i] < cost[st]) st = i;
      std::vector<uint8_t> dots(kLineDots + 2);
      for (int x = kLineDots + 1; x >= 0; --x) {
        dots[x] = static_cast<uint8_t>(st >> 4 & 1);
        st = from[x][st];
      }
      const int row = HiresRowAddress(y) - 0x2000;
      for (int x = 0; x < kLineDots; ++x) {
        if (!dots[x]) continue;
        const int byte = x / 7, bit = x % 7;  // aux and main bytes take turns
        screen[(byte % 2 ? kBankSize : 0) + row + byte / 2] |= static_cast<uint8_t>(1 << bit);
      }
    }
    if (!WriteFile(dir + "/" + name + "-limit.2FC", screen)) return 2;
  }
  return 0;
}

// The limit after the blur: from the --quality=best screen, a descent over
// lines and groups of four dots (every other sweep offset by two dots):
// each group takes, of its 16 patterns, the one that leaves the least sum of
// CIEDE2000 between the input and the ntsc picture after the 3 x 3 blur,
// until a sweep gains under 0.1 % or after 12 sweeps. Written as
// DIR/NAME-blurred.2FC. The screen it ends in is a local minimum: the limit
// lies at or below it.
int BlurredLimit(const std::string& dir, const std::vector<std::string>& names) {
  const PairViews pairs = NtscPairViews();
  const auto index = [](int y, int j) { return size_t{kViewWidth} * y + j; };
  for (const std::string& name : names) {
    const std::vector<LinearRgb> input = ReadPicture(dir + "/" + name + ".bmp");
    std::vector<uint8_t> screen = ReadFile(dir + "/" + name + "-best.2FC");
    if (input.empty() || screen.size() != kScreenImageSize) return 2;
    const auto place = [](int y, int x) {  // byte and bit of dot x of line y
      const int byte = x / 7;
      return std::pair<size_t, int>(
          (byte % 2 ? kBankSize : 0) + (HiresRowAddress(y) - 0x2000) + byte / 2, x % 7);
    };
    // dots[y][x + 2]: dot x of line y, black outside the line.
    std::vector<std::array<uint8_t, kLineDots + 4>> dots(kViewHeight);
    for (int y = 0; y < kViewHeight; ++y) {
      dots[y].fill(0);
      for (int x = 0; x < kLineDots; ++x) {
        const auto [at, bit] = place(y, x);
        dots[y][x + 2] = static_cast<uint8_t>((screen[at] >> bit) & 1);
      }
    }
    std::vector<LinearRgb> view(input.size());
    const auto viewOf = [&](int y, int j) {
      uint32_t w = 0;
      for (int i = 0; i < 6; ++i) w |= uint32_t{dots[y][2 * j + i]} << i;  // dots 2j - 2 .. 2j + 3
      return pairs[j & 1][w];
    };
    const auto blurAt = [&](const std::vector<LinearRgb>& p, int y, int j) {
      LinearRgb sum;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const LinearRgb& c = p[index(std::clamp(y + dy, 0, kViewHeight - 1),
                                       std::clamp(j + dx, 0, kViewWidth - 1))];
          sum.red += c.red / 9;
          sum.green += c.green / 9;
          sum.blue += c.blue / 9;
        }
      }
      return sum;
    };
    std::vector<Lab> wanted(input.size());
    std::vector<double> error(input.size());
    for (int y = 0; y < kViewHeight; ++y)
      for (int j = 0; j < kViewWidth; ++j) view[index(y, j)] = viewOf(y, j);
    double total = 0;
    for (int y = 0; y < kViewHeight; ++y) {
      for (int j = 0; j < kViewWidth; ++j) {
        wanted[index(y, j)] = LabOf(blurAt(input, y, j));
        error[index(y, j)] = DeltaE2000(wanted[index(y, j)], LabOf(blurAt(view, y, j)));
        total += error[index(y, j)];
      }
    }
    for (int sweep = 0; sweep < 12; ++sweep) {
      const double before = total;
      const int offset = sweep % 2 == 0 ? 0 : 2;
      for (int y = 0; y < kViewHeight; ++y) {
        for (int first = offset; first + 4 <= kLineDots; first += 4) {
          // Dots first .. first + 3 reach view pixels (first - 3) / 2 ..
          // (first + 5) / 2, and the blur one more either side.
          const int jLo = std::max((first - 2) / 2, 0),
                    jHi = std::min((first + 5) / 2, kViewWidth - 1);
          const int bLo = std::max(jLo - 1, 0), bHi = std::min(jHi + 1, kViewWidth - 1);
          const int yLo = std::max(y - 1, 0), yHi = std::min(y + 1, kViewHeight - 1);
          int current = 0;
          for (int i = 0; i < 4; ++i) current |= dots[y][first + 2 + i] << i;
          int chosen = current;
          double gain = 0;
          const auto tryPattern = [&](int pattern, bool keep) {
            for (int i = 0; i < 4; ++i)
              dots[y][first + 2 + i] = static_cast<uint8_t>((pattern >> i) & 1);
            for (int j = jLo; j <= jHi; ++j) view[index(y, j)] = viewOf(y, j);
            double change = 0;
            for (int yy = yLo; yy <= yHi; ++yy) {
              for (int j = bLo; j <= bHi; ++j) {
                const double e = DeltaE2000(wanted[index(yy, j)], LabOf(blurAt(view, yy, j)));
                change += e - error[index(yy, j)];
                if (keep) error[index(yy, j)] = e;
              }
            }
            return change;
          };
          for (int pattern = 0; pattern < 16; ++pattern) {
            if (pattern == current) continue;
            const double change = tryPattern(pattern, false);
            if (change < gain) {
              gain = change;
              chosen = pattern;
            }
          }
          total += tryPattern(chosen, true);
        }
      }
      std::fprintf(stderr, "%s: sweep %d, %.4f after the blur\n", name.c_str(), sweep + 1,
                   total / static_cast<double>(input.size()));
      if (before - total < 1e-3 * before) break;
    }
    std::fill(screen.begin(), screen.end(), 0);
    for (int y = 0; y < kViewHeight; ++y) {
      for (int x = 0; x < kLineDots; ++x) {
        const auto [at, bit] = place(y, x);
        if (dots[y][x + 2]) screen[at] |= static_cast<uint8_t>(1 << bit);
      }
    }
    if (!WriteFile(dir + "/" + name + "-blurred.2FC", screen)) return 2;
  }
  return 0;
}

int Show(const std::string& screen, const std::string& kind, const std::string& monitorName,
         const std::string& out) {
  const ScreenSort sort = kind == "hgr" ? ScreenSort::kHires : ScreenSort::kDoubleHires;
  const MonitorSort m = monitorName == "rgb" ? MonitorSort::kRgb : MonitorSort::kNtsc;
  const DotPicture dots = MakeRendererMonitor(DefaultPalette())->Dots(ReadFile(screen), sort, m);
  if (dots.empty()) return 2;
  const auto bmp = testing::MakeBmp24(testing::LayoutOf(kLineDots, 2 * kViewHeight),
                                      [&](int x, int y) { return dots[(y / 2) * kLineDots + x]; });
  return WriteFile(out, bmp) ? 0 : 2;
}

int PaletteMap(const std::string& out) {
  std::string text = "P6\n16 1\n255\n";
  for (const Rgb& c : DefaultPalette()) {
    text += static_cast<char>(c.red);
    text += static_cast<char>(c.green);
    text += static_cast<char>(c.blue);
  }
  return WriteFile(out, std::vector<uint8_t>(text.begin(), text.end())) ? 0 : 2;
}

// Two pictures of our own beside the bundled sample: a sweep of every hue
// from dark to light, and rings of saturated colours with fine detail.
int Pictures(const std::string& dir) {
  const auto byte = [](double v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  const auto sweep =
      testing::MakeBmp24(testing::LayoutOf(kViewWidth, kViewHeight), [&](int x, int y) {
        const double h = 6.0 * x / kViewWidth, v = 1 - double(y) / kViewHeight;
        const auto channel = [&](double offset) {
          const double d = std::fabs(std::fmod(h + offset, 6.0) - 3);
          return std::clamp(d - 1, 0.0, 1.0);
        };
        const double s = v > 0.5 ? 2 - 2 * v : 1, l = v > 0.5 ? 1 : 2 * v;
        return Rgb{byte(l * (1 - s + s * channel(0))), byte(l * (1 - s + s * channel(4))),
                   byte(l * (1 - s + s * channel(2)))};
      });
  const auto rings =
      testing::MakeBmp24(testing::LayoutOf(kViewWidth, kViewHeight), [&](int x, int y) {
        const double dx = x - 140.0, dy = (y - 96.0) * 1.2, r = std::sqrt(dx * dx + dy * dy);
        const double a = std::atan2(dy, dx);
        return Rgb{byte(0.5 + 0.5 * std::sin(r / 6)), byte(0.5 + 0.5 * std::sin(r / 9 + a * 2)),
                   byte(0.5 + 0.5 * std::cos(r / 13 - a))};
      });
  return WriteFile(dir + "/sweep.bmp", sweep) && WriteFile(dir + "/rings.bmp", rings) ? 0 : 2;
}

}  // namespace
}  // namespace kpx::quality

int main(int argc, char** argv) {
  using namespace kpx::quality;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "palette") return PaletteMap(args[1]);
  if (args.size() == 2 && args[0] == "pictures") return Pictures(args[1]);
  if (args.size() == 5 && args[0] == "show") return Show(args[1], args[2], args[3], args[4]);
  if (args.size() >= 3 && args[0] == "limit")
    return Limit(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() >= 3 && args[0] == "blurred")
    return BlurredLimit(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() >= 3 && args[0] == "measure")
    return Measure(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  std::fprintf(stderr,
               "usage: quality_table palette FILE | pictures DIR | show SCREEN dhgr|hgr ntsc|rgb "
               "FILE | limit DIR NAME... | blurred DIR NAME... | measure DIR NAME...\n");
  return 2;
}
