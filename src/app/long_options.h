// Reads the program's own "--" options (core/long_options.h). Each is a
// word, or a word and a value joined by "=". An unknown "--" option or a
// value it does not take is ignored, as the other options are.
#pragma once

#include <string>
#include <vector>

#include "core/long_options.h"

namespace kpx {

// True when the argument is one of the program's own options ("--" and a
// word); the rules' options never start so.
bool IsLongOption(const std::string& argument);

// Reads one "--" argument into `options`; false when it names no option of
// ours or gives a value the option does not take.
bool ParseLongOption(const std::string& argument, LongOptions& options);

// The options this reader knows, each with its "--" ("--fit", "--quiet").
std::vector<std::string> LongOptionNames();

}  // namespace kpx
