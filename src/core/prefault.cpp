#include "core/prefault.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kpx {

void PrefaultForWriting(void* start, size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr uintptr_t kPage = 4096;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(kPage - 1);
  if (end <= first || sysconf(_SC_PAGESIZE) != static_cast<long>(kPage)) return;
  void* last = reinterpret_cast<void*>(end - kPage);
  unsigned char mapped = 0;
  if (mincore(last, kPage, &mapped) != 0 || (mapped & 1) != 0) return;
  // Older systems refuse the advice; the pages then fault in as they are used.
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace kpx
