// The command line: the options after the input name, read strictly from
// left to right into the run's settings, and the usage text.
//
// Options never fail: an argument that matches nothing is ignored without a
// message and an out-of-range value leaves its setting alone. A few options
// act at once while they are read: D tries a custom dither file, P and V try
// a palette file, and every H option blacks out the colours of catalogue
// palette 5 that hi-res output cannot show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion.h"
#include "core/output_sink.h"

namespace kpx {

// The banner, first line of the usage text and the --version answer.
inline constexpr const char* kBanner = "Rastrel Version 1.0";

// True when both texts have the same length and are equal letter for letter
// after upper-casing each character.
bool KeywordEquals(std::string_view a, std::string_view b);

// The colour a text names: a single letter A-P (A = 0 ... P = 15), a
// number 0-15, or a colour name such as "dblue" or "lgrey". -1 when the
// text names no colour.
int ParseColour(std::string_view text);

// Prints the usage text, one line per entry.
void PrintUsage(OutputSink& out);

// Every option word the parser knows, as the help text, the README and the
// manual page must name it: `options` holds the option letters ("A"), the
// keywords ("mono") and the words and letter codes read after a letter
// ("hgrs", "DSL", "PK", "vbmp", the tails "clean", "clip", "sum"); `names`
// the palette and colour names that follow P, V, B and O.
struct OptionVocabulary {
  std::vector<std::string> options;
  std::vector<std::string> names;
};
OptionVocabulary KnownOptionWords();

// Reads the options args[2] onward (args[0] is the program, args[1] the input
// name) into run.settings, with the immediate effects described above.
void ParseCommandLine(const std::vector<std::string>& args, Conversion& run);

}  // namespace kpx
