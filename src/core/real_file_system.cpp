#include "core/real_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
    if (file_ == nullptr || size == 0) return 0;
    const size_t written = std::fwrite(buffer, 1, size, file_);
    if (written != size) Keep(errno);
    return written;
  }
  bool Seek(uint64_t offset) override {
    if (file_ == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return Check(fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0);
  }
  bool Flush() override { return file_ != nullptr && Check(std::fflush(file_) == 0); }
  bool Close() override {
    if (file_ == nullptr) return false;
    const bool ok = Check(std::fclose(file_) == 0);
    file_ = nullptr;
    return ok;
  }
  int Error() const override { return error_; }

 private:
  void Keep(int error) {
    if (error_ == 0) error_ = error;
  }
  bool Check(bool ok) {
    if (!ok) Keep(errno);
    return ok;
  }

  std::FILE* file_;
  int error_ = 0;
};

// A regular file opened for binary reading, read through a window of the
// file. The program reads pictures by seeking to each row, from the last row
// in the file to the first, which on a buffered file costs a seek and a
// refill of the buffer for every row; the window is refilled around the
// row asked for instead, reaching back when the reads go back. Small on
// purpose: every page of a fresh buffer costs a page fault, and the reads
// that refill it cost little. Reads, seeks, flushes and closes as the
// buffered file it stands for would, and a file cut short by someone else
// while it is read only reads short.
class WindowFile : public File {
 public:
  explicit WindowFile(std::FILE* file) : file_(file) {}
  ~WindowFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  size_t Read(void* buffer, size_t size) override {
    if (file_ == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size && (Holds(position_) || Refill(size - done))) {
      const size_t offset = static_cast<size_t>(position_ - start_);
      const size_t n = std::min(size - done, length_ - offset);
      std::memcpy(out + done, window_.data() + offset, n);
      done += n;
      position_ += n;
    }
    return done;
  }
  size_t Write(const void*, size_t) override { return 0; }
  bool Seek(uint64_t offset) override {
    if (file_ == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    position_ = offset;
    return true;
  }
  bool Flush() override { return file_ != nullptr; }
  bool Close() override {
    if (file_ == nullptr) return false;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  static constexpr size_t kWindowBytes = 8 << 10;

  bool Holds(uint64_t at) const { return at >= start_ && at - start_ < length_; }

  // Reads the window around position_, which `wanted` bytes from on are
  // asked for: ending with them when the reads are going back, starting at
  // position_ otherwise. False when position_ is not in it (at or past the
  // end of the file, or a read error).
  bool Refill(size_t wanted) {
    const bool goingBack = position_ < start_ && wanted < kWindowBytes;
    const uint64_t end = position_ + wanted;
    start_ = goingBack && end > kWindowBytes ? end - kWindowBytes : goingBack ? 0 : position_;
    length_ = 0;
    while (length_ < kWindowBytes) {
      const ssize_t n = pread(fileno(file_), window_.data() + length_, kWindowBytes - length_,
                              static_cast<off_t>(start_ + length_));
      if (n <= 0) break;
      length_ += static_cast<size_t>(n);
    }
    return Holds(position_);
  }

  std::FILE* file_;
  uint64_t position_ = 0;
  uint64_t start_ = 0;  // the window holds the file's bytes start_ .. start_ + length_
  size_t length_ = 0;
  std::array<uint8_t, kWindowBytes> window_;
};

// What an open file is: a regular file can be read through a window; a
// directory cannot be read at all.
mode_t TypeOf(std::FILE* file) {
  struct stat info;
  return fstat(fileno(file), &info) == 0 ? info.st_mode & S_IFMT : 0;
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
  const mode_t type = TypeOf(file);
  if (type == S_IFDIR) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  if (mode == OpenMode::kReadBinary && type == S_IFREG) return std::make_unique<WindowFile>(file);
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

ReplaceCheck RealFileSystem::CheckReplace(const std::string& name) {
  struct stat info;
  // Nothing there, or nothing that can be looked at: creating the new file
  // beside it will tell.
  if (lstat(name.c_str(), &info) != 0) return {};
  if (S_ISLNK(info.st_mode)) return {};  // replaced, never followed
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return {false, std::nullopt, EISDIR};
  }
  // With the effective ids, as opening it for writing would check them.
  if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return {false, std::nullopt, errno};
  if (S_ISREG(info.st_mode)) return {true, static_cast<uint32_t>(info.st_mode & 0777)};
  return {};
}

CreatedFile RealFileSystem::CreateExclusive(const std::string& name, std::optional<uint32_t> mode) {
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, errno == EEXIST};
  // A file system that keeps no permission bits leaves the new file its own.
  if (mode) (void)fchmod(fd, static_cast<mode_t>(*mode));
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    unlink(name.c_str());
    errno = error;
    return {};
  }
  return {std::make_unique<StdioFile>(file), false};
}

bool RealFileSystem::Rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<FileIdentity> RealFileSystem::Identify(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool RealFileSystem::MakeDirectory(const std::string& name) {
  // Each folder from the top down; one that another process made meanwhile
  // is as good as one made here.
  for (size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
    const std::string part = name.substr(0, end);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat info;
  return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kpx
