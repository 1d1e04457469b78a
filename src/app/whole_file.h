// Writes a file the run made whole in memory (a PNG picture, a packed
// screen, a disk image) through the run's files.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/file_system.h"
#include "core/output_sink.h"

namespace kpx {

// Writes `bytes` under `name`; on any failure removes it and prints
// "Error Opening %s for writing!\n" or "Error Writing %s!\n" to `out`
// (nothing is written for no bytes: that is a failure too). With
// `messages`, success prints "%s created!\n". True when written.
bool WriteWholeFile(FileSystem& files, OutputSink& out, const std::string& name,
                    std::span<const uint8_t> bytes, bool messages);

// The same for a file whose bytes `fill` writes into the open file (at any
// offsets, through Seek and Write); false from it is a failed write.
bool WriteFileWith(FileSystem& files, OutputSink& out, const std::string& name,
                   const std::function<bool(File&)>& fill, bool messages);

}  // namespace kpx
