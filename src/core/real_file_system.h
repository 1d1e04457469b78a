// The FileSystem of the running program: the C library's buffered files,
// except that regular files opened for binary reading are read through a
// small window of the file, and that new files for a run's outputs are made
// with the system's own exclusive create and rename. It remembers why its
// last failed call failed, so one is used by one thread at a time (a worker
// of several conversions at once takes its own; it costs nothing to make).
#pragma once

#include <cerrno>

#include "core/file_system.h"

namespace kpx {

class RealFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> OpenAnonymous() override;
  bool Remove(const std::string& name) override;
  ReplaceCheck CheckReplace(const std::string& name) override;
  CreatedFile CreateExclusive(const std::string& name, std::optional<uint32_t> mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  std::optional<FileIdentity> Identify(const std::string& name) override;
  int LastError() const override { return lastError_; }

 private:
  // Keeps errno as the call that just failed left it; returns `result`.
  template <typename T>
  T Failed(T result) {
    lastError_ = errno;
    return result;
  }

  int lastError_ = 0;
};

}  // namespace kpx
