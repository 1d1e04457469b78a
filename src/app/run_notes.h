// Notes on standard error about arguments that do not do what they look
// like. Standard output stays exactly as without them; --quiet turns them
// off.
#pragma once

#include <string>
#include <vector>

#include "convert/conversion.h"

namespace kpx {

// True when the name ends in an extension of a picture kpx reads (".bmp",
// ".png", ".jpg", ".jpeg", ".gif", in any case).
bool HasPictureExtension(const std::string& name);

// True when a file of that name can be opened for reading.
bool NamesExistingFile(FileSystem& files, const std::string& name);

// True when the name has a picture extension and a file of that name can
// be opened for reading.
bool NamesExistingPicture(FileSystem& files, const std::string& name);

// Every argument after the input name is an option, so "kpx a.bmp b.bmp"
// converts only a.bmp and "kpx logo.bmp hgrtitle.bmp" reads an H option.
// Notes each later argument that names an existing picture file.
void NoteArgumentsReadAsOptions(const std::vector<std::string>& args, Conversion& run);

}  // namespace kpx
