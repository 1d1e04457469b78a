// The error-diffusion dithering engine.
//
// DitherPicture runs a whole picture: it takes each picture row from a row
// source, loads it into the working rows (each entry limited to 0-255),
// matches every pixel, spreads the error with one of ten kernels, decides
// each pixel's final colour once more from the working values (a mask may
// override it), plots it, fills the preview row and hands the row to a row
// sink. How the rows are worked through (one at a time or, where the
// result is the same, two in one scan) is the engine's own affair.
//
// All values are 32-bit integers; every division truncates toward zero
// (-35 / 16 = -2), which equals 16-bit arithmetic wherever 16 bits do not
// overflow. The kernel's divisor is fixed for a run, so the shares of every
// tap are looked up in tables built at the start instead of dividing per
// pixel.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "apple2/screen_image.h"
#include "core/output_sink.h"
#include "core/run_settings.h"
#include "core/run_state.h"
#include "palette/colour_match.h"
#include "palette/palette_state.h"

namespace kpx {

constexpr int kDitherRowEntries = 640;  // a 560-dot row plus the kernels' reach
constexpr int kMaxDitherWidth = 560;    // the widest row the engine dithers
// How far a kernel reaches from its pixel, in columns either way.
constexpr int kKernelReach = 5;

// The working-row entries that rows of `width` pixels use: the last
// pixel's taps reach kKernelReach columns past it, and no entry beyond is
// ever changed.
constexpr int DitherEntries(int width) {
  return width <= 0 ? 0
                    : (width < kDitherRowEntries - kKernelReach ? width + kKernelReach
                                                                : kDitherRowEntries);
}
constexpr int kPreviewRowBytes = 1920;  // 640 pixels of blue, green, red
constexpr int kAltHiresEntries = 320;   // working data of the "hgr2" mode
constexpr int kCustomKind = 10;

// A kernel read from a dither file: 3 rows x 11 weights and a divisor. Row 0
// applies to the current row, 1 to the next, 2 to the row after next; column j
// applies at pixel column x - 5 + j. Only weights above 0 are applied.
struct CustomKernel {
  std::array<std::array<int32_t, 11>, 3> weights{};
  int32_t divisor = 1;
};

enum DitherChannel { kRedChannel = 0, kGreenChannel = 1, kBlueChannel = 2 };
enum DitherLevel { kCurrentRow = 0, kNextRow = 1, kRowAfterNext = 2 };

// The nine working rows: for red, green and blue the current row, the next
// row and the row after next, indexed by pixel column. Not zeroed when made
// (DitherRows{} is): a run clears them before it uses them, and a run that
// does not dither never touches their pages.
struct DitherRows {
  using Row = std::array<int32_t, kDitherRowEntries>;
  std::array<std::array<Row, 3>, 3> rows;  // [channel][level]

