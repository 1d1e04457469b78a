// The FileSystem of the running program: the C library's buffered files,
// except that regular files opened for binary reading are read through a
// small window of the file.
#pragma once

#include "core/file_system.h"

namespace kpx {

class RealFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> OpenAnonymous() override;
  bool Remove(const std::string& name) override;
};

}  // namespace kpx
