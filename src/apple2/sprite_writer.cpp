/*
 * Cuts the picture's rectangle out of the screen memory and writes it to a sprite file, row by row
 * behind a short header. WriteSprite handles the double hi-res sprite and mask and passes hi-res
 * output on to WriteHiresSprite, which takes its rows from the encoded hi-res page. In both,
 * `written` ends the row loop at the first failed write, and DropShortFile then removes the file.
 * The mask overwrites the screen image itself, so it has to be made before the rows are read.
 */
#include "apple2/sprite_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "apple2/hires_encoder.h"

namespace kpx {

namespace {

constexpr int kMaxDhgrRowBytes = 80;
constexpr int kMaxHiresRowBytes = 40;

// A negative height gives 0 rows, so the file holds its header alone; the upper limit keeps the
// row loops on the screen.
int SpriteRows(int pictureHeight) {
  return std::clamp(pictureHeight, 0, kScreenRows);
}

// Prints the C-source image fragment's values, 16 per line, continuing the
// running count over the whole sprite.
class FragmentPrinter {
 public:
  explicit FragmentPrinter(OutputSink& out) : out_(out) {}

  void PrintRow(const uint8_t* values, int count) {
    // At most 80 values, each of three digits after "," and "\n".
    char text[kMaxDhgrRowBytes * 5 + 1];
    int length = 0;
    // The separator goes before a value, so the list ends without a comma and lines are
    // independent of rows: with 4-byte rows the first break comes before the fifth row (counter_
    // 16).
    for (int i = 0; i < count; ++i, ++counter_) {
      if (counter_ > 0) {
        text[length++] = ',';
        if (counter_ % 16 == 0) text[length++] = '\n';
      }
      length += std::snprintf(text + length, sizeof text - length, "%3d", values[i]);
    }
    out_.Write(std::string_view(text, length));
  }

 private:
  OutputSink& out_;
  long counter_ = 0;
};

// Mask pass: every pixel of the sprite's rectangle (filler columns included)
// becomes white, or black where it holds the background colour.
void MakeMask(ScreenImage& screen, int pixels, int rows, int backgroundColour) {
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < pixels; ++x) {
      PlotDhgrPixel(screen, x, y, ReadDhgrPixel(screen, x, y) == backgroundColour ? 0 : 15);
    }
  }
}

int DropShortFile(ScreenOutput& output, const std::string& name, bool messages) {
  output.files.Remove(name);
  if (messages) output.out.Print("Error Writing %s!\n", name.c_str());
  return -1;
}

}  // namespace

