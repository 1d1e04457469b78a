// kpx --list IMAGE: the catalog of a disk image, checked whole first.
//
// Each file with its name (a folder's path before it), its type as three
// letters and in hex, its aux type (a DOS 3.3 B file's load address), its
// size in bytes and the blocks or sectors it takes, a folder with "/" after
// its name; then the blocks or sectors free. All of it goes to standard
// error, as everything the program says of its own; an image that is
// damaged, of another format than its name says, or missing gets the
// reason and status 1.
#pragma once

#include <string>
#include <vector>

#include "convert/conversion.h"
#include "disk/disk_types.h"

namespace kpx {

// args[0] is the program, args[1] "--list", args[2] the image.
int RunList(const std::vector<std::string>& args, Conversion& run);

// The catalog as --list prints it.
std::string CatalogText(const Catalog& catalog);

}  // namespace kpx
