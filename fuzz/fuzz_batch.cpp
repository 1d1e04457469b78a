// Fuzzes a batch: the data are the batch's arguments, one a line (at most
// 12), then after an empty line the list of names it reads from standard
// input (--files-from=-), over a few pictures in memory. One worker, since
// the memory file system serves one thread at a time; the progress line is
// drawn as on a terminal.
#include <string_view>

#include "app/batch.h"
#include "fuzz/fuzz_common.h"

namespace {

constexpr size_t kMostArguments = 12;

// Standard input: the rest of the data.
class TextInput : public kpx::File {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  size_t Read(void* buffer, size_t size) override {
    const size_t n = std::min(size, text_.size());
    std::copy_n(text_.data(), n, static_cast<char*>(buffer));
    text_.remove_prefix(n);
    return n;
  }
  size_t Write(const void*, size_t) override { return 0; }
  bool Seek(uint64_t) override { return false; }
  bool Flush() override { return true; }
  bool Close() override { return true; }

 private:
  std::string_view text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = {"kpx", "--batch"};
  while (!text.empty() && args.size() < kMostArguments + 2) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) break;
    if (!line.starts_with("--jobs")) args.emplace_back(line);
  }
  args.emplace_back("--jobs=1");
  args.emplace_back("--files-from=-");
  kpx::MemoryFileSystem files;
  files.SetFile("a.bmp", kpx::fuzz::ValidPicture(40, 48));
  files.SetFile("b.bmp", kpx::fuzz::ValidPicture(140, 192));
  files.SetFile("list", std::string("a.bmp\nb.bmp\n"));
  TextInput input(text);
  kpx::DiscardOutput out;
  kpx::DiscardOutput err;
  kpx::BatchEnvironment env{files, out, err, input, true, 1};
  kpx::RunBatch(args, env);
  return 0;
}
