/*
 * Turns catalogue slots into the working colours of a run and computes the contents of two slots,
 * the averaged one and the monochrome one. Selection copies slots before changing them, so it can
 * run again with other numbers and start afresh. Averaging calls selection once per palette and
 * sums the working copy, so a computed slot reaches the selection results only when it is selected
 * afterwards.
 */
#include "palette/palette_selection.h"

#include <cstdint>

namespace kpx {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kNearBlack{1, 4, 8};
constexpr Rgb kNearWhite{248, 250, 244};

// Out-of-range palette numbers fall back to the default palette.
int ValidSlot(int number) {
  return number >= 0 && number < kPaletteSlots ? number : 5;
}

}  // namespace

void SelectPalettes(PaletteState& p, int conversion, int preview, bool quiet, const RunSettings& s,
                    OutputSink& out) {
  conversion = ValidSlot(conversion);
  preview = ValidSlot(preview);
  p.conversionNumber = conversion;
  p.previewNumber = preview;
  p.work = p.catalogue.slots[conversion];
  p.preview = p.catalogue.slots[preview];

  // Hi-res shows only the colours the H options left standing in slot 5,
  // whichever palettes were chosen.
  if (s.outputHires) {
    const Palette& marks = p.catalogue.slots[kHiresMarkSlot];
    for (int i = 0; i < 16; ++i) {
      if (marks[i] == kBlack) {
        p.work[i] = kBlack;
        p.preview[i] = kBlack;
      }
    }
  }

  for (int i = 0; i < 16; ++i) {
    const Rgb& c = p.work[i];
    // Each channel drops to 0-15: FF6600 is kept as 15, 6, 0.
    p.exactMatch[i] = Rgb{static_cast<uint8_t>(c.red >> 4), static_cast<uint8_t>(c.green >> 4),
                          static_cast<uint8_t>(c.blue >> 4)};
    p.bitmapColours[i] = c;
  }

  // Only the colours matched against move; the exact-match stage and the
  // bitmap colour table keep true black and white.
  if (s.paletteBlackWhite && !s.outputMono) {
    p.work[0] = kNearBlack;
    p.work[15] = kNearWhite;
  }

  // Every result is stored by now; a quiet call skips only the text.
  if (quiet || !s.messages) return;
  if (s.outputMono) {
    out.Print("Black and White Monochrome Palette\n");
  } else {
    out.Print("Palette %d: %s Colors\nPreview Palette %d: %s Colors\n", conversion,
              PaletteName(conversion), preview, PaletteName(preview));
  }
}

void BuildPseudoPalette(PaletteState& p, int base, const RunSettings& s, OutputSink& out) {
  // Slot 15 is the destination, so it cannot be the base as well.
  if (base < 0 || base >= kPaletteSlots || base == kPseudoSlot) return;

  // Wide sums, since two byte channels can already exceed 255.
  std::array<std::array<uint32_t, 3>, 16> sums{};
  auto add = [&](int number) {
    SelectPalettes(p, number, number, true, s, out);
    for (int i = 0; i < 16; ++i) {
      sums[i][0] += p.work[i].red;
      sums[i][1] += p.work[i].green;
      sums[i][2] += p.work[i].blue;
    }
  };
  add(base);
  for (int number : s.pseudoPalettes) add(number);

  // The base adds one, so the divisor is at least 1 even with an empty list; 153 + 191 + 128 over
  // three palettes gives 472 / 3 = 157.
  const uint32_t count = static_cast<uint32_t>(s.pseudoPalettes.size()) + 1;
  Palette& pseudo = p.catalogue.slots[kPseudoSlot];
  for (int i = 0; i < 16; ++i) {
    // Stored only after the last sum, because selection reads the same catalogue.
    pseudo[i] =
        Rgb{static_cast<uint8_t>(sums[i][0] / count), static_cast<uint8_t>(sums[i][1] / count),
            static_cast<uint8_t>(sums[i][2] / count)};
  }

  if (s.messages) {
    out.Print("Pseudo Palette: %d (%s)", base, PaletteName(base));
    for (int number : s.pseudoPalettes) out.Print(" + %d (%s)", number, PaletteName(number));
    out.Print("\n");
  } else if (s.outputLayout != 2) {
    for (const Rgb& c : pseudo) out.Print("%d,%d,%d\n", c.red, c.green, c.blue);
  }
}

void MakeMonochromePalette(PaletteCatalogue& catalogue) {
  Palette& mono = catalogue.slots[kMonochromeSlot];
  for (int i = 0; i < 15; ++i) mono[i] = kBlack;
  mono[15] = kWhite;
}

}  // namespace kpx
