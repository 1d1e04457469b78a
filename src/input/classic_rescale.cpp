#include "input/classic_rescale.h"

#include <algorithm>
#include <array>

#include "input/indexed_expansion.h"
#include "input/work_file.h"

namespace kpx {
namespace {

enum class Path { kScale, kCrop, kLores };

constexpr int kScaledWidth = 140;
constexpr int kCroppedWidth = 280;
constexpr int kLoresWidth = 80;
constexpr int kFullRows = 192;

using Row = std::array<uint8_t, kMaxRowBytes>;
using ScaledRow = std::array<uint8_t, kScaledWidth * 3>;

// Rows read one after another from the start position, each taking one
// whole stride. A read that fails leaves the buffer as it was.
struct RowReader {
  File& file;
  uint32_t stride;
  void Next(Row& row) { file.Read(row.data(), stride); }
};

// 320 or 640 pixels to 140: every pixel repeated 7 times, then each run of
// width / 20 samples averaged. 560 pixels to 140: runs of 4 averaged.
void ReduceTo140(const Row& row, int width, ScaledRow& out) {
  if (width == 560) {
    for (int k = 0; k < kScaledWidth; ++k) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t* p = row.data() + 12 * k + c;
        out[3 * k + c] = static_cast<uint8_t>((p[0] + p[3] + p[6] + p[9]) / 4u);
      }
    }
    return;
  }
  // The run of output pixel k covers samples run * k ... run * (k + 1) - 1;
  // sample s repeats pixel s / 7, so the run's sum weighs each pixel it
  // touches by how many of its seven samples fall inside.
  const unsigned run = static_cast<unsigned>(width) * 7 / kScaledWidth;
  for (int k = 0; k < kScaledWidth; ++k) {
    const unsigned first = run * k;
    const unsigned end = run * (k + 1);
    unsigned sums[3] = {0, 0, 0};
    for (unsigned p = first / 7; 7 * p < end; ++p) {
      const unsigned from = std::max(first, 7 * p);
      const unsigned to = std::min(end, 7 * p + 7);
      const unsigned samples = to - from;
      for (int c = 0; c < 3; ++c) sums[c] += samples * row[3 * p + c];
    }
    for (int c = 0; c < 3; ++c) out[3 * k + c] = static_cast<uint8_t>(sums[c] / run);
  }
}

void Average(const ScaledRow& a, const ScaledRow& b, ScaledRow& out) {
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((a[i] + b[i]) / 2u);
}

bool ScaleFullScreen(RowReader& reader, int width, int height, WorkFileWriter& output) {
  Row row{};
  ScaledRow first{}, second{}, result{};
  auto reduced = [&](ScaledRow& out) {
    reader.Next(row);
    ReduceTo140(row, width, out);
  };
  if (height == 480) {
    ScaledRow r[5];
    for (int step = 0; step < 96; ++step) {
      for (ScaledRow& unit : r) reduced(unit);
      for (size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<uint8_t>((2u * (r[0][i] + r[1][i]) + r[2][i]) / 5u);
      }
      if (!output.WriteRow(result.data(), result.size())) return false;
      for (size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<uint8_t>((r[2][i] + 2u * (r[3][i] + r[4][i])) / 5u);
      }
      if (!output.WriteRow(result.data(), result.size())) return false;
    }
    return true;
  }
  if (height == 384) {
    for (int step = 0; step < kFullRows; ++step) {
      reduced(first);
      reduced(second);
      Average(first, second, result);
      if (!output.WriteRow(result.data(), result.size())) return false;
    }
    return true;
  }
  // 320 x 200 and 640 x 400: 25 row units give 24 rows, a unit being one
  // reduced row or the average of two.
  ScaledRow a{}, b{};
  auto unit = [&](ScaledRow& out) {
    if (height == 400) {
      reduced(a);
      reduced(b);
      Average(a, b, out);
    } else {
      reduced(out);
    }
  };
  ScaledRow* current = &first;
  ScaledRow* next = &second;
  for (int step = 0; step < 8; ++step) {
    unit(*current);
    for (unsigned i = 0; i < 24; ++i) {
      unit(*next);
      for (size_t j = 0; j < result.size(); ++j) {
        result[j] = static_cast<uint8_t>(((*current)[j] * (24 - i) + (*next)[j] * (i + 1)) / 25u);
      }
      if (!output.WriteRow(result.data(), result.size())) return false;
      std::swap(current, next);
    }
  }
  return true;
}

