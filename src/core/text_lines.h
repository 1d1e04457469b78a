// Text files (palettes, dither kernels, overlay text) are read as lines of
// at most 127 characters: a longer line comes back in pieces, each piece
// counting as a line of its own, exactly as a 128-byte line buffer gives them.
#pragma once

#include <cstddef>

#include "core/file_system.h"

namespace kpx {

constexpr size_t kTextLineBuffer = 128;

// Reads the next line into `buffer` (at most kTextLineBuffer - 1 characters,
// the line feed included when it fits), always ending it with a zero byte.
// Returns false at the end of the file when nothing was read. A zero byte
// inside the file ends the text of that line where it stands.
bool ReadTextLine(File& file, char (&buffer)[kTextLineBuffer]);

// Ends the text at its first line feed, carriage return or "#".
void CutAtLineEnd(char* text);

}  // namespace kpx
