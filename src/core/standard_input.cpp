/*
 * Keeps reading until the buffer is full, so a short count means the input ended or a read failed.
 */
#include "core/standard_input.h"

#include <unistd.h>

#include <cerrno>

namespace kpx {

size_t StandardInput::Read(void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(0, static_cast<char*>(buffer) + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace kpx
