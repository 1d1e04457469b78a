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

// Standard output.
class StdoutSink : public OutputSink {
 public:
  void Write(std::string_view text) override;
};

// Standard error.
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
