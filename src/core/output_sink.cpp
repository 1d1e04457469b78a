#include "core/output_sink.h"

#include <cstdarg>
#include <vector>

namespace kpx {

void OutputSink::Print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    va_end(again);
    Write(std::string_view(small, static_cast<size_t>(length)));
    return;
  }
  // Long file names: format again into a buffer of the right size.
  std::vector<char> large(static_cast<size_t>(length) + 1);
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  Write(std::string_view(large.data(), static_cast<size_t>(length)));
}

void StdoutSink::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void StderrSink::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace kpx