int WriteSprite(ScreenOutput& output, int pictureWidth, int pictureHeight) {
  const RunSettings& settings = output.settings;
  if (settings.outputLayout != 2) return 0;
  if (output.state.outputHires) return WriteHiresSprite(output, pictureWidth, pictureHeight);

  const bool messages = settings.messages;
  const bool mask = settings.spriteMask;
  const std::string& name = mask ? output.names.spriteMaskFile : output.names.spriteFile;
  int pixels = output.state.halfScale ? pictureWidth / 2 : pictureWidth;
  if (pixels <= 0) {
    if (messages) output.out.Print("Width is too small for %s!\n", output.names.spriteFile.c_str());
    return -1;
  }
  // Whole groups of seven pixels, at most the 140 of a screen row.
  pixels = std::min((pixels + 6) / 7 * 7, kDhgrColumns);
  // Seven pixels of four dots are 28 dots, which fill four bytes of seven: a width of 8 is raised
  // to 14 pixels and gives 8 bytes, 4 in each bank.
  const int rowBytes = pixels / 7 * 4;
  const int half = rowBytes / 2;
  const int rows = SpriteRows(pictureHeight);

  std::unique_ptr<File> file = output.files.Open(name, OpenMode::kWriteBinary);
  std::string id = output.names.identifierPrefix;
  if (mask) {
    MakeMask(output.screen, pixels, rows, settings.backgroundColour);
    id += "M";
  }
  if (!file) {
    if (messages) output.out.Print("Error Opening %s for writing!\n", name.c_str());
    return -1;
  }

  const uint8_t header[5] = {'D', 'H', static_cast<uint8_t>(mask ? 'M' : 'R'),
                             static_cast<uint8_t>(rowBytes), static_cast<uint8_t>(rows)};
  // A failed header write skips the rows, but the fragment's head and closing brace are still
  // printed.
  bool written = WriteExactly(*file, header, sizeof header);
  if (!messages) {
    OutputSink& out = output.out;
    out.Print("#define %sWIDTH  %d\n", id.c_str(), rowBytes);
    out.Print("#define %sHEIGHT %d\n", id.c_str(), rows);
    out.Print("#define %sSIZE   %d\n\n", id.c_str(), rows * rowBytes);
    if (!mask)
      out.Print("uchar %sBackgroundColor = %d;\n\n", id.c_str(), settings.backgroundColour);
    out.Print("/* Embedded DHGR Image Fragment created from %s */\n\n", output.names.input.c_str());
    out.Print("uchar %sPixelData[] = {\n", id.c_str());
  }

  FragmentPrinter fragment(output.out);
  for (int y = 0; written && y < rows; ++y) {
    // Screen rows do not follow each other in memory, so each start is looked up; without the page
    // address 0x2000 it is an offset that serves both banks.
    const int rowStart = HiresRowAddress(y) - 0x2000;
    uint8_t row[kMaxDhgrRowBytes];
    std::copy_n(output.screen.begin() + rowStart, half, row);
    std::copy_n(output.screen.begin() + kBankSize + rowStart, half, row + half);
    // A row takes two writes and is printed only after both succeed, so a row that failed never
    // shows in the fragment.
    written = WriteExactly(*file, row, half) && WriteExactly(*file, row + half, half);
    if (written && !messages) fragment.PrintRow(row, rowBytes);
  }
  if (!messages) output.out.Print("};\n\n");

  if (!written) {
    file->Close();
    return DropShortFile(output, name, messages);
  }
  if (!FlushAndClose(*file)) return DropShortFile(output, name, messages);
  if (messages) output.out.Print("%s created!\n", name.c_str());
  return 0;
}

int WriteHiresSprite(ScreenOutput& output, int pictureWidth, int pictureHeight) {
  const RunSettings& settings = output.settings;
  // Hi-res dots: two per double hi-res pixel in full scale.
  long long dots = output.state.halfScale ? pictureWidth : 2LL * pictureWidth;
  std::string name = output.names.spriteFile;
  if (dots <= 0) {
    output.out.Print("Width is too small for %s!\n", name.c_str());
    return -1;
  }
  // A page already marked as made is used as it stands.
  if (!output.state.hiresPageMade) EncodeHiresPage(output.screen, output.hires, settings);

  // Whole bytes of seven dots, in an even number when the width is exact.
  if (dots % 7 != 0) {
    // An inexact width may end in an odd byte count: 15 dots become 21, which is 3 bytes.
    dots = (dots + 6) / 7 * 7;
  } else if ((dots / 7) % 2 == 1) {
    // 21 dots are exactly 3 bytes, so they are raised to 28, which is 4.
    dots += 7;
  }
  const int rowBytes = static_cast<int>(std::min<long long>(dots / 7, kMaxHiresRowBytes));
  const int rows = SpriteRows(pictureHeight);

  if (rowBytes == kMaxHiresRowBytes && (rows == 160 || rows == 192)) {
    const size_t dot = name.rfind('.');
    // Only the three characters after the last dot change, SCENE.RAG to SCENE.TOP; a name without
    // a dot stays as it is.
    if (dot != std::string::npos) name.replace(dot + 1, 3, rows == 160 ? "TOP" : "BOT");
  }

  std::unique_ptr<File> file = output.files.Open(name, OpenMode::kWriteBinary);
  if (!file) {
    output.out.Print("Error Opening %s for writing!\n", name.c_str());
    return -1;
  }
  const uint8_t header[2] = {static_cast<uint8_t>(rowBytes), static_cast<uint8_t>(rows)};
  bool written = WriteExactly(*file, header, sizeof header);
  for (int y = 0; written && y < rows; ++y) {
    written = WriteExactly(*file, output.hires.data() + (HiresRowAddress(y) - 0x2000), rowBytes);
  }
  if (!written) {
    file->Close();
    return DropShortFile(output, name, true);
  }
  if (!FlushAndClose(*file)) return DropShortFile(output, name, true);
  output.out.Print("%s created!\n", name.c_str());
  return 0;
}

}  // namespace kpx
