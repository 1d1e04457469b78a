#include "convert/colour_pipeline.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "apple2/hires_encoder.h"
#include "apple2/screen_image.h"
#include "convert/conversion_preview.h"
#include "convert/dither_engine.h"
#include "convert/finish_screen.h"
#include "convert/quality_dither.h"
#include "convert/quality_search.h"
#include "convert/screen_descent.h"
#include "convert/screen_score.h"
#include "input/bmp_file.h"
#include "input/classic_rescale.h"
#include "input/indexed_expansion.h"
#include "input/lores_input.h"
#include "input/mask_file.h"
#include "input/picture_entry.h"
#include "input/smoothing.h"
#include "input/stage_context.h"
#include "palette/colour_match.h"

namespace kpx {
namespace {

// The descent's sweeps at most: it stops by itself after 4-6 on the
// quality instrument's pictures (bench/quality, ntsc, after the blur and
// per pixel in brackets: stopping at a gain under 1e-4 and 16 sweeps, 4.87
// (12.16), against 4.88 (12.16)).
constexpr int kDescentSweeps = 8;

// The rescaling asked of the classic-size stage.
int RescaleMode(const RunSettings& settings, int width, int height) {
  if (settings.outputLores) return 5;
  if (width == 320 && height == 200) return 1;
  if (width == 640 && height == 400) return 2;
  if (width == 640 && height == 480) return 3;
  if (width == 560 && height == 384) return 4;
  return 0;
}

bool Is24BitBitmap(const BmpHeader& header) {
  return IsUncompressedBitmap(header) && header.bitsPerPixel == 24;
}

// Converts the rows of the open 24-bit picture into the screen image; with
// dithering it is the engine's row source and sink.
class ColourRows final : DitherRowSource, DitherRowSink {
 public:
  ColourRows(Conversion& run, File& input, ConversionPreview& preview)
      : run_(run),
        settings_(run.settings),
        state_(run.state),
        input_(input),
        preview_(preview),
        screen_(*run.screens.screen),
        mode_(MatchModeOf(settings_)) {}

  void Run(const BmpHeader& header, int width, int height, int rowPixels) {
    rowLength_ = RowLength24(width);
    width_ = width;
    background_ = run_.palettes.work[settings_.backgroundColour & 15];
    position_ = int64_t{header.pixelOffset} + int64_t{height - 1} * rowLength_;
    const bool onePreviewPixel = settings_.outputLores && !state_.lores.single;
    const int copies = state_.halfScale || !onePreviewPixel ? 2 : 1;
    PreviewRow& previewRow = run_.dither.preview;

    ClearScreenImage(screen_, settings_.backgroundColour);
    row_.fill(0);
    previewRow.fill(0);
    std::optional<QualityDither> quality;
    if (settings_.longOptions.quality) quality.emplace(settings_, state_, run_.palettes);
    // Hi-res without fringes has no byte search, but its page descends.
    const bool pageDescends = quality && settings_.longOptions.qualityBest && state_.outputHires &&
                              !quality->Model().fringes && !state_.maskLoaded;
    // Rows the byte search or the descent leaves are the encoder's of the
    // cleared screen.
    if (quality && (quality->HiresBytes() != nullptr || pageDescends))
      EncodeHiresPage(screen_, *run_.screens.hires, settings_);
    if (!quality && settings_.ditherKind != 0) {
      DitherContext dither = MakeDitherContext(run_);
      DitherPicture(dither, rowPixels, height, *this, *this);
      return;
    }
    if (quality && (quality->DotSearching() || quality->HiresBytes() != nullptr || pageDescends)) {
      SearchedRows(*quality, width, height, copies, previewRow);
      return;
    }
    for (int y = 0; y < height; ++y) {
      ReadPictureRow();
      if (state_.maskLoaded) ReadMaskRow(run_.mask, state_, y);
      if (quality) {
        QualityRow(*quality, y, width, copies, previewRow);
      } else {
        MatchRow(y, copies, previewRow);
      }
      preview_.WriteRow(previewRow.data());
    }
  }

