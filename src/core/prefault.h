// Asking the system to map memory that is about to be written all over.
//
// A process's fresh memory costs a page fault on the first touch of each
// page, and under a hypervisor each fault costs more than mapping the page
// itself. A block the program is about to fill most of is cheaper mapped in
// one call.
#pragma once

#include <cstddef>

namespace kpx {

// Maps the whole pages of [start, start + size) for writing when the block is
// fresh from the system (its last whole page is not mapped yet); does nothing
// when it is already in use, as memory reused within one process is, or
// where the system cannot. Only ever a hint: the contents are unchanged.
void PrefaultForWriting(void* start, size_t size);

}  // namespace kpx
