// The texts that tell the user how to call the program.
#pragma once

#include "core/output_sink.h"

namespace kpx {

// `kpx --help`: the usage text unchanged, then the reference of every
// option, file and exit status (app/help_text.h).
void PrintHelp(OutputSink& out);

}  // namespace kpx
