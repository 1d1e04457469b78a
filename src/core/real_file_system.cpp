#include "core/real_file_system.h"

#include <cstdio>

namespace kpx {
namespace {

class StdioFile : public File {
 public:
  explicit StdioFile(std::FILE* file) : file_(file) {}
  ~StdioFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  size_t Read(void* buffer, size_t size) override {
    return file_ == nullptr ? 0 : std::fread(buffer, 1, size, file_);
  }
  size_t Write(const void* buffer, size_t size) override {
    return file_ == nullptr ? 0 : std::fwrite(buffer, 1, size, file_);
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
  return std::make_unique<StdioFile>(file);
}

std::unique_ptr<File> RealFileSystem::OpenAnonymous() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  return std::make_unique<StdioFile>(file);
}

bool RealFileSystem::Remove(const std::string& name) { return std::remove(name.c_str()) == 0; }

}  // namespace kpx
