// No run replaces a file it reads. Before the pipeline starts, every file
// the run reads (the picture, the mask, the palette and dither files the
// options read, the overlay texts) is protected in the run's output set,
// and every name the run's settings say it will write is checked against
// them; the output set refuses any other name that reaches one later. The
// same file is what a name reaches, following links, by device and inode,
// so a hard link, a link or a name that differs only in case on a folder
// that ignores case is caught as the very name is.
#pragma once

#include <string>
#include <vector>

#include "convert/conversion.h"

namespace kpx {

// The names the run will write as far as its settled settings tell: the
// screen files of its output kind (every name that kind may take), the
// previews, the work files kept with "debug", the --png pictures, OUT.PAK
// and the disk image. (The "#" names of --type-suffix are checked as they
// are opened.)
std::vector<std::string> PlannedOutputs(const RunSettings& settings, const RunNames& names);

// The files the run reads, by the names it reads them under.
std::vector<std::string> RunInputs(const RunSettings& settings, const RunNames& names);

// Protects the run's inputs and checks its planned outputs against them.
// False, with the line on standard error, when one would replace an input.
bool GuardInputs(Conversion& run);

// The line for standard error (with its line feed) saying that `output`
// would replace `input`, a file the run reads, and what to do.
std::string InputClashLine(const std::string& output, const std::string& input);

}  // namespace kpx
