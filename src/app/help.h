// The texts that tell the user how to call the program.
#pragma once

#include "core/output_sink.h"

namespace kpx {

// `kpx --help`: what kpx does and reads, how to call it, and the reference
// of every option, file and exit status (app/help_text.h). The short usage
// text of `kpx` alone is the rules' own (app/command_line.h: PrintUsage).
void PrintHelp(OutputSink& out);

}  // namespace kpx
