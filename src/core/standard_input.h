// Standard input as a File, for a list of names read from "-".
#pragma once

#include "core/file_system.h"

namespace kpx {

// Reads descriptor 0 as it comes; it cannot seek or be written.
class StandardInput : public File {
 public:
  size_t Read(void* buffer, size_t size) override;
  size_t Write(const void*, size_t) override { return 0; }
  bool Seek(uint64_t) override { return false; }
  bool Flush() override { return true; }
  bool Close() override { return true; }
};

}  // namespace kpx
