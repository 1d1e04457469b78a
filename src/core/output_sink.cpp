/*
 * Formats printed text and delivers it to standard output or standard error, keeping the first
 * failure of standard output for the caller to learn at Close. Print builds the text and hands it
 * to the virtual Write of the sink.
 */
#include "core/output_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

namespace kpx {

void OutputSink::Print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`, so a second pass needs its own copy.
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

StdoutSink::StdoutSink() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one that is missing.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) close(opened);
    if (fd == 1) closedAtStart_ = true;
  }
}

void StdoutSink::Fail(int error) {
  // A zero errno becomes EIO, since 0 means no failure.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

void StdoutSink::Write(std::string_view text) {
  // Descriptor 1 now leads to /dev/null, where writes would succeed, so the failure must be raised
  // here.
  if (closedAtStart_) {
    Fail(EBADF);
    return;
  }
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Fail(errno);
}

bool StdoutSink::Close() {
  // Buffered text may fail only now, after its Write succeeded.
  if (std::fflush(stdout) != 0) Fail(errno);
  if (std::fclose(stdout) != 0) Fail(errno);
  return error_ == 0;
}

void StderrSink::Write(std::string_view text) {
  // What standard output holds so far comes first.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace kpx
