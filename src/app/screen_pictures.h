// The program's rendered pictures of its own screen files (--png on a
// conversion) and what a picture is rendered with.
#pragma once

#include <string>

#include "convert/conversion.h"
#include "render/screen_render.h"

namespace kpx {

// The monitor, tint and scale of the run's "--" options, and the run's
// preview palette for the rgb monitor (the palettes must be selected).
RenderOptions RenderOptionsOf(const Conversion& run);

// After a successful conversion with --png: renders the screen file or
// files just written into "%s.png" named from the output base (a sprite
// has no such picture), then writes the previews again as PNG
// (app/preview_pictures.h). Prints what each writer prints; 0, or -1 when
// a picture could not be written.
int WriteScreenPictures(Conversion& run);

}  // namespace kpx
