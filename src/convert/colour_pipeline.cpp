#include "convert/colour_pipeline.h"

#include <array>
#include <memory>

#include "apple2/screen_image.h"
#include "convert/conversion_preview.h"
#include "convert/finish_screen.h"
#include "input/bmp_file.h"
#include "input/classic_rescale.h"
#include "input/indexed_expansion.h"
#include "input/lores_input.h"
#include "input/mask_file.h"
#include "input/smoothing.h"
#include "input/stage_context.h"
#include "palette/colour_match.h"

namespace kpx {
namespace {

// The rescaling asked of the classic-size stage.
int RescaleMode(const RunSettings& settings, int width, int height) {
  if (settings.outputLores) return 5;
  if (width == 320 && height == 200) return 1;
  if (width == 640 && height == 400) return 2;
  if (width == 640 && height == 480) return 3;
  if (width == 560 && height == 384) return 4;
  return 0;
}

// The working-row entries colour rows use (at most 280 pixels).
constexpr int kColourDitherEntries = 320;

bool Is24BitBitmap(const BmpHeader& header) {
  return IsUncompressedBitmap(header) && header.bitsPerPixel == 24;
}

// Converts the rows of the open 24-bit picture into the screen image.
class ColourRows {
 public:
  ColourRows(Conversion& run, File& input, ConversionPreview& preview)
      : run_(run),
        settings_(run.settings),
        input_(input),
        preview_(preview),
        screen_(*run.screens.screen),
        mode_(MatchModeOf(settings_)) {}

  void Run(const BmpHeader& header, int width, int height, int rowPixels) {
    const uint32_t rowLength = RowLength24(width);
    const bool dithering = settings_.ditherKind != 0;
    const bool onePreviewPixel = settings_.outputLores && !settings_.loresSingle;
    const Rgb& background = run_.palettes.work[settings_.backgroundColour & 15];
    DitherContext dither = MakeDitherContext(run_);
    DitherRows& rows = run_.dither.rows;
    PreviewRow& previewRow = run_.dither.preview;
    int64_t position = int64_t{header.pixelOffset} + int64_t{height - 1} * rowLength;

    ClearScreenImage(screen_, settings_.backgroundColour);
    row_.fill(0);
    previewRow.fill(0);
    if (dithering) rows.Clear();

    for (int y = 0; y < height; ++y) {
      if (position >= 0 && input_.Seek(static_cast<uint64_t>(position))) {
        input_.Read(row_.data(), rowLength);
      }
      if (settings_.maskFileWanted) ReadMaskRow(run_.mask, settings_, y);
      out_ = previewRow.data();
      const uint8_t* pixel = row_.data();
      if (!settings_.halfScale) {
        for (int x = 0; x < width; ++x, pixel += 3) {
          Take(x, y, pixel[2], pixel[1], pixel[0], dithering, onePreviewPixel ? 1 : 2);
        }
      } else {
        for (int k = 0; 2 * k < width; ++k, pixel += 3) {
          int blue = pixel[0];
          int green = pixel[1];
          int red = pixel[2];
          if (2 * k + 1 < width) {
            pixel += 3;
            if (settings_.mergePairs) {
              blue = (blue + pixel[0]) / 2;
              green = (green + pixel[1]) / 2;
              red = (red + pixel[2]) / 2;
            }
          } else if (settings_.mergePairs) {
            blue = (blue + background.blue) / 2;
            green = (green + background.green) / 2;
            red = (red + background.red) / 2;
          }
          Take(k, y, static_cast<uint8_t>(red), static_cast<uint8_t>(green),
               static_cast<uint8_t>(blue), dithering, 2);
        }
      }
      if (dithering) {
        DitherRow(dither, y, rowPixels);
        rows.Shift(kColourDitherEntries);
      }
      preview_.WriteRow(previewRow.data());
      position -= rowLength;
    }
  }

