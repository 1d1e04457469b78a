// The last step of both pipelines: the finished screen memory goes to the
// writers. The pipeline has closed its own files before.
#pragma once

#include "convert/conversion.h"

namespace kpx {

// Full-screen output without lo-res: the text overlay is drawn, the screen
// file written and, when that worked and "vbmp" was given, the screen
// preview made (its failure does not count). Lo-res output goes to the
// screen file writer alone, which hands it to the lo-res writer. Then the
// sprite writer runs with the picture's size (it writes nothing for
// full-screen output). 0, or -1 when a writer failed.
int FinishConversion(Conversion& run, int pictureWidth, int pictureHeight);

}  // namespace kpx
