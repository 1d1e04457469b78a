// Rendered pictures stored as PNG files, through the file seam like every
// other output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/output_sink.h"
#include "core/png_codec.h"

namespace kpx {

// Encodes the picture and writes it to `name`, whole or not at all. The
// messages go to `notes`, standard error: the pictures are the program's
// own addition, and standard output keeps the conversion's messages only.
// On success prints "%s created!\n" when `messages` is set; on failure prints
// "Error Opening %s for writing!\n" or "Error Writing %s!\n" (always) and
// leaves no file of that name. A picture that cannot be encoded is not
// written. True on success.
bool WritePngFile(FileSystem& files, OutputSink& out, const std::string& name,
                  const IndexedPicture& picture, bool messages);
bool WritePngFile(FileSystem& files, OutputSink& out, const std::string& name,
                  const RgbPicture& picture, bool messages);

}  // namespace kpx
