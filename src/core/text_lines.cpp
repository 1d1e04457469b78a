/*
 * Splits a file into zero-ended lines by reading single bytes, so nothing past the returned line
 * is consumed.
 */
#include "core/text_lines.h"

namespace kpx {

bool ReadTextLine(File& file, char (&buffer)[kTextLineBuffer]) {
  size_t length = 0;
  char c = 0;
  while (length < kTextLineBuffer - 1 && file.Read(&c, 1) == 1) {
    buffer[length++] = c;
    if (c == '\n') break;
  }
  // At most 127 here, so the zero byte fits.
  buffer[length] = '\0';
  return length > 0;
}

void CutAtLineEnd(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == '\n' || *p == '\r' || *p == '#') {
      *p = '\0';
      return;
    }
  }
}

}  // namespace kpx