bool CropFullScreen(RowReader& reader, int height, bool mergePairs, WorkFileWriter& output) {
  Row a{}, b{};
  std::array<uint8_t, kCroppedWidth * 3> result{};
  for (int y = 0; y < kFullRows; ++y) {
    if (height == 200) {
      reader.Next(a);
      if (!output.WriteRow(a.data(), result.size())) return false;
      continue;
    }
    reader.Next(a);
    reader.Next(b);
    for (int j = 0; j < kCroppedWidth; ++j) {
      for (int c = 0; c < 3; ++c) {
        const int left = 6 * j + c;
        const int right = left + 3;
        const unsigned value =
            mergePairs ? (a[left] + b[left] + a[right] + b[right]) / 4u : (a[left] + b[left]) / 2u;
        result[3 * j + c] = static_cast<uint8_t>(value);
      }
    }
    if (!output.WriteRow(result.data(), result.size())) return false;
  }
  return true;
}

// Rows averaged per output row, pixels taken and the run of pixels averaged
// horizontally, by input width; 0 for widths lo-res input never has.
struct LoresReduction {
  unsigned rows;
  unsigned run;
};

LoresReduction LoresReductionFor(int width) {
  switch (width) {
    case 40:  // each pixel doubled
    case 80:
    case 88:
      return {1, 1};
    case 160:
    case 176:
      return {2, 2};
    case 320:
      return {4, 4};
    case 560:
      return {8, 7};
    case 640:
      return {10, 8};
    default:
      return {0, 0};
  }
}

// The horizontal runs of one input row averaged (truncating) and added into
// `sums`. kRun is the run length, known when compiling so that the
// divisions become multiplications.
template <unsigned kRun>
void AddReducedRow(const Row& row, int width, std::array<unsigned, kLoresWidth * 3>& sums) {
  for (int k = 0; k < kLoresWidth; ++k) {
    for (int c = 0; c < 3; ++c) {
      if (width == 40) {
        sums[3 * k + c] += row[3 * (k / 2) + c];
        continue;
      }
      unsigned sum = 0;
      for (unsigned p = kRun * k; p < kRun * (k + 1); ++p) sum += row[3 * p + c];
      sums[3 * k + c] += sum / kRun;
    }
  }
}

bool ReduceLores(RowReader& reader, int width, int outputRows, WorkFileWriter& output) {
  const LoresReduction reduction = LoresReductionFor(width);
  Row row{};
  std::array<unsigned, kLoresWidth * 3> sums{};
  std::array<uint8_t, kLoresWidth * 3> result{};
  for (int y = 0; y < outputRows; ++y) {
    sums.fill(0);
    for (unsigned r = 0; r < reduction.rows; ++r) {
      reader.Next(row);
      switch (reduction.run) {
        case 1:
          AddReducedRow<1>(row, width, sums);
          break;
        case 2:
          AddReducedRow<2>(row, width, sums);
          break;
        case 4:
          AddReducedRow<4>(row, width, sums);
          break;
        case 7:
          AddReducedRow<7>(row, width, sums);
          break;
        default:
          AddReducedRow<8>(row, width, sums);
          break;
      }
    }
    for (size_t i = 0; i < result.size(); ++i) {
      result[i] = static_cast<uint8_t>(sums[i] / reduction.rows);
    }
    if (!output.WriteRow(result.data(), result.size())) return false;
  }
  return true;
}