 private:
  PictureRow ReadRow(int) override {
    ReadPictureRow();
    return PictureRow{red_.data(), green_.data(), blue_.data(), TakeRow()};
  }
  std::span<const uint8_t> MaskRow(int y) override { return FetchMaskRow(run_, y); }
  void RowDone(int, const PreviewRow& preview) override { preview_.WriteRow(preview.data()); }

  // The next row from the bottom of the file into row_ (a row that cannot
  // be read leaves what row_ held).
  void ReadPictureRow() {
    if (position_ >= 0 && input_.Seek(static_cast<uint64_t>(position_))) {
      input_.Read(row_.data(), rowLength_);
    }
    position_ -= rowLength_;
  }

  // The double hi-res pixels of the row just read into red_, green_ and
  // blue_: input pixel x at full scale, pair k at half scale (its first
  // pixel, or with mergePairs the average with the second or, past the
  // end, with the background colour). Returns how many.
  int TakeRow() {
    // Through locals: a store through a byte pointer might change any member.
    const int width = width_;
    const Rgb background = background_;
    const uint8_t* pixel = row_.data();
    uint8_t* const red = red_.data();
    uint8_t* const green = green_.data();
    uint8_t* const blue = blue_.data();
    if (!state_.halfScale) {
      for (int x = 0; x < width; ++x, pixel += 3) {
        blue[x] = pixel[0];
        green[x] = pixel[1];
        red[x] = pixel[2];
      }
      return width;
    }
    const int pairs = width > 0 ? (width + 1) / 2 : 0;
    if (!settings_.mergePairs) {
      for (int k = 0; k < pairs; ++k, pixel += 6) {
        blue[k] = pixel[0];
        green[k] = pixel[1];
        red[k] = pixel[2];
      }
      return pairs;
    }
    for (int k = 0; k < pairs; ++k, pixel += 6) {
      const bool pair = 2 * k + 1 < width;
      blue[k] = static_cast<uint8_t>((pixel[0] + (pair ? pixel[3] : background.blue)) / 2);
      green[k] = static_cast<uint8_t>((pixel[1] + (pair ? pixel[4] : background.green)) / 2);
      red[k] = static_cast<uint8_t>((pixel[2] + (pair ? pixel[5] : background.red)) / 2);
    }
    return pairs;
  }

  // Without dithering: every pixel of row y from the mask or matched, the
  // row plotted at once and painted into the preview row `copies` times.
  // The pixels that TakeRow would give are matched where they lie in the
  // row read, unless pairs are merged.
  void MatchRow(int y, int copies, PreviewRow& out) {
    int count;
    if (state_.halfScale && settings_.mergePairs) {
      count = TakeRow();
      MatchPixels(y, count, red_.data(), green_.data(), blue_.data(), 1);
    } else {
      const int stride = state_.halfScale ? 6 : 3;
      count = !state_.halfScale ? width_ : width_ > 0 ? (width_ + 1) / 2 : 0;
      MatchPixels(y, count, row_.data() + 2, row_.data() + 1, row_.data(), stride);
    }
    PlotDhgrRow(screen_, y, colours_.data(), count);
    if (state_.preview) PaintPreviewRow(run_.palettes.preview, colours_.data(), count, copies, out);
  }

  // The colours of row y's pixels 0 .. count - 1 into colours_, pixel x of
  // each channel `stride` bytes after pixel x - 1.
  void MatchPixels(int y, int count, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                   ptrdiff_t stride) {
    const MaskState& mask = run_.mask;
    const int masked = std::clamp(
        state_.maskLoaded ? std::min(mask.rowLength, static_cast<int>(mask.row.size())) : 0, 0,
        count);
    // The table MatchColourAt picks depends on the row and the parity of x
    // only: both parities' tables and terms are fetched once for the row,
    // and everything the loops read is held in locals, which the stores of
    // the colours (bytes, which might alias anything) cannot be taken to
    // change.
    ColourMatcher& matcher = run_.matcher;
    const int tables[2] = {MatchTableAt(mode_, 0, y), MatchTableAt(mode_, 1, y)};
    DistanceTerms* const terms[2] = {TermsOf(matcher, tables[0]), TermsOf(matcher, tables[1])};
    uint8_t* const colours = colours_.data();
    const auto match = [&](int x) {
      const ptrdiff_t at = x * stride;
      return static_cast<uint8_t>(MatchColourWith(
          matcher, terms[x & 1], tables[x & 1], PaletteGroup::kNone, red[at], green[at], blue[at]));
    };
    const int keyColour = settings_.maskKeyColour;
    for (int x = 0; x < masked; ++x) {
      const int m = mask.row[x];
      colours[x] = m != keyColour && m >= 0 && m <= 15 ? static_cast<uint8_t>(m) : match(x);
    }
    if (tables[0] == tables[1] && terms[0] != nullptr) {
      // One table with terms for the whole row.
      DistanceTerms* const rowTerms = terms[0];
      const int table = tables[0];
      for (int x = masked; x < count; ++x) {
        const ptrdiff_t at = x * stride;
        colours[x] = static_cast<uint8_t>(MatchColourWith(
            matcher, rowTerms, table, PaletteGroup::kNone, red[at], green[at], blue[at]));
      }
    } else {
      for (int x = masked; x < count; ++x) colours[x] = match(x);
    }
  }

