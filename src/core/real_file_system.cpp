#include "core/real_file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kpx {
namespace {

class StdioFile : public File {
 public:
  explicit StdioFile(std::FILE* file) : file_(file) {}
  ~StdioFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Nothing to move is no call at all: the buffer of an empty one may be null.
  size_t Read(void* buffer, size_t size) override {
    return file_ == nullptr || size == 0 ? 0 : std::fread(buffer, 1, size, file_);
  }
  size_t Write(const void* buffer, size_t size) override {
    return file_ == nullptr || size == 0 ? 0 : std::fwrite(buffer, 1, size, file_);
  }
  bool Seek(uint64_t offset) override {
    if (file_ == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
  }
  bool Flush() override { return file_ != nullptr && std::fflush(file_) == 0; }
  bool Close() override {
    if (file_ == nullptr) return false;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  std::FILE* file_;
};

// A picture file opened for binary reading, read into memory whole when it
// is opened. The program reads pictures by seeking to each row, from the
// last row in the file to the first, which on a buffered file costs a seek
// and a refill of the buffer for every row. Reads, seeks, flushes and closes
// as the buffered file it stands for would. (A copy rather than a mapping:
// a file cut short by someone else while it is read must not stop the
// program.)
class WholeFile : public File {
 public:
  WholeFile(std::unique_ptr<uint8_t[]> bytes, size_t size)
      : bytes_(std::move(bytes)), size_(size) {}

  size_t Read(void* buffer, size_t size) override {
    if (!open_ || size == 0 || position_ >= size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, size_ - position_));
    std::memcpy(buffer, bytes_.get() + position_, n);
    position_ += n;
    return n;
  }
  size_t Write(const void*, size_t) override { return 0; }
  bool Seek(uint64_t offset) override {
    if (!open_ || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    position_ = offset;
    return true;
  }
  bool Flush() override { return open_; }
  bool Close() override {
    if (!open_) return false;
    open_ = false;
    return true;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
  uint64_t position_ = 0;
  bool open_ = true;
};

// The largest file read whole: more than any picture or mask the program
// accepts (640 x 480 at 24 bits is 921,654 bytes).
constexpr int64_t kWholeFileLimit = 2 << 20;

// The open file's bytes, when it is a regular file of 1 to kWholeFileLimit
// bytes that reads without error; null otherwise (it is then read buffered,
// from the start).
std::unique_ptr<File> ReadWhole(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > kWholeFileLimit) {
    return nullptr;
  }
  // Not zeroed first: every byte kept is read from the file.
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(info.st_size));
  const size_t size = std::fread(bytes.get(), 1, static_cast<size_t>(info.st_size), file);
  if (std::ferror(file) != 0) {
    std::rewind(file);  // read buffered from the start instead
    return nullptr;
  }
  return std::make_unique<WholeFile>(std::move(bytes), size);
}

const char* ModeText(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadBinary:
      return "rb";
    case OpenMode::kWriteBinary:
      return "wb";
    case OpenMode::kReadWriteBinary:
      return "wb+";
    case OpenMode::kReadText:
      return "r";
  }
  return "rb";
}

}  // namespace

std::unique_ptr<File> RealFileSystem::Open(const std::string& name, OpenMode mode) {
  std::FILE* file = std::fopen(name.c_str(), ModeText(mode));
  if (file == nullptr) return nullptr;
  if (mode == OpenMode::kReadBinary) {
    if (std::unique_ptr<File> whole = ReadWhole(file)) {
      std::fclose(file);
      return whole;
    }
  }
  return std::make_unique<StdioFile>(file);
}

std::unique_ptr<File> RealFileSystem::OpenAnonymous() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  return std::make_unique<StdioFile>(file);
}

bool RealFileSystem::Remove(const std::string& name) {
  return std::remove(name.c_str()) == 0;
}

}  // namespace kpx
