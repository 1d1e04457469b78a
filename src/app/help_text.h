// The text `kpx --help` prints: what kpx does and reads, how to call it,
// then every option, file and exit status, grouped by purpose, one entry a
// line, each line at most 100 columns. The README and the manual page say
// the same.
#pragma once

#include <span>

namespace kpx {

// The lines, in the order printed; the last says where the manual is.
std::span<const char* const> HelpReference();

}  // namespace kpx
