// Reads the program's own "--" options (core/long_options.h). Each is a
// word, or a word and a value joined by "=". Names and word values match in
// any case ("--FIT", "--monitor=RGB"), as the letter options do. An unknown
// "--" option, a missing value, a value it does not take or a value where
// it takes none is a mistake the run refuses before it reads or writes
// anything; the reader says which and what would be right.
#pragma once

#include <string>
#include <vector>

#include "core/long_options.h"

namespace kpx {

// True when the argument is one of the program's own options ("--" and a
// word); the rules' options never start so.
bool IsLongOption(const std::string& argument);

// Reads one "--" argument into `options`. Empty when it was read; otherwise
// the line for standard error (with its line feed) that says what is wrong:
// "kpx: unknown option --fitt (did you mean --fit?)\n",
// "kpx: --fit takes crop or stretch, not wrong\n".
std::string ReadLongOption(const std::string& argument, LongOptions& options);

// As ReadLongOption; true when the argument was read.
bool ParseLongOption(const std::string& argument, LongOptions& options);

// The options this reader knows, each with its "--" ("--fit", "--quiet").
std::vector<std::string> LongOptionNames();

}  // namespace kpx