  // With --quality: the row's colours chosen for what the monitor shows.
  void QualityRow(QualityDither& quality, int y, int width, int copies, PreviewRow& out) {
    const int count = state_.halfScale ? (width + 1) / 2 : width;
    const MaskState& mask = run_.mask;
    const int masked =
        state_.maskLoaded ? std::min(mask.rowLength, static_cast<int>(mask.row.size())) : 0;
    quality.Row(row_.data(), width, state_.halfScale, mask.row.data(), masked,
                settings_.maskKeyColour, colours_.data(), count);
    if (const uint8_t* bytes = quality.HiresBytes()) {
      std::copy(bytes, bytes + 40, run_.screens.hires->data() + (HiresRowAddress(y) - 0x2000));
      run_.state.hiresPageMade = true;
    }
    PlotDhgrRow(screen_, y, colours_.data(), count);
    if (state_.preview) PaintPreviewRow(run_.palettes.preview, colours_.data(), count, copies, out);
  }

  // --quality=best by search: the searched screen and the one-pass screen
  // of the whole picture, and of the two the one that, as the monitor shows
  // it, comes closer to the picture after the blur (the search scores each
  // half pixel, so on a few pictures the one pass, which spreads more of
  // the error, comes closer from a distance). The one-pass hi-res page is
  // the encoder's, as without the search. A double hi-res screen without a
  // mask is searched undithered and descends before it is weighed against
  // the one pass.
  void SearchedRows(QualityDither& best, int width, int height, int copies, PreviewRow& out) {
    QualityDither onePass(settings_, state_, run_.palettes, true);
    const int count = state_.halfScale ? (width + 1) / 2 : width;
    const bool hires = best.HiresBytes() != nullptr;
    const MaskState& mask = run_.mask;
    const size_t rows = static_cast<size_t>(std::max(height, 0));
    std::vector<uint8_t> searched(rows * kQualityPixels), plain(rows * kQualityPixels);
    std::vector<uint8_t> bytes(hires ? rows * kHiresRowBytes : 0);
    std::vector<Linear> halves(rows * 2 * kQualityPixels);
    const auto at = [](std::vector<uint8_t>& v, int y, size_t stride) {
      return v.data() + static_cast<size_t>(y) * stride;
    };
    for (int y = 0; y < height; ++y) {
      ReadPictureRow();
      if (state_.maskLoaded) ReadMaskRow(run_.mask, state_, y);
      const int masked =
          state_.maskLoaded ? std::min(mask.rowLength, static_cast<int>(mask.row.size())) : 0;
      best.Row(row_.data(), width, state_.halfScale, mask.row.data(), masked,
               settings_.maskKeyColour, at(searched, y, kQualityPixels), count);
      onePass.Row(row_.data(), width, state_.halfScale, mask.row.data(), masked,
                  settings_.maskKeyColour, at(plain, y, kQualityPixels), count);
      if (hires) std::copy_n(best.HiresBytes(), kHiresRowBytes, at(bytes, y, kHiresRowBytes));
      for (int h = 0; h < 2; ++h)
        std::copy_n(best.Halves()[h].begin(), kQualityPixels,
                    halves.begin() + static_cast<std::ptrdiff_t>((2 * y + h) * kQualityPixels));
    }
    ScreenScore bestScore(best.Model()), onePassScore(onePass.Model());
    const bool descends = !state_.maskLoaded && !settings_.outputLores;
    // Double hi-res: the search chose each half pixel alone, for the
    // descent to start from.
    const bool dotsDescend = best.SearchesAlone();
    HiresPage onePassPage{};
    const auto pageRow = [&](int y) { return onePassPage.data() + (HiresRowAddress(y) - 0x2000); };
    // Hi-res without fringes has no byte search: its colours are chosen as
    // a double hi-res screen's, and the page the encoder makes of them
    // descends. Its colours are the page's from here on.
    const bool cellsPage =
        state_.outputHires && !hires && !state_.maskLoaded && count == kQualityPixels;
    if (hires || cellsPage) {
      for (int y = 0; y < height; ++y) PlotDhgrRow(screen_, y, at(plain, y, kQualityPixels), count);
      EncodeHiresPage(screen_, onePassPage, settings_);
    }
    if (cellsPage) {
      for (int y = 0; y < height; ++y) {
        HiresRowColours(pageRow(y), at(plain, y, kQualityPixels));
        std::copy_n(at(plain, y, kQualityPixels), kQualityPixels, at(searched, y, kQualityPixels));
      }
    }
    for (int y = 0; y < height; ++y) {
      const Linear* first = halves.data() + static_cast<size_t>(2 * y) * kQualityPixels;
      const Linear* second = first + kQualityPixels;
      if (hires) {
        bestScore.AddHiresRow(at(bytes, y, kHiresRowBytes), first, second, count);
        onePassScore.AddHiresRow(pageRow(y), first, second, count);
      } else {
        if (!dotsDescend) bestScore.AddRow(at(searched, y, kQualityPixels), first, second, count);
        onePassScore.AddRow(at(plain, y, kQualityPixels), first, second, count);
      }
    }
    const double onePassBlurred = onePassScore.Blurred();
    const double bestBlurred = dotsDescend ? onePassBlurred : bestScore.Blurred();
    const bool keepSearched = dotsDescend || bestBlurred <= onePassBlurred;
    std::vector<uint8_t>* kept = keepSearched ? &searched : &plain;
    // The hi-res page stored as it is: the searched one, or the descended.
    const std::vector<uint8_t>* page = keepSearched && hires ? &bytes : nullptr;
    std::vector<uint8_t> descended;
    if (descends) {
      const double blurred = std::min(bestBlurred, onePassBlurred);
      if (!state_.outputHires) {
        // The searched screen is not dithered: the descent makes it or the
        // one pass is kept.
        if (!Descend(best.Model(), false, *kept, halves, count, height, blurred)) kept = &plain;
      } else if ((hires || cellsPage) && count == kQualityPixels) {
        descended.resize(rows * kHiresRowBytes);
        for (int y = 0; y < height; ++y) {
          const uint8_t* row = keepSearched && hires ? at(bytes, y, kHiresRowBytes) : pageRow(y);
          std::copy_n(row, kHiresRowBytes, at(descended, y, kHiresRowBytes));
        }
        // Without fringes the page is kept even as it was: its colours are.
        if (Descend(best.Model(), true, descended, halves, count, height, blurred) || cellsPage) {
          for (int y = 0; y < height; ++y)
            HiresRowColours(at(descended, y, kHiresRowBytes), at(*kept, y, kQualityPixels));
          page = &descended;
        }
      }
    }
    for (int y = 0; y < height; ++y) {
      const uint8_t* colours = at(*kept, y, kQualityPixels);
      PlotDhgrRow(screen_, y, colours, count);
      if (page != nullptr) {
        std::copy_n(page->data() + static_cast<size_t>(y) * kHiresRowBytes, kHiresRowBytes,
                    run_.screens.hires->data() + (HiresRowAddress(y) - 0x2000));
        run_.state.hiresPageMade = true;
      }
      if (state_.preview) PaintPreviewRow(run_.palettes.preview, colours, count, copies, out);
      preview_.WriteRow(out.data());
    }
  }

