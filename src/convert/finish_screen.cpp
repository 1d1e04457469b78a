/*
 * Sends a finished screen through the overlay, the screen file, the preview and the sprite writer,
 * in that order. Both contexts are built from the same two buffers and run state, so the overlay
 * has to be drawn before the file is written.
 */
#include "convert/finish_screen.h"

#include "apple2/screen_output.h"
#include "apple2/screen_writer.h"
#include "apple2/sprite_writer.h"
#include "preview/preview_context.h"
#include "preview/screen_preview.h"
#include "preview/text_overlay.h"

namespace kpx {

int FinishConversion(Conversion& run, int pictureWidth, int pictureHeight) {
  // Both buffers are dereferenced just below, so they have to exist by now.
  if (run.screens.screen == nullptr || run.screens.hires == nullptr) return -1;
  ScreenOutput output{run.files,           run.out,           run.settings, run.state, run.names,
                      *run.screens.screen, *run.screens.hires};
  PreviewContext preview{run.files,
                         run.out,
                         run.err,
                         run.settings,
                         run.state,
                         run.names,
                         *run.screens.screen,
                         *run.screens.hires,
                         run.palettes.preview,
                         run.palettes.bitmapColours};
  const bool fullScreen = run.settings.outputLayout == 1 && !run.settings.outputLores;
  // Text drawn on the screen image reaches a hi-res page only through the
  // encoder.
  if (fullScreen && DrawTextOverlay(preview) == 0) run.state.hiresPageMade = false;
  // Runs for every layout; a failure here ends the run before the preview and the sprite.
  if (WriteScreenFile(output) != 0) return -1;
  if (fullScreen && run.settings.screenPreview) WriteScreenPreview(preview);
  if (WriteSprite(output, pictureWidth, pictureHeight) != 0) return -1;
  return 0;
}

}  // namespace kpx
