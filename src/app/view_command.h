// kpx --view FILE [options]: a picture of an existing screen file.
//
// The file (or the pair it is half of, or a sprite) is read as
// app/screen_file_reader.h says, or as the kind --kind names, rendered with
// the monitor of --monitor (ntsc by default), the size of --scale and, for
// the rgb monitor, the preview palette the letter options choose as in a
// conversion, and written as PNG to the name --out gives (also as
// "--out NAME"), by default the file's name with ".png" added.
// The picture's "%s created!\n" goes to standard error, as everything the
// view says; a file that cannot be read as a screen is refused with status
// 1, a "--" option the view does not take, or a bad value of one, with
// status 2 before the file is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "core/png_codec.h"

namespace kpx {

// args[0] is the program, args[1] "--view", args[2] the file. The exit
// status: 0 when the picture was written, 2 for a bad option, else 1.
int RunView(const std::vector<std::string>& args, Conversion& run);

// The picture RunView writes, kept in memory; nullopt, with the reason on
// standard error, when the file cannot be shown. `status` (when given) is
// then 2 for a bad option, else 1.
std::optional<IndexedPicture> ViewPicture(const std::vector<std::string>& args, Conversion& run,
                                          int* status = nullptr);

}  // namespace kpx