  // The descent over the whole double hi-res screen of `rows` (rows of
  // kQualityPixels colours) or, with `hires`, hi-res page (rows of 40 bytes,
  // whole rows of 140 colour pixels); the rows are changed when it leaves
  // the picture no farther after the blur than `blurred`, the screen's
  // score. Whether they were.
  bool Descend(const QualityModel& model, bool hires, std::vector<uint8_t>& rows,
               const std::vector<Linear>& halves, int count, int height, double blurred) const {
    ScreenDescent descent(model, count, height,
                          hires ? settings_.hiresGroupBit : ScreenDescent::kDoubleHires);
    const size_t stride = hires ? kHiresRowBytes : kQualityPixels;
    const auto row = [&](int y) { return rows.data() + static_cast<size_t>(y) * stride; };
    for (int y = 0; y < height; ++y) {
      const Linear* first = halves.data() + static_cast<size_t>(2 * y) * kQualityPixels;
      if (hires)
        descent.SetHiresRow(y, row(y), first, first + kQualityPixels);
      else
        descent.SetRow(y, row(y), first, first + kQualityPixels);
    }
    descent.Run(kDescentSweeps, ScreenDescent::MachineThreads());
    if (descent.Blurred() > blurred) return false;
    for (int y = 0; y < height; ++y) {
      if (hires)
        descent.HiresRow(y, row(y));
      else
        descent.Colours(y, row(y));
    }
    return true;
  }

