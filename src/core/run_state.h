// What the stages of one conversion decide as it runs, beside the options
// (core/run_settings.h), which they only read. A pipeline starts it from the
// options; then each field is changed only by the stage named beside it.
#pragma once

#include <cstdint>

#include "core/run_settings.h"

namespace kpx {

// Which part of a lo-res picture is converted, as the lo-res size table
// settles it (input/lores_input.h).
struct LoresLayout {
  bool single = false;      // 40 columns instead of 80 (L, or a 40-wide picture)
  bool mixed = false;       // the mixed screen (TOP, or a 40-row size)
  bool crop = false;        // the rescaling cuts a window out
  int32_t skipLeft = -1;    // pixels skipped at the left
  int32_t skipBottom = -1;  // rows skipped at the bottom
};

struct RunState {
  // Half scale: S, then the colour pipeline (pictures wider than full scale,
  // lo-res by its width) and the classic-size rescaling (off once scaled
  // down to 140 wide).
  bool halfScale = false;
  // Hi-res output: H..., or the monochrome pipeline by the picture's width.
  bool outputHires = false;
  // Set by the mask loader when the mask of option O loaded.
  bool maskLoaded = false;
  // The hi-res page was made byte by byte by the conversion (H
  // --quality=best), not to be encoded from the screen image.
  bool hiresPageMade = false;
  // "%s.pmp" still wanted: V, switched off by the preview writers when a
  // write fails.
  bool preview = false;
  // Serpentine dithering in force: DX..., never with "hgr2" on hi-res.
  bool serpentine = false;
  // The lo-res layout: the options, then the lo-res size table.
  LoresLayout lores;
};

// The run state at the start of a conversion, from the settled options.
inline RunState StartRunState(const RunSettings& settings) {
  RunState state;
  state.halfScale = settings.halfScale;
  state.outputHires = settings.outputHires;
  state.preview = settings.preview;
  state.serpentine = settings.serpentine && !(settings.hiresAltNearest && settings.outputHires);
  state.lores = LoresLayout{settings.loresSingle, settings.loresMixed, settings.justify,
                            settings.justifyLeft, settings.justifyTop};
  return state;
}

}  // namespace kpx
