// Palettes and a conversion in memory for the convert tests. The palettes
// are set up the way palette selection and the matching tables would leave
// them, with colours chosen so that every match can be worked out by hand.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion.h"
#include "core/colour.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "palette/match_tables.h"
#include "palette/palette_state.h"
#include "testing/bmp_writer.h"

namespace kpx::testing {

// Work, preview and bitmap palette and the exact-match nibbles as palette
// selection leaves them, then the matching tables and `matcher` built for
// the default settings.
inline void UsePalette(PaletteState& palettes, ColourMatcher& matcher, const Palette& colours) {
  palettes.work = colours;
  palettes.preview = colours;
  palettes.bitmapColours = colours;
  for (int i = 0; i < 16; ++i) {
    const Rgb& c = colours[i];
    palettes.exactMatch[i] =
        Rgb{static_cast<uint8_t>(c.red >> 4), static_cast<uint8_t>(c.green >> 4),
            static_cast<uint8_t>(c.blue >> 4)};
  }
  BuildMatchTables(palettes, matcher, RunSettings{});
}

// Black in entries 0-14, white in 15, as for monochrome output. A grey
// pixel v matches black below 128 and white from 128 on.
inline Palette BlackWhitePalette() {
  Palette p{};
  p[15] = Rgb{255, 255, 255};
  return p;
}

// Black except 9 (255, 0, 0), 12 (0, 0, 255) and 15 (white): the orange group
// (0, 6, 9, 15) can only give 0, 9 or 15 and the green group (0, 3, 12, 15)
// only 0, 12 or 15.
inline Palette GroupTestPalette() {
  Palette p{};
  p[9] = Rgb{255, 0, 0};
  p[12] = Rgb{0, 0, 255};
  p[15] = Rgb{255, 255, 255};
  return p;
}

// Sixteen colours with different upper nibbles, so that a pixel of entry i's
// colour is matched to i at once: entry i is (16 i, 0, 255 - 16 i). The
// average of entries a and b with a + b even is entry (a + b) / 2.
inline Palette DistinctPalette() {
  Palette p{};
  for (int i = 0; i < 16; ++i) {
    p[i] = Rgb{static_cast<uint8_t>(16 * i), 0, static_cast<uint8_t>(255 - 16 * i)};
  }
  return p;
}

// The default conversion palette as a run starts with it.
inline Palette DefaultConversionPalette() {
  return PaletteCatalogue().slots[kHiresMarkSlot];
}

// One conversion in memory with the picture stored as "pic.bmp" and the
// names a run would build from the argument "pic".
struct PipelineRun {
  MemoryFileSystem files;
  CapturedOutput out;
  std::unique_ptr<Conversion> run = std::make_unique<Conversion>(files, out);
  RunSettings& settings = run->settings;

  explicit PipelineRun(const Palette& palette = DistinctPalette()) {
    RunNames& n = run->names;
    n.baseName = "pic";
    n.outputBase = "PIC";
    n.identifierPrefix = "PIC";
    n.input = "pic.bmp";
    n.smoothed = "pic.dib";
    n.preview = "pic.pmp";
    n.rescaled = "pic.smp";
    n.expanded = "pic.rmp";
    n.screenPreview = "pic.vmp";
    n.overlayText = "pic.txt";
    n.screenFile = "PIC.2FC";
    n.auxFile = "PIC.AUX";
    n.binFile = "PIC.BIN";
    n.hiresFile = "PIC";
    n.spriteFile = "PIC.DHR";
    n.spriteMaskFile = "PIC.DHM";
    UsePalette(run->palettes, run->matcher, palette);
    run->screens.Reserve();
  }

  void Picture(const Bytes& bytes) { files.SetFile("pic.bmp", bytes); }
  // Runs a pipeline and puts the files it wrote in place, as the run
  // sequence does at the end.
  template <typename Pipeline>
  int Run(Pipeline pipeline) {
    const int result = pipeline(*run);
    run->outputs.Commit();
    return result;
  }
  const ScreenImage& Screen() const { return *run->screens.screen; }
  int Pixel(int x, int y) const { return ReadDhgrPixel(Screen(), x, y); }
};

// A picture in memory as DitherPicture's row source, and a sink that keeps
// every row's preview row. With `keepRows` it also keeps the working rows as
// each row's RowDone finds them: with single rows, what the row left before
// the rows shift. `calls` logs the engine's calls in order: ('R', 3) read
// row 3, ('M', 3) its mask fetched, ('D', 3) row 3 done.
class TestRows final : public DitherRowSource, public DitherRowSink {
 public:
  TestRows(const DitherState& state, bool keepRows = false) : state_(state), keepRows_(keepRows) {}

  std::vector<std::vector<Rgb>> pixels;     // [y][x]
  std::vector<std::vector<uint8_t>> masks;  // [y]; no entry for y: no mask
  std::vector<PreviewRow> previews;
  std::vector<DitherRows> rowsDone;
  std::vector<std::pair<char, int>> calls;

  PictureRow ReadRow(int y) override {
    calls.emplace_back('R', y);
    const std::vector<Rgb>& row = pixels.at(static_cast<size_t>(y));
    for (int c = 0; c < 3; ++c) channels_[c].assign(row.size(), 0);
    for (size_t x = 0; x < row.size(); ++x) {
      channels_[0][x] = row[x].red;
      channels_[1][x] = row[x].green;
      channels_[2][x] = row[x].blue;
    }
    return PictureRow{channels_[0].data(), channels_[1].data(), channels_[2].data(),
                      static_cast<int>(row.size())};
  }
  std::span<const uint8_t> MaskRow(int y) override {
    calls.emplace_back('M', y);
    if (static_cast<size_t>(y) >= masks.size()) return {};
    return masks[static_cast<size_t>(y)];
  }
  void RowDone(int y, const PreviewRow& preview) override {
    calls.emplace_back('D', y);
    previews.push_back(preview);
    if (keepRows_) rowsDone.push_back(state_.rows);
  }

 private:
  const DitherState& state_;
  bool keepRows_;
  std::vector<uint8_t> channels_[3];
};

}  // namespace kpx::testing
