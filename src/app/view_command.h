// kpx --view FILE [options]: a picture of an existing screen file.
//
// The file (or the pair it is half of) is read as app/screen_file_reader.h
// says, or as the kind --kind names, rendered with the monitor of
// --monitor (ntsc by default), the size of --scale and, for the rgb
// monitor, the preview palette the letter options choose as in a
// conversion, and written as PNG to the name --out gives (also as
// "--out NAME"), by default the file's name with ".png" added.
// The picture's "%s created!\n" goes to standard output; a file that
// cannot be read as a screen is refused on standard error with status 1.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "core/png_codec.h"

namespace kpx {

// args[0] is the program, args[1] "--view", args[2] the file. The exit
// status: 0 when the picture was written, else 1.
int RunView(const std::vector<std::string>& args, Conversion& run);

// The picture RunView writes, kept in memory; nullopt, with the reason on
// standard error, when the file cannot be shown.
std::optional<IndexedPicture> ViewPicture(const std::vector<std::string>& args, Conversion& run);

}  // namespace kpx
