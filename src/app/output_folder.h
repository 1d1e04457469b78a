// The folder of --out-dir, where every file of a run is written.
#pragma once

#include "convert/conversion.h"

namespace kpx {

// Makes the folder of --out-dir, with every folder above it that is
// missing, before the run writes anything; without --out-dir there is
// nothing to do. False, with a note on standard error, when it cannot be
// made: the run then converts nothing.
bool MakeOutputFolder(Conversion& run);

}  // namespace kpx
