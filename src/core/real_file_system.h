// The FileSystem of the running program: the C library's buffered files,
// except that regular files opened for binary reading are read through a
// small window of the file, and that new files for a run's outputs are made
// with the system's own exclusive create and rename. It holds no state:
// several threads may use one at once.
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
  // errno, which the C library keeps for each thread: the reason of this
  // thread's last failed call, when asked right after it.
  int LastError() const override { return errno; }
  bool MakeDirectory(const std::string& name) override;
};

}  // namespace kpx
