#include "preview/text_overlay.h"

#include <memory>
#include <string>

#include "core/text_lines.h"
#include "preview/screen_preview.h"

namespace kpx {

namespace {

constexpr int kCharacterPitch = 4;  // a glyph and one column of space
constexpr int kTextColour = 15;     // white
constexpr int kOutlineColour = 0;   // black

void PaintPixel(ScreenImage& screen, bool hiresBits, int j, int y, int colour) {
  if (hiresBits) {
    // A double hi-res column covers two hi-res dots.
    PlotMono280(screen, 2 * j, y, colour != 0);
    PlotMono280(screen, 2 * j + 1, y, colour != 0);
  } else {
    PlotDhgrPixel(screen, j, y, colour);
  }
}

// The screen file or files the overlay ends up in, as the writer names them.
std::string ScreenFileNames(const PreviewContext& context) {
  const RunNames& names = context.names;
  if (context.state.outputHires) return names.hiresFile;
  if (context.settings.auxBinPair) return names.auxFile + " and " + names.binFile;
  return names.screenFile;
}

// "kpx.txt" is found by the current directory, not by the picture, so a
// copy left there lands on every screen: say so, once the text is drawn.
void NoteSharedText(const PreviewContext& context) {
  if (context.settings.longOptions.quiet) return;
  context.err.Print("kpx: drawing the text of %s onto %s\n", kSharedOverlayText,
                    ScreenFileNames(context).c_str());
}

}  // namespace

void DrawGlyph(ScreenImage& screen, bool hiresBits, unsigned char character, int x, int y,
               int colour) {
  if (character < 33 || character > 127) return;  // the blank glyph
  const Glyph& glyph = OverlayFont[character - 32];
  for (int r = 0; r < kGlyphHeight; ++r) {
    const int row = y + r;
    if (row < 0 || row >= kScreenRows) continue;
    for (int c = 0; c < kGlyphWidth; ++c) {
      const int column = x + c;
      if (column < 0 || column >= kDhgrColumns) continue;
      if (glyph[r * kGlyphWidth + c] != 0) PaintPixel(screen, hiresBits, column, row, colour);
    }
  }
}

void DrawText(ScreenImage& screen, bool hiresBits, const char* text, int x, int y, int colour) {
  for (const char* p = text; *p != '\0'; ++p, x += kCharacterPitch) {
    DrawGlyph(screen, hiresBits, static_cast<unsigned char>(*p), x, y, colour);
  }
}

int DrawTextOverlay(PreviewContext& context) {
  std::unique_ptr<File> file = context.files.Open(context.names.overlayText, OpenMode::kReadText);
  const bool shared = !file;
  if (shared) file = context.files.Open(kSharedOverlayText, OpenMode::kReadText);
  if (!file) return -1;

  const RunSettings& settings = context.settings;
  const bool hiresBits = settings.outputMono && context.state.outputHires;
  int textColour = kTextColour;
  if (!settings.outputMono && settings.backgroundColour != 0) {
    textColour = settings.backgroundColour;
  }

  int linesDrawn = 0;
  char line[kTextLineBuffer];
  for (int n = 0; n < kOverlayLines; ++n) {
    if (!ReadTextLine(*file, line)) break;
    CutAtLineEnd(line);
    // An empty or comment-only line still takes its place.
    if (line[0] == '\0') continue;
    line[kOverlayLineLength] = '\0';
    const int y = kGlyphHeight * n;
    for (int d = 0; d < 3; ++d) {
      for (int c = 0; c < 3; ++c) {
        if (c == 1 && d == 1) continue;
        DrawText(context.screen, hiresBits, line, c, y + d, kOutlineColour);
      }
    }
    DrawText(context.screen, hiresBits, line, 1, y + 1, textColour);
    ++linesDrawn;
  }
  file->Close();

  if (linesDrawn > 0 && shared) NoteSharedText(context);
  if (linesDrawn > 0 && context.state.preview) RewriteOverlayPreview(context);
  return 0;
}

}  // namespace kpx
