// The run sequence: the program's entry.
#pragma once

#include <string>
#include <vector>

#include "convert/conversion.h"

namespace kpx {

// Runs one conversion for the arguments as given to the program (the first
// is the program name) and returns the exit status: 0 on success, 1 when
// the usage was shown, memory was not available or the conversion failed.
int RunKpx(const std::vector<std::string>& args, Conversion& run);

}  // namespace kpx
