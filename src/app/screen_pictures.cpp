/*
 * Renders the screen file that a conversion has just written, by reading it back instead of using
 * the buffers in memory. ScreenWritten works out the file's name and kind from the run,
 * ReadScreenFile loads it, and RenderScreen makes the picture that goes out as PNG. The conversion
 * must therefore have finished writing first.
 */
#include "app/screen_pictures.h"

#include <optional>

#include "app/png_file.h"
#include "app/preview_pictures.h"
#include "app/screen_file_reader.h"
#include "apple2/lores_writer.h"

namespace kpx {
namespace {

// The screen file a full-screen conversion wrote (the first of a pair) and
// its kind, as the screen and lo-res writers name them.
struct WrittenScreen {
  std::string name;
  ScreenKind kind;
};

WrittenScreen ScreenWritten(const Conversion& run) {
  const RunSettings& s = run.settings;
  const RunNames& n = run.names;
  // Lo-res is tested first, then hi-res; what remains is double hi-res.
  if (s.outputLores) {
    const bool single = run.state.lores.single;
    if (s.auxBinPair) {
      // One half is enough for a pair: ReadScreenFile finds ".DL2" from ".DL1".
      return single ? WrittenScreen{n.outputBase + ".SL2", ScreenKind::kLoresPage}
                    : WrittenScreen{n.outputBase + ".DL1", ScreenKind::kDoubleLoresPage};
    }
    return {n.outputBase + CompactLoresExtension(single, run.state.lores.mixed),
            single ? ScreenKind::kLores : ScreenKind::kDoubleLores};
  }
  if (run.state.outputHires) {
    return {n.hiresFile, s.outputMono ? ScreenKind::kHiresMono : ScreenKind::kHires};
  }
  const ScreenKind kind = s.outputMono ? ScreenKind::kDoubleHiresMono : ScreenKind::kDoubleHires;
  return {s.auxBinPair ? n.auxFile : n.screenFile, kind};
}

}  // namespace

RenderOptions RenderOptionsOf(const Conversion& run) {
  const LongOptions& o = run.settings.longOptions;
  RenderOptions options;
  options.monitor = o.monitor;
  options.tint = o.tint;
  options.palette = run.palettes.preview;
  // Zero means no scale was given and becomes 1.
  options.scale = o.scale == 0 ? 1 : o.scale;
  return options;
}

int WriteScreenPictures(Conversion& run) {
  const RunSettings& s = run.settings;
  if (!s.longOptions.png) return 0;
  int result = 0;
  if (s.outputLayout == 1) {
    const WrittenScreen written = ScreenWritten(run);
    // The kind is passed because size cannot tell it: an 8,192-byte monochrome page would be read
    // as a colour one.
    const ScreenFileResult file = ReadScreenFile(run.files, written.name, written.kind);
    std::optional<IndexedPicture> picture;
    if (file.status == ScreenFileResult::Status::kOk) {
      picture = RenderScreen(file.screen.bytes, file.screen.kind, RenderOptionsOf(run));
    }
    if (!picture) {
      run.err.Print("Error Opening %s for reading!\n", written.name.c_str());
      result = -1;
    } else if (!WritePngFile(run.files, run.err, run.names.outputBase + ".png", *picture,
                             !s.longOptions.quiet)) {
      result = -1;
    }
  }
  // Runs even when the screen picture failed, and its success does not clear an earlier -1.
  if (WritePreviewPictures(run) != 0) result = -1;
  return result;
}

}  // namespace kpx