  Row& At(int channel, int level) { return rows[channel][level]; }
  const Row& At(int channel, int level) const { return rows[channel][level]; }
  // Zeroes entries 0 .. count - 1 of all nine rows.
  void Clear(int count = kDitherRowEntries);
  // For entries 0 .. count - 1 of each channel: current <- next,
  // next <- row after next, row after next <- 0.
  void Shift(int count);
  // Shift(count) twice, in one pass: current <- row after next, the other
  // two <- 0.
  void ShiftTwice(int count);
};

// One row of a preview bitmap, 3 bytes per pixel: blue, green, red.
using PreviewRow = std::array<uint8_t, kPreviewRowBytes>;

// Paints the preview colours of `count` screen colours (0-15) into `row`
// from its start, each `copies` times side by side; what does not fit the
// row is left out.
void PaintPreviewRow(const Palette& preview, const uint8_t* colours, int count, int copies,
                     PreviewRow& row);

// Adds `amount` to one working entry; with `clamp` set the sum is limited to
// 0-255 before it is stored. Callers pass their clamp flag or'ed with the
// run's clamp-all setting.
inline void ClampAdd(bool clamp, int32_t& entry, int32_t amount) {
  int32_t sum = entry + amount;
  if (clamp) sum = sum < 0 ? 0 : (sum > 255 ? 255 : sum);
  entry = sum;
}

// Adds picture values to entries 0 .. count - 1 of a working row, each sum
// limited to 0-255: ClampAdd(true, ...) on every entry, several at a time.
void AddPictureRow(int32_t* entries, const uint8_t* values, int count);

// The printable name of dither kind 1-10 ("Floyd-Steinberg" ... "Custom").
const char* DitherName(int kind);
// The kernel divisor K of a kind (the custom kernel's own for 10); 1 for an
// unknown kind.
int32_t KernelDivisor(int kind, const CustomKernel& custom);
// (K x bleed) / 100, at least 1.
int32_t BleedDivisor(int32_t kernelDivisor, int bleed);

// One tap of a prepared kernel: adds share[e] to column x + offset of `level`.
struct KernelTap {
  int8_t level = 0;
  int8_t offset = 0;
  uint8_t table = 0;  // index into PreparedKernel::shares
};

constexpr int kMaxKernelTaps = 33;
constexpr int kErrorRange = 511;  // errors -255 ... 255

// The run's kernel as the pixel step applies it, built at the start:
// the taps (current-row taps first), their mirrored form for odd rows, and
// for every tap the share (e x w) / BleedDivisor of each error e, with the
// remainder correction folded into the first current-row tap.
struct PreparedKernel {
  std::array<KernelTap, kMaxKernelTaps> taps{};
  std::array<KernelTap, kMaxKernelTaps> mirrored{};
  int tapCount = 0;
  int currentRowTaps = 0;
  bool mirrors = false;
  // Only the rows of the kernel's taps are filled (and ever read): a run
  // starts without touching the rest.
  std::array<std::array<int32_t, kErrorRange>, kMaxKernelTaps> shares;
  // Floyd-Steinberg's four shares of each error e as the paired scan reads
  // them, at pairShares[e + 256] (entry 0 unused): 16-bit lanes holding, from
  // the lowest, the taps at (next row, -1), (next row, 0), (current row, +1)
  // and (next row, +1). Filled for Floyd-Steinberg, where the scan that
  // reads it is built (with SSE2).
  std::array<uint64_t, kErrorRange + 1> pairShares;
  // The nearest colour of each working-palette colour, for the final pass.
  std::array<uint8_t, 16> finalOfChosen{};
  // Each working-palette colour's red, green and blue in 16-bit lanes 0-2
  // (the rest 0), which the paired scan takes from a pixel's values (+ 256)
  // to find the errors of its choice.
  alignas(16) std::array<std::array<int16_t, 8>, 16> pairColours{};
};

// Working data of the alternate hi-res matching mode ("hgr2"), written
// before it is read in every row; not zeroed when made (AltHiresData{} is).
struct AltHiresData {
  std::array<std::array<int32_t, kAltHiresEntries>, 3> saved;  // current row copy
  std::array<int32_t, kAltHiresEntries> orangeError;
  std::array<int32_t, kAltHiresEntries> greenError;
  std::array<PaletteGroup, kAltHiresEntries> groups;
};

// The working values of two rows dithered in one scan, pixel by pixel in
// 16-bit lanes (red, green, blue, 0); column x at index x + 1, index 0 a
// spare that column -1's additions go to. Written before they are read.
struct PairRows {
  using Row = std::array<uint64_t, kMaxDitherWidth + 2>;
  Row first;   // the upper row's current values
  Row second;  // the lower row's: its picture and the upper row's additions
  // The lower row's additions to the row under it, held there until the
  // next pair takes them in or the working rows do.
  Row below;
};

// The engine's working rows and run state. All zero at the start of a run
// when made as DitherState{} (or with make_unique); made without, the
// working rows, the "hgr2" data and the pair's rows are left as they are,
// which a run clears or writes before it reads them.
struct DitherState {
  CustomKernel custom;
  DitherRows rows;
  PreviewRow preview{};
  int32_t bleedDivisor = 0;  // set when DitherPicture starts
  PreparedKernel kernel;
  AltHiresData alt;
  // The colour the last pixel step chose at each column: of the row, and
  // of the second row when two rows are dithered in one scan. That scan
  // stores the final colour of its choice instead (kernel.finalOfChosen).
  std::array<std::array<uint8_t, kDitherRowEntries>, 2> chosen{};
  PairRows pair;
};

// How DitherPicture works through the rows: the fastest way the run's
// settings allow (Floyd-Steinberg rows two at a time in one scan where the
// result is the same), or every row on its own through the pixel step,
// which the fast way is tested and measured against; there the working
// rows shift after each RowDone.
enum class DitherPath { kFastest, kSingleRows };

// What DitherPicture reads and writes besides its own state.
struct DitherContext {
  const RunSettings& settings;
  const RunState& runState;  // serpentine, preview still wanted, lo-res layout
  const PaletteState& palettes;
  ColourMatcher& matcher;  // learns as the rows are matched
  ScreenImage& screen;
  OutputSink& out;
  DitherState& state;
  DitherPath path = DitherPath::kFastest;
};

struct Conversion;
// The engine's view of a conversion (the screen must be reserved).
DitherContext MakeDitherContext(Conversion& run);

// One picture row: `count` values of each channel.
struct PictureRow {
  const uint8_t* red;
  const uint8_t* green;
  const uint8_t* blue;
  int count;
};

// Where DitherPicture takes its rows from. It reads every row once, from
// the top, and fetches a row's mask after reading the row and before its
// final pass; it may read the next row in between.
class DitherRowSource {
 public:
  // Picture row y (0 = top). The values stay valid until the next call.
  virtual PictureRow ReadRow(int y) = 0;
  // The translated mask row of row y, one colour per column (empty when no
  // mask is in use); columns past it are unmasked. Valid until the next call.
  virtual std::span<const uint8_t> MaskRow(int y) = 0;

 protected:
  ~DitherRowSource() = default;
};

// Where DitherPicture hands its rows: row y is plotted and `preview` holds
// its preview pixels (when the preview is on). Rows come in order from the
// top.
class DitherRowSink {
 public:
  virtual void RowDone(int y, const PreviewRow& preview) = 0;

 protected:
  ~DitherRowSink() = default;
};

// Conversion's mask row of row y for a row source: read when the run has a
// mask, else empty.
std::span<const uint8_t> FetchMaskRow(Conversion& run, int y);

// Dithers rows 0 .. height - 1 of `width` pixels: 1-140 for colour output, 40
// or 80 for lo-res, 280 or 560 for monochrome. Wider rows are cut to what the
// working rows and the preview row can hold. Starts from zero working rows
// and a zero preview row, and prints the dither report first (when there is
// any row).
void DitherPicture(DitherContext& context, int width, int height, DitherRowSource& source,
                   DitherRowSink& sink);

}  // namespace kpx
