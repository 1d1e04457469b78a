// Sprite output: the picture's rectangle cut out of the top-left corner of
// the screen memory, as a file an Apple II program can draw anywhere.
//
// Double hi-res sprite or mask file ("%s.DHR" / "%s.DHM"): the bytes 'D',
// 'H', 'R' (sprite) or 'M' (mask), the bytes per row W and the rows H, then
// each row as W / 2 auxiliary-bank bytes followed by W / 2 main-bank bytes.
// With `messages` off the same bytes are also printed as a C-source image
// fragment. Hi-res sprite file ("%s.RAG", or TOP / BOT for the full-width
// strips of 160 and 192 rows): W and H, then W bytes of each hi-res row.
#pragma once

#include "apple2/screen_output.h"

namespace kpx {

// Writes the sprite of a picture of the given size (as the pipeline left
// it) when sprite output is chosen; hands over to WriteHiresSprite for
// hi-res output. Messages only when `messages` is on. 0, or -1 on failure
// (a short write leaves no file). Returns 0 at once for full-screen output.
// The mask variant turns the picture's pixels white and the background's
// black in the screen image.
int WriteSprite(ScreenOutput& output, int pictureWidth, int pictureHeight);

// Encodes the screen into the hi-res page and writes the hi-res sprite file.
// Prints its messages whatever `messages` says. 0 or -1.
int WriteHiresSprite(ScreenOutput& output, int pictureWidth, int pictureHeight);

}  // namespace kpx