bool IsClassicSize(int width, int height) {
  return (width == 320 && height == 200) || (width == 640 && height == 400) ||
         (width == 640 && height == 480) || (width == 560 && height == 384);
}

// The crop window's left edge in pixels and the rows skipped at the bottom.
void CropPlacement(const RunSettings& settings, int height, uint32_t& left, uint32_t& bottom) {
  const int32_t jl = settings.justifyLeft;
  const int32_t jt = settings.justifyTop;
  auto fromTop = [jt](int32_t spare, int32_t centred) -> uint32_t {
    if (jt < 0) return static_cast<uint32_t>(centred);
    return static_cast<uint32_t>(jt > spare ? 0 : spare - jt);
  };
  switch (height) {
    case 200:
      left = static_cast<uint32_t>(jl < 0 ? 20 : std::min<int32_t>(jl, 40));
      bottom = fromTop(8, 4);
      break;
    case 480:
      left = static_cast<uint32_t>(jl < 0 ? 40 : std::min<int32_t>(jl, 80));
      bottom = fromTop(96, 48);
      break;
    case 400:
      left = static_cast<uint32_t>(jl < 0 ? 40 : std::min<int32_t>(jl, 80));
      bottom = fromTop(16, 8);
      break;
    default:  // 560 x 384: the whole picture
      left = 0;
      bottom = 0;
      break;
  }
}

}  // namespace

std::unique_ptr<File> RescaleClassicSize(StageContext& context, std::unique_ptr<File> input,
                                         int mode) {
  if (mode == 0 || !input) return nullptr;
  const RunSettings& settings = context.settings;
  const LoresLayout& lores = context.state.lores;
  const int width = context.header.width;
  const int height = context.header.height;
  const uint32_t stride = RowLength24(width);

  Path path;
  int outputWidth;
  int outputRows;
  uint32_t left = 0;
  uint32_t bottom = 0;
  if (settings.outputLores) {
    path = Path::kLores;
    if (LoresReductionFor(width).rows == 0) return input;
    outputWidth = kLoresWidth;
    outputRows = lores.mixed ? 40 : 48;
    if (lores.crop) {
      left = static_cast<uint32_t>(std::max<int32_t>(lores.skipLeft, 0));
      bottom = static_cast<uint32_t>(std::max<int32_t>(lores.skipBottom, 0));
    }
  } else {
    if (!IsClassicSize(width, height)) return input;
    path = settings.justify ? Path::kCrop : Path::kScale;
    outputWidth = settings.justify ? kCroppedWidth : kScaledWidth;
    outputRows = kFullRows;
    if (settings.justify) CropPlacement(settings, height, left, bottom);
  }
  if (!CheckInputComplete(context, *input)) return nullptr;

  WorkFileWriter output(context, context.names.rescaled);
  if (!output.Create()) return input;
  if (!output.WriteHeader(static_cast<uint16_t>(outputWidth), static_cast<uint16_t>(outputRows),
                          RowLength24(outputWidth))) {
    return input;
  }

  // A 32-bit byte count from the start of the pixel data.
  const uint32_t start = bottom * stride + left * 3;
  input->Seek(uint64_t{context.header.pixelOffset} + start);
  RowReader reader{*input, stride};
  bool written = false;
  switch (path) {
    case Path::kScale:
      written = ScaleFullScreen(reader, width, height, output);
      break;
    case Path::kCrop:
      written = CropFullScreen(reader, height, settings.mergePairs, output);
      break;
    case Path::kLores:
      written = ReduceLores(reader, width, outputRows, output);
      break;
  }
  if (!written) return nullptr;
  input.reset();
  std::unique_ptr<File> result = output.ReadBack();
  // The scaled picture is 140 wide and converted at full scale.
  if (result && path == Path::kScale) context.state.halfScale = false;
  return result;
}

}  // namespace kpx
