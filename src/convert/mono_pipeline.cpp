/*
 * Turns a picture into a black and white screen with an optional preview. ConvertMonochrome
 * settles the output from the size as stored, has indexed pictures expanded to 24 bits and then
 * checks that the result has the shape the row reader needs. MonoRows serves both ends of the row
 * loop: it hands out screen rows as separate channels and takes back each finished preview row.
 * Either the dithering engine or QualityRows drives it. The preview is written without row
 * numbers, so rows have to finish in screen order.
 */
#include "convert/mono_pipeline.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "convert/conversion_preview.h"
#include "convert/dither_engine.h"
#include "convert/finish_screen.h"
#include "convert/mono_quality.h"
#include "input/bmp_file.h"
#include "input/indexed_expansion.h"
#include "input/mask_file.h"
#include "input/picture_entry.h"
#include "input/stage_context.h"

namespace kpx {
namespace {

// How the picture's size as stored maps to an output.
struct MonoSize {
  bool accepted = false;
  bool hires = false;      // 280 dots
  int verticalFactor = 1;  // 2: output row i averages picture rows 2i and 2i + 1
};

// Judges the header before any expansion, because the depth tells the two 560-dot layouts apart:
// 560 x 192 passes only at 1 bit and 560 x 384 only at other depths. The 1-bit case has factor 1
// because its expansion only repeats rows, so one row of each pair is enough.
MonoSize CheckMonoSize(const BmpHeader& header) {
  const int width = header.width;
  const int height = header.height;
  const int depth = header.bitsPerPixel;
  if (width == 560 && height == 192 && depth == 1) return {true, false, 1};
  if (width == 560 && height == 384 && depth != 1) return {true, false, 2};
  if (width == 280 && height == 192) return {true, true, 1};
  return {};
}

// Reads picture row `row` (0 = top) into `buffer`; a row that cannot be read
// leaves what the buffer held.
void ReadPictureRow(File& input, const BmpHeader& header, int height, uint32_t rowLength, int row,
                    uint8_t* buffer) {
  // Rows are stored bottom up: with a height of 384, row 0 lies 383 row lengths after the pixel
  // offset and row 383 directly at it. The product is taken in 64 bits so that it cannot wrap.
  const uint64_t position =
      uint64_t{header.pixelOffset} + uint64_t(height - 1 - row) * uint64_t{rowLength};
  if (input.Seek(position)) input.Read(buffer, rowLength);
}

// Picture row `top` (or, with `bottom`, the average of the two rows,
// rounding down) split into its three channels. The rows are first averaged
// byte by byte, then split, so that every step runs over plain arrays.
struct LoadWork {
  std::array<uint8_t, kMaxRowBytes> average;
  std::array<uint8_t, kMaxRowPixels> channel[3];
};
void SplitRow(const uint8_t* top, const uint8_t* bottom, int width, LoadWork& work) {
  const uint8_t* pixel = top;
  if (bottom != nullptr) {
    uint8_t* average = work.average.data();
    // Covers the pixel bytes only, not the padding at the row's end. The sum is formed as int, so
    // 255 + 1 gives 128 instead of wrapping in a byte.
    for (int i = 0; i < 3 * width; ++i) {
      average[i] = static_cast<uint8_t>((top[i] + bottom[i]) / 2);
    }
    pixel = average;
  }
  uint8_t* red = work.channel[kRedChannel].data();
  uint8_t* green = work.channel[kGreenChannel].data();
  uint8_t* blue = work.channel[kBlueChannel].data();
  for (int x = 0; x < width; ++x) {
    // A 24-bit bitmap stores each pixel as blue, green, red.
    blue[x] = pixel[3 * x];
    green[x] = pixel[3 * x + 1];
    red[x] = pixel[3 * x + 2];
  }
}

// The engine's rows of a monochrome picture: screen row i from picture row
// i (hi-res) or the average of rows 2i and 2i + 1; each preview row is
// written once, or twice for the double hi-res screen's 384 rows.
class MonoRows final : public DitherRowSource, public DitherRowSink {
 public:
  MonoRows(Conversion& run, File& input, const BmpHeader& header, const MonoSize& size,
           ConversionPreview& preview)
      : run_(run), input_(input), header_(header), size_(size), preview_(preview) {}

  // The row returned points into `load_`, so it holds only until the next call. With factor 1 the
  // second row is not averaged in, even where it has been read.
  PictureRow ReadRow(int i) override {
    const int height = header_.height;
    const uint32_t rowLength = RowLength24(header_.width);
    if (size_.hires) {
      ReadPictureRow(input_, header_, height, rowLength, i, first_.data());
    } else {
      ReadPictureRow(input_, header_, height, rowLength, 2 * i, first_.data());
      ReadPictureRow(input_, header_, height, rowLength, 2 * i + 1, second_.data());
    }
    SplitRow(first_.data(), size_.verticalFactor == 2 ? second_.data() : nullptr, header_.width,
             load_);
    return PictureRow{load_.channel[kRedChannel].data(), load_.channel[kGreenChannel].data(),
                      load_.channel[kBlueChannel].data(), header_.width};
  }
  std::span<const uint8_t> MaskRow(int i) override { return FetchMaskRow(run_, i); }
  // Two writes for each of the 192 double hi-res rows fill the preview's 384; a hi-res preview has
  // 192 rows and takes one.
  void RowDone(int, const PreviewRow& row) override {
    preview_.WriteRow(row.data());
    if (!size_.hires) preview_.WriteRow(row.data());
  }

