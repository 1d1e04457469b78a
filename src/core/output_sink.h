// Everything the program prints goes through an OutputSink, so that tests
// can capture it character for character: the program's messages through
// the one for standard output, its own notes and refusal reasons through
// the one for standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kpx {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view text) = 0;

  // printf-style formatting; the format is one of the program's own texts.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Standard output, checked: a write, flush or close that fails is kept as
// the sink's failure.
class StdoutSink : public OutputSink {
 public:
  // Makes sure descriptors 0, 1 and 2 are open, giving each closed one
  // /dev/null, so that no file the program opens can take the place of
  // standard output. Standard output found closed fails at the first write.
  StdoutSink();
  void Write(std::string_view text) override;
  // Flushes and closes standard output; false when anything written was not
  // delivered. Nothing may be written after.
  bool Close();
  // Why the first failure happened (an errno value); 0 when none did.
  int Error() const { return error_; }

 private:
  void Fail(int error);

  bool closedAtStart_ = false;
  int error_ = 0;
};

// Standard error, for the program's own notes and refusal reasons.
class StderrSink : public OutputSink {
 public:
  void Write(std::string_view text) override;
};

// Keeps what was printed, for tests.
class CapturedOutput : public OutputSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// Prints nothing, for fuzzing and benchmarks.
class DiscardOutput : public OutputSink {
 public:
  void Write(std::string_view) override {}
};

}  // namespace kpx
