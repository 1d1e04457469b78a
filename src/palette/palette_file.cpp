/*
 * Imports up to 16 colours from a text palette. LoadPaletteFile picks a format from the first
 * line, has the counted formats checked by CheckCountedHeader, then passes the remaining lines
 * through NormaliseNumberLine and ParseColourLine, skipping those that do not parse. Its count
 * variable serves two purposes, the number declared by a rejected header and the number of colours
 * stored, and both feed the same message at the end.
 */
#include "palette/palette_file.h"

#include <cstring>

#include "core/decimal.h"
#include "core/text_lines.h"

namespace kpx {
namespace {

enum class PaletteFormat { kGeneric, kGimp, kJasc, kNeoPaint, kCw };

PaletteFormat FormatOf(const char* firstLine) {
  if (std::strcmp(firstLine, "GIMP Palette") == 0) return PaletteFormat::kGimp;
  if (std::strcmp(firstLine, "JASC-PAL") == 0) return PaletteFormat::kJasc;
  if (std::strcmp(firstLine, "NeoPaint Palette File") == 0) return PaletteFormat::kNeoPaint;
  if (std::strcmp(firstLine, "CWPAL") == 0 || std::strcmp(firstLine, "CWCLR") == 0) {
    return PaletteFormat::kCw;
  }
  return PaletteFormat::kGeneric;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A colour value as read, or -1 when outside 0-255.
int ColourValue(const char* text) {
  const int32_t value = ParseDecimal(text);
  return value >= 0 && value <= 255 ? value : -1;
}

// The headers of the formats that declare a colour count: 0 when valid;
// otherwise -1 with `count` the declared number when it was read.
int CheckCountedHeader(File& file, PaletteFormat format, int& count) {
  // NeoPaint's second line is read but not compared. A failure before the declared number is read
  // leaves the caller's 16 in `count`, so no message about too few colours follows.
  char line[kTextLineBuffer];
  if (!ReadTextLine(file, line)) return -1;
  CutAtLineEnd(line);
  NormaliseNumberLine(line);
  if (format == PaletteFormat::kJasc && std::strcmp(line, "0100") != 0) return -1;
  if (format == PaletteFormat::kCw && std::strcmp(line, "100") != 0) return -1;
  if (!ReadTextLine(file, line)) return -1;
  const int32_t declared = ParseDecimal(line);
  if (declared < 16) {
    count = declared;
    return -1;
  }
  return 0;
}

}  // namespace

void NormaliseNumberLine(char* text) {
  const char* in = text;
  while (*in == ' ') ++in;
  // The output never runs ahead of the input, and each character's next
  // one is looked at before anything is written over it.
  char* out = text;
  for (; *in != '\0'; ++in) {
    char c = *in;
    if (c == '\t' || c == ',') c = ' ';
    if (c == ' ') {
      // The test looks at the raw next character, so a comma followed by a tab leaves two spaces
      // in the output.
      if (in[1] == ' ') continue;
    } else if (!IsDigit(c)) {
      break;
    }
    *out++ = c;
  }
  while (out > text && out[-1] == ' ') --out;
  *out = '\0';
}

int ParseColourLine(const char* text, Rgb& entry, bool neoPaintScale) {
  int values[3];
  values[0] = ColourValue(text);
  if (values[0] < 0) return -1;
  int found = 1;
  for (const char* p = text; *p != '\0' && found < 3; ++p) {
    // Only a space directly before a digit starts a number, so the doubled space in "1 2  3" does
    // no harm.
    if (*p != ' ' || !IsDigit(p[1])) continue;
    values[found] = ColourValue(p + 1);
    if (values[found] < 0) return -1;
    ++found;
  }
  if (found < 3) return -1;
  const int scale = neoPaintScale ? 4 : 1;
  entry = Rgb{static_cast<uint8_t>(values[0] * scale), static_cast<uint8_t>(values[1] * scale),
              static_cast<uint8_t>(values[2] * scale)};
  return 0;
}

int LoadPaletteFile(FileSystem& fs, OutputSink& out, const std::string& name, Palette& imported) {
  std::unique_ptr<File> file = fs.Open(name, OpenMode::kReadText);
  if (file == nullptr) return -1;

  int result = -1;
  // Stays 16 unless colours are counted or a header declares fewer.
  int count = 16;
  char line[kTextLineBuffer];
  if (ReadTextLine(*file, line)) {
    CutAtLineEnd(line);
    const PaletteFormat format = FormatOf(line);
    int header = 0;
    switch (format) {
      case PaletteFormat::kGeneric:
        // The first line may already be a colour.
        if (!file->Seek(0)) {
          file->Close();
          return -1;
        }
        break;
      case PaletteFormat::kGimp:
        break;
      default:
        header = CheckCountedHeader(*file, format, count);
        break;
    }
    if (header == 0) {
      // Cleared only once the header has passed, so a rejected file leaves the caller's palette as
      // it was.
      imported = Palette{};
      count = 0;
      const bool neoPaint = format == PaletteFormat::kNeoPaint;
      while (count < 16 && ReadTextLine(*file, line)) {
        // Five characters is the length of the shortest colour line, such as "0 0 0".
        if (line[0] == '#' || std::strlen(line) < 5) continue;
        CutAtLineEnd(line);
        NormaliseNumberLine(line);
        // The slot advances only on success. ParseColourLine leaves the entry alone on failure, so
        // the next good line fills the same slot and rejected lines leave no gaps.
        if (ParseColourLine(line, imported[count], neoPaint) == 0) ++count;
      }
      result = 0;
    }
  }
  file->Close();

  if (count < 15) out.Print("%s contains only %d colors!", name.c_str(), count);
  if (result == -1) out.Print("%s is not a valid palette file!", name.c_str());
  return result;
}

}  // namespace kpx
