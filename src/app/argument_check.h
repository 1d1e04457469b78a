// What the run settles from its arguments before it reads or writes
// anything: --help, -h and --version answer wherever they stand, and a
// mistaken "--" option (unknown, a bad or missing value) ends the run with
// the line that says what is wrong, status 2.
#pragma once

#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/output_sink.h"

namespace kpx {

enum class EarlyAnswer { kNone, kHelp, kVersion };

// --help or -h anywhere after the program name asks for the help, else
// --version for the version (names in any case).
EarlyAnswer FindEarlyAnswer(const std::vector<std::string>& args);

// Prints the help or the version when FindEarlyAnswer asks for one; true
// when it did (the run then ends with status 0).
bool AnswerEarly(const std::vector<std::string>& args, OutputSink& out);

// Checks every "--" argument from `first` on (a conversion's options start
// at 2; 1 when a "--" option stands in the picture's place) and prints the
// first mistake to `err`. False when there was one.
bool CheckLongOptions(const std::vector<std::string>& args, size_t first, OutputSink& err);

// A conversion whose first argument is an option rather than a picture: the
// line telling to put the picture first (naming a later argument that names
// an existing picture, when one does), or empty when the first argument is
// no "--" option of ours.
std::string PictureFirstAdvice(const std::vector<std::string>& args, FileSystem& files);

}  // namespace kpx