 private:
  Conversion& run_;
  File& input_;
  // A reference, like the file and the preview: all three must outlive this object.
  const BmpHeader& header_;
  const MonoSize size_;
  ConversionPreview& preview_;
  std::array<uint8_t, kMaxRowBytes> first_{};
  std::array<uint8_t, kMaxRowBytes> second_{};
  LoadWork load_;
};

// With --quality: the dots chosen for the luminance the monitor shows.
void QualityRows(Conversion& run, MonoRows& rows, bool hires) {
  const LongOptions& o = run.settings.longOptions;
  MonoSearch search(hires ? 2 : 1, o.qualityBest ? o.lookahead : 1);
  PreviewRow& preview = run.dither.preview;
  preview.fill(0);
  std::array<uint8_t, kMonoDots> dots{};
  for (int i = 0; i < kScreenRows; ++i) {
    const PictureRow row = rows.ReadRow(i);
    const std::span<const uint8_t> mask = rows.MaskRow(i);
    // Keeps the row within `dots`, and a hi-res row within its 280 decisions.
    const int count = std::min(row.count, hires ? kMonoDots / 2 : kMonoDots);
    search.Row(row.red, row.green, row.blue, count, mask.data(), static_cast<int>(mask.size()),
               dots.data());
    if (hires)
      PlotMono280Row(*run.screens.screen, i, dots.data(), count);
    else
      PlotMono560Row(*run.screens.screen, i, dots.data(), count);
    if (run.state.preview) PaintPreviewRow(run.palettes.preview, dots.data(), count, 1, preview);
    rows.RowDone(i, preview);
  }
}

}  // namespace

int ConvertMonochrome(Conversion& run) {
  const RunSettings& settings = run.settings;
  RunState& state = run.state;
  const RunNames& names = run.names;
  if (run.screens.screen == nullptr || run.screens.hires == nullptr) return -1;
  // Replaces the whole run state, so anything this function sets in it, such as `outputHires`, has
  // to come later.
  state = StartRunState(settings);

  std::unique_ptr<File> input = run.files.Open(names.input, OpenMode::kReadBinary);
  if (input == nullptr) {
    // Taken straight after the failed open, before the calls below can touch the files again.
    const int error = run.files.LastError();
    run.out.Print("Error Opening %s for reading!\n", names.input.c_str());
    run.err.Write(PictureOpenFailure(run.files, names.input, error));
    return -1;
  }
  BmpHeader header;
  const bool headerRead = ReadBmpHeader(*input, header);
  // The file is handed over and another handle may come back, so only the returned one is used
  // from here on. The mask with 15 keeps the background colour within the 16 palette entries.
  input = EnterPicture(
      PictureEntry{settings, run.palettes.work[settings.backgroundColour & 15], true, run.picture},
      std::move(input), header, headerRead);
  // Must come before the expansion below, which turns a 1-bit 560 x 192 picture into a 24-bit 560
  // x 384 one and so removes what the choice rests on.
  const MonoSize size = CheckMonoSize(header);
  if (!size.accepted) {
    run.picture.refusal = PictureNote::Refusal::kSize;
    input->Close();
    run.out.Print("Invalid size for Monochrome conversion!\n");
    return -1;
  }
  state.outputHires = size.hires;

  StageContext stage{run.files, run.out, settings, state, names, header};
  stage.monochromePipeline = true;
  stage.note = &run.picture;
  if (IsUncompressedBitmap(header) &&
      (header.bitsPerPixel == 8 || header.bitsPerPixel == 4 || header.bitsPerPixel == 1)) {
    input = ExpandIndexedBitmap(stage, std::move(input));
    if (input == nullptr) return -1;
  }
  // Read only now, since the expansion may have changed the header: 192 rows can have become 384.
  const int width = header.width;
  const int height = header.height;
  const int outputWidth = size.hires ? 280 : 560;
  const int wantedHeight = size.hires ? 192 : 384;
  // MonoRows takes three bytes per pixel and, for double hi-res, two picture rows per screen row.
  // This check guarantees both, whichever way the picture got here.
  if (!IsUncompressedBitmap(header) || header.bitsPerPixel != 24 || width != outputWidth ||
      height != wantedHeight) {
    run.picture.refusal = PictureNote::Refusal::kSize;
    input->Close();
    run.out.Print("%s is in the wrong format!\n", names.input.c_str());
    return -1;
  }
  // Done before the preview is created, so a picture cut short leaves no output behind.
  if (!CheckInputComplete(stage, *input)) {
    input->Close();
    return -1;
  }

  if (settings.maskFileWanted) LoadMask(run.mask, run.files, run.out, settings, state, run.matcher);

  ConversionPreview preview(run);
  // The result is not consulted: a preview that cannot be made does not stop the conversion.
  preview.Create(static_cast<uint16_t>(width), static_cast<uint16_t>(height));

  // Clears both banks; a hi-res picture plots into the first only, and the second stays 0.
  run.screens.screen->fill(0);
  MonoRows rows(run, *input, header, size, preview);
  if (settings.longOptions.quality) {
    QualityRows(run, rows, size.hires);
  } else {
    DitherContext context = MakeDitherContext(run);
    // The same object is source and sink. The height given is the screen's 192 rows, not the
    // picture's 384.
    DitherPicture(context, width, kScreenRows, rows, rows);
  }

  input->Close();
  preview.Finish();
  return FinishConversion(run, width, height);
}

}  // namespace kpx
