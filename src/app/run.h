// The run sequence: the program's entry.
#pragma once

#include <string>
#include <vector>

#include "convert/conversion.h"

namespace kpx {

// Runs one conversion for the arguments as given to the program (the first
// is the program name) and returns the exit status: 0 on success and for
// --help and --version, 1 when run without an argument (the usage is shown),
// when memory was not available or when the conversion failed.
int RunKpx(const std::vector<std::string>& args, Conversion& run);

}  // namespace kpx
