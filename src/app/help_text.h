// The reference that `kpx --help` prints after the usage text: every option,
// file and exit status, grouped by purpose, one entry a line, each line at
// most 100 columns. The README and the manual page say the same.
#pragma once

#include <span>

namespace kpx {

// The reference lines, in the order printed; the last is "See man kpx".
std::span<const char* const> HelpReference();

}  // namespace kpx
