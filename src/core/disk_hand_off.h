// Where a run with --disk puts the files meant for the image when the image
// is not its own to write: a batch gathers every picture's files and fills
// its one image once, at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kpx {

// A file for a disk image: its name beside the picture, its ProDOS type and
// aux type, and its bytes.
struct DiskBoundFile {
  std::string name;
  uint8_t type = 0;
  uint16_t aux = 0;
  std::vector<uint8_t> bytes;
};

class DiskHandOff {
 public:
  virtual ~DiskHandOff() = default;
  // The run's files for the image, in the order they go on it; called once,
  // after the files beside the picture are written.
  virtual void Take(std::vector<DiskBoundFile> files) = 0;
};

}  // namespace kpx
