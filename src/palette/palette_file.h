// Palette files: the first 16 colours of a text palette, imported into the
// catalogue's "Imported" slot by options P and V.
//
// Recognised by the first line (case matters): "GIMP Palette"; "JASC-PAL"
// with "0100" and a colour count; "NeoPaint Palette File" with any second
// line and a colour count (values 0-63, stored times four); "CWPAL" or
// "CWCLR" with "100" and a colour count. Any other file is read from its
// first line as lines of three decimal numbers.
#pragma once

#include <string>

#include "core/colour.h"
#include "core/file_system.h"
#include "core/output_sink.h"

namespace kpx {

// Reads palette file `name` into `imported` (colours it does not supply are
// black). 0 when a palette was imported, however few colours it held;
// -1 when the file cannot be opened (silently), is empty, or its header is
// not valid; `imported` is then unchanged. Prints, without line breaks,
// "%s contains only %d colors!" when fewer than 15 colours were read (or
// declared), then "%s is not a valid palette file!" on -1.
int LoadPaletteFile(FileSystem& fs, OutputSink& out, const std::string& name, Palette& imported);

// Rewrites a text line in place into numbers separated by single spaces:
// leading spaces skipped, tabs and commas read as spaces, a space dropped
// when the next character as written is a space, the text ended at the
// first character that is neither a digit nor a space, trailing spaces cut.
void NormaliseNumberLine(char* text);

// Reads red from the start of a normalised line, then green and blue from
// the numbers that follow a space; each must be 0-255 and later numbers are
// ignored. With `neoPaintScale` each value is multiplied by four, keeping
// its low eight bits. 0 and `entry` filled, or -1 and `entry` unchanged.
int ParseColourLine(const char* text, Rgb& entry, bool neoPaintScale);

}  // namespace kpx
