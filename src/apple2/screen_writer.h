// Stores a finished full-screen conversion as the files a loader copies
// straight into screen memory: the 16 KB double hi-res file (auxiliary bank,
// then main bank), the AUX/BIN pair of 8 KB each, or the 8 KB hi-res page.
// Lo-res output is handed to the lo-res writer instead.
//
// The text overlay and the screen preview are not made here: the caller
// draws the overlay before and makes the preview after (for hi-res colour
// the preview reads the page this writer encoded into `hires`).
#pragma once

#include "apple2/screen_output.h"

namespace kpx {

// 0 when everything asked for was written (or nothing is written here:
// sprite output), -1 on failure. A file that could not be written
// completely is deleted, and a failed AUX/BIN pair leaves neither file.
// Every message is printed only when `messages` is on.
int WriteScreenFile(ScreenOutput& output);

}  // namespace kpx
