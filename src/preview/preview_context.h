// What the screen preview writers and the text overlay work on: the finished
// screen memory of one conversion, the hi-res page the encoder made of it, the
// run's settings, state, names and palettes, and the file seam and output
// sinks everything goes through.
#pragma once

#include "apple2/screen_image.h"
#include "core/colour.h"
#include "core/file_system.h"
#include "core/output_sink.h"
#include "core/run_names.h"
#include "core/run_settings.h"
#include "core/run_state.h"

namespace kpx {

struct PreviewContext {
  FileSystem& files;
  OutputSink& out;
  OutputSink& err;  // the program's own notes
  const RunSettings& settings;
  // Not const: a failed rewrite of "%s.pmp" switches `preview` off so the
  // rest of the run goes on without it.
  RunState& state;
  const RunNames& names;
  ScreenImage& screen;
  // The hi-res encoder's page: what hi-res colour output stores, once the
  // screen writer has run. Monochrome hi-res dots are plotted in the first
  // bank of `screen` instead.
  const HiresPage& hires;
  const Palette& previewPalette;  // colours painted into "%s.pmp"
  const Palette& bitmapColours;   // colours stored in the 16-colour "%s.vmp"
};

}  // namespace kpx