 private:
  // One double hi-res pixel x of row y: loaded for the engine, or matched,
  // plotted and painted into the preview row `copies` times.
  void Take(int x, int y, uint8_t red, uint8_t green, uint8_t blue, bool dithering, int copies) {
    if (dithering) {
      DitherRows& rows = run_.dither.rows;
      ClampAdd(true, rows.At(kRedChannel, kCurrentRow)[x], red);
      ClampAdd(true, rows.At(kGreenChannel, kCurrentRow)[x], green);
      ClampAdd(true, rows.At(kBlueChannel, kCurrentRow)[x], blue);
      return;
    }
    int colour = -1;
    if (settings_.maskFileWanted && x < run_.mask.rowLength &&
        x < static_cast<int>(run_.mask.row.size())) {
      const int masked = run_.mask.row[x];
      if (masked != settings_.maskKeyColour && masked >= 0 && masked <= 15) colour = masked;
    }
    if (colour < 0) {
      colour = MatchColourAt(run_.palettes, mode_, PaletteGroup::kNone, red, green, blue, x, y);
    }
    PlotDhgrPixel(screen_, x, y, colour);
    if (settings_.preview) {
      const Rgb& shown = run_.palettes.preview[colour & 15];
      for (int copy = 0; copy < copies; ++copy) {
        *out_++ = shown.blue;
        *out_++ = shown.green;
        *out_++ = shown.red;
      }
    }
  }

  Conversion& run_;
  RunSettings& settings_;
  File& input_;
  ConversionPreview& preview_;
  ScreenImage& screen_;
  const MatchMode mode_;
  std::array<uint8_t, kMaxRowBytes> row_{};
  uint8_t* out_ = nullptr;
};

}  // namespace

int ConvertColour(Conversion& run) {
  RunSettings& settings = run.settings;
  const RunNames& names = run.names;
  if (run.screens.screen == nullptr || run.screens.hires == nullptr) return -1;

  if (settings.maskFileWanted) LoadMask(run.mask, run.files, run.out, settings, run.palettes);

  std::unique_ptr<File> input = run.files.Open(names.input, OpenMode::kReadBinary);
  if (input == nullptr) {
    run.out.Print("Error Opening %s for reading!\n", names.input.c_str());
    return -1;
  }
  BmpHeader header;
  ReadBmpHeader(*input, header);
  StageContext stage{run.files, run.out, settings, names, header};
  const auto wrongFormat = [&] {
    if (input != nullptr) input->Close();
    run.out.Print("%s is in the wrong format!\n", names.input.c_str());
    return -1;
  };

  bool accepted = false;
  if (IsUncompressedBitmap(header)) {
    if (settings.outputLores) {
      if (PrepareLoresInput(settings, header) != 0) return wrongFormat();
      accepted = true;
    }
    if (header.bitsPerPixel == 8 || header.bitsPerPixel == 4) {
      input = ExpandIndexedBitmap(stage, std::move(input));
      if (input == nullptr) return -1;
    }
  }

  int width = 0;
  int height = 0;
  int mode = 0;
  int rowPixels = 0;  // double hi-res pixels per row
  int previewWidth = 0;
  if (Is24BitBitmap(header)) {
    width = header.width;
    height = header.height;
    mode = RescaleMode(settings, width, height);
    if (mode != 0) {
      if (!CheckInputComplete(stage, *input)) {
        input->Close();
        return -1;
      }
      input = RescaleClassicSize(stage, std::move(input), mode);
      if (input == nullptr) return -1;
      width = header.width;
      height = header.height;
    }
    if (!settings.outputLores) {
      if (!settings.halfScale && width > kFullScaleWidth) settings.halfScale = true;
      const int widest = settings.halfScale ? kHalfScaleWidth : kFullScaleWidth;
      previewWidth = settings.halfScale ? width : 2 * width;
      rowPixels = settings.halfScale ? (width + 1) / 2 : width;
      accepted = width >= 1 && width <= widest && height >= 1 && height <= kScreenRows;
    } else {
      previewWidth = width;
      settings.halfScale = settings.loresSingle;
      rowPixels = settings.loresSingle ? 40 : 80;
      // The rows must fit the row buffers, whatever the stages handed back.
      accepted = accepted && width >= 1 && width <= kMaxRowPixels && height >= 1;
    }
    // The rescaling may have handed back a picture that is not 24-bit.
    if (!Is24BitBitmap(header)) accepted = false;
  } else {
    // Lo-res output of a picture that is not 24-bit after expansion is
    // refused as well.
    accepted = false;
  }
  if (!accepted) return wrongFormat();

  if (!CheckInputComplete(stage, *input)) {
    input->Close();
    return -1;
  }
  const uint32_t rowLength = RowLength24(width);
  if (settings.smoothing != 0) {
    input = SmoothPicture(stage, std::move(input), rowLength);
    if (input == nullptr) return -1;
  }

  ConversionPreview preview(run);
  preview.Create(static_cast<uint16_t>(previewWidth), static_cast<uint16_t>(height));

  ColourRows rows(run, *input, preview);
  rows.Run(header, width, height, rowPixels);

  input->Close();
  preview.Finish();
  return FinishConversion(run, width, height);
}

}  // namespace kpx