  Conversion& run_;
  const RunSettings& settings_;
  const RunState& state_;
  File& input_;
  ConversionPreview& preview_;
  ScreenImage& screen_;
  const MatchMode mode_;
  uint32_t rowLength_ = 0;
  int width_ = 0;
  Rgb background_{};
  int64_t position_ = 0;  // of the next row to read
  std::array<uint8_t, kMaxRowBytes> row_{};
  std::array<uint8_t, kMaxRowPixels> red_{};
  std::array<uint8_t, kMaxRowPixels> green_{};
  std::array<uint8_t, kMaxRowPixels> blue_{};
  std::array<uint8_t, kMaxRowPixels> colours_{};
};

}  // namespace

int ConvertColour(Conversion& run) {
  const RunSettings& settings = run.settings;
  RunState& state = run.state;
  const RunNames& names = run.names;
  if (run.screens.screen == nullptr || run.screens.hires == nullptr) return -1;
  state = StartRunState(settings);

  if (settings.maskFileWanted) LoadMask(run.mask, run.files, run.out, settings, state, run.matcher);

  std::unique_ptr<File> input = run.files.Open(names.input, OpenMode::kReadBinary);
  if (input == nullptr) {
    const int error = run.files.LastError();
    run.out.Print("Error Opening %s for reading!\n", names.input.c_str());
    run.err.Write(PictureOpenFailure(run.files, names.input, error));
    return -1;
  }
  BmpHeader header;
  const bool headerRead = ReadBmpHeader(*input, header);
  input = EnterPicture(
      PictureEntry{settings, run.palettes.work[settings.backgroundColour & 15], false, run.picture},
      std::move(input), header, headerRead);
  StageContext stage{run.files, run.out, settings, state, names, header};
  stage.note = &run.picture;
  const auto wrongFormat = [&] {
    run.picture.refusal = PictureNote::Refusal::kSize;
    if (input != nullptr) input->Close();
    run.out.Print("%s is in the wrong format!\n", names.input.c_str());
    return -1;
  };

  bool accepted = false;
  if (IsUncompressedBitmap(header)) {
    if (settings.outputLores) {
      if (PrepareLoresInput(header, state.lores) != 0) return wrongFormat();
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
      if (!state.halfScale && width > kFullScaleWidth) state.halfScale = true;
      const int widest = state.halfScale ? kHalfScaleWidth : kFullScaleWidth;
      previewWidth = state.halfScale ? width : 2 * width;
      rowPixels = state.halfScale ? (width + 1) / 2 : width;
      accepted = width >= 1 && width <= widest && height >= 1 && height <= kScreenRows;
    } else {
      previewWidth = width;
      state.halfScale = state.lores.single;
      rowPixels = state.lores.single ? 40 : 80;
      // Only the reduced picture is converted: when the reduction's work file
      // could not be made, the picture came back as it was and is refused.
      const int reducedRows = state.lores.mixed ? 40 : 48;
      accepted = accepted && width == 80 && height == reducedRows;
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
