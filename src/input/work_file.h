// The work files of the preprocessing stages ("%s.rmp", "%s.smp", "%s.dib").
//
// Without "debug" (`keepWorkFiles`) a work file is anonymous: nothing that
// bears its name is created or deleted, so a user's file of that name is
// never touched. With "debug" it is written under its name and kept. Every
// write, the flush and the close are checked; a failure deletes the named
// file and stops the conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "input/stage_context.h"

namespace kpx {

class WorkFileWriter {
 public:
  WorkFileWriter(StageContext& context, const std::string& name) : context_(context), name_(name) {}

  // Creates the file; prints "Error Opening %s for writing!\n" and returns
  // false when it cannot be had.
  bool Create();
  // Writes the 24-bit header. When the writer does not report
  // `expectedRowLength` the file is closed and deleted, "Error writing
  // header to %s!\n" is printed and false returned.
  bool WriteHeader(uint16_t width, uint16_t height, uint32_t expectedRowLength);
  // Writes one row; on a short write the file is closed and deleted,
  // "Error Writing %s!\n" is printed and false returned (later calls do
  // nothing and return false).
  bool WriteRow(const uint8_t* bytes, size_t size);
  // Finishes the file and opens it for reading, positioned after its 54
  // header bytes, with the header re-read into the context. Null after
  // "Error Writing %s!\n" (the file could not be finished) or "Error Opening
  // %s for reading!\n" (it could not be read back).
  std::unique_ptr<File> ReadBack();

 private:
  void Discard();

  StageContext& context_;
  std::string name_;
  std::unique_ptr<File> file_;
  bool named_ = false;
};

}  // namespace kpx
