// The run sequence: the program's entry.
#pragma once

#include <string>
#include <vector>

#include "convert/conversion.h"

namespace kpx {

// Runs one conversion for the arguments as given to the program (the first
// is the program name) and returns the exit status: 0 on success and for
// --help and --version (wherever they stand), 1 when run without an
// argument (the usage is shown), when memory was not available, when the
// conversion failed or when it would replace a file it reads, and 2 for a
// mistaken "--" option, refused before anything is read or written.
//
// The files of a run are put in place together at its end (the run's
// output set commits them): every file that was written whole and not taken
// back by its writer, also when the run failed later. A file that cannot be
// put in place gives "Error Writing %s!\n" as its writer's failure would: a
// preview or work file always and without changing the status, a result
// file when `messages` is on and with status 1.
int RunKpx(const std::vector<std::string>& args, Conversion& run);

}  // namespace kpx
