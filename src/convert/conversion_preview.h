// The conversion preview "%s.pmp": a 24-bit bitmap of the converted picture
// that a pipeline writes row by row, top row first, while it converts.
//
// Every write, the flush and the close are checked. A preview that cannot be
// made is no reason to stop the conversion: the file is closed and deleted,
// the message printed whatever `messages` says, and `state.preview` switched
// off,
// so the dithering engine stops filling preview rows and no "created" line
// follows.
#pragma once

#include <cstdint>
#include <memory>

#include "convert/conversion.h"
#include "core/file_system.h"

namespace kpx {

class ConversionPreview {
 public:
  explicit ConversionPreview(Conversion& run) : run_(run) {}

  // With `state.preview` set: creates the file ("wb+") for width x height (at most
  // 640 wide) and fills it with black rows. "Error opening %s for
  // writing!\n", "Error writing header to %s!\n" or "Error Writing %s!\n"
  // switch the preview off.
  void Create(uint16_t width, uint16_t height);
  bool Active() const { return file_ != nullptr; }
  // The preview's row length in bytes (0 when it is not active).
  uint32_t RowLength() const { return rowLength_; }
  // Writes one row (RowLength() bytes) as the next row from the top.
  void WriteRow(const uint8_t* bytes);
  // Closes the file and prints "Preview file %s created!\n" when `messages`
  // is on.
  void Finish();

 private:
  void Fail();

  Conversion& run_;
  std::unique_ptr<File> file_;
  uint32_t rowLength_ = 0;
  int64_t position_ = 0;
};

}  // namespace kpx
