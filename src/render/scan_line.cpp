#include "render/scan_line.h"

#include <algorithm>

#include "apple2/screen_image.h"

namespace kpx {
namespace {

constexpr int kBankSize = 8192;
constexpr int kColumns = 40;

// The colour whose pattern a double hi-res or lo-res dot shows: dot x of
// colour c is bit (x + 1) mod 4 of c, as the screen stores c rotated right.
uint8_t PatternDot(int colour, int x) {
  return static_cast<uint8_t>((colour >> ((x + 1) & 3)) & 1);
}

// The colour of the four dots 4k .. 4k + 3 of a double hi-res line.
uint8_t GroupColour(const uint8_t* dots) {
  return static_cast<uint8_t>(dots[3] | dots[0] << 1 | dots[1] << 2 | dots[2] << 3);
}

// Rotates a colour code left by one bit within four: undoes LoresRotateTable.
int UnrotateAux(int code) {
  return ((code << 1) | (code >> 3)) & 0x0F;
}

void DoubleHiresLine(const ScreenBytes& s, int y, ScanLine& line) {
  const int row = HiresRowAddress(y) - 0x2000;
  const uint8_t* aux = s.bytes.data() + row;
  const uint8_t* main = s.bytes.data() + kBankSize + row;
  for (int c = 0; c < kColumns; ++c) {
    uint8_t* d = line.dots.data() + 14 * c;
    for (int i = 0; i < 7; ++i) {
      d[i] = (aux[c] >> i) & 1;
      d[7 + i] = (main[c] >> i) & 1;
    }
  }
  if (s.kind == ScreenKind::kDoubleHiresMono) {
    for (int x = 0; x < kLineDots; ++x) line.colours[x] = line.dots[x] ? 15 : 0;
    return;
  }
  for (int x = 0; x < kLineDots; x += 4) {
    std::fill_n(line.colours.data() + x, 4, GroupColour(line.dots.data() + x));
  }
}

void HiresLine(const ScreenBytes& s, int y, ScanLine& line) {
  const uint8_t* row = s.bytes.data() + (HiresRowAddress(y) - 0x2000);
  uint8_t last = 0;  // the dot before the byte, which a delayed byte repeats
  for (int c = 0; c < kColumns; ++c) {
    const uint8_t byte = row[c];
    const int delay = byte >> 7;
    uint8_t* d = line.dots.data() + 14 * c;
    if (delay) d[0] = last;
    for (int i = 0; i < 14 - delay; ++i) d[i + delay] = (byte >> (i / 2)) & 1;
    // A delayed byte's last dot spills into the next column, where the next
    // byte overwrites it unless it is delayed too (then it repeats it).
    last = (byte >> 6) & 1;
  }
  line.phase = 3;
  if (s.kind == ScreenKind::kHiresMono) {
    for (int x = 0; x < kLineDots; ++x) line.colours[x] = line.dots[x] ? 15 : 0;
    return;
  }
  // The ideal monitor shows each pair of hi-res dots (2k, 2k + 1) in one
  // colour: both lit white, the even one violet or blue, the odd one green
  // or orange, by bit 7 of the byte that holds the lit dot.
  for (int k = 0; k < 140; ++k) {
    const int even = 2 * k, odd = 2 * k + 1;
    const uint8_t evenByte = row[even / 7], oddByte = row[odd / 7];
    const bool evenLit = (evenByte >> (even % 7)) & 1;
    const bool oddLit = (oddByte >> (odd % 7)) & 1;
    uint8_t colour = 0;
    if (evenLit && oddLit)
      colour = 15;
    else if (evenLit)
      colour = (evenByte & 0x80) ? 6 : 3;
    else if (oddLit)
      colour = (oddByte & 0x80) ? 9 : 12;
    std::fill_n(line.colours.data() + 4 * k, 4, colour);
  }
}

// Block colours of one block row: 40 or 80 codes (`columns`), each filling
// 560 / columns dots.
void BlockLine(const uint8_t* codes, int columns, ScanLine& line) {
  const int width = kLineDots / columns;
  for (int c = 0; c < columns; ++c) {
    std::fill_n(line.colours.data() + c * width, width, codes[c]);
  }
  for (int x = 0; x < kLineDots; ++x) line.dots[x] = PatternDot(line.colours[x], x);
}

// The block colours of block row `block` in a lo-res kind, left to right.
int BlockCodes(const ScreenBytes& s, int block, uint8_t* codes) {
  const int textRow = block / 2;
  const int shift = (block & 1) * 4;
  const auto code = [shift](uint8_t byte) { return (byte >> shift) & 0x0F; };
  const uint8_t* b = s.bytes.data();
  switch (s.kind) {
    case ScreenKind::kLores:
      for (int c = 0; c < kColumns; ++c) codes[c] = code(b[2 + textRow * 40 + c]);
      return kColumns;
    case ScreenKind::kDoubleLores:
      for (int c = 0; c < kColumns; ++c) {
        codes[2 * c] = UnrotateAux(code(b[2 + textRow * 80 + c]));
        codes[2 * c + 1] = code(b[2 + textRow * 80 + 40 + c]);
      }
      return 2 * kColumns;
    case ScreenKind::kLoresPage: {
      const int row = LoresRowAddress(textRow) - 0x0400;
      for (int c = 0; c < kColumns; ++c) codes[c] = code(b[row + c]);
      return kColumns;
    }
    default: {  // kDoubleLoresPage
      const int row = LoresRowAddress(textRow) - 0x0400;
      for (int c = 0; c < kColumns; ++c) {
        codes[2 * c] = UnrotateAux(code(b[row + c]));
        codes[2 * c + 1] = code(b[kLoresPageSize + row + c]);
      }
      return 2 * kColumns;
    }
  }
}

}  // namespace

std::optional<ScreenBytes> ReadScreenBytes(std::span<const uint8_t> bytes, ScreenKind kind) {
  if (!SizeFitsKind(kind, bytes.size())) return std::nullopt;
  ScreenBytes screen{bytes, kind};
  if (kind == ScreenKind::kLores || kind == ScreenKind::kDoubleLores) {
    screen.blockRows = CompactLoresBlockRows(kind, bytes);
    if (screen.blockRows == 0) return std::nullopt;
  }
  return screen;
}

void BuildScanLine(const ScreenBytes& s, int y, ScanLine& line) {
  line.phase = 0;
  line.burst = !IsMonochromeKind(s.kind);
  switch (s.kind) {
    case ScreenKind::kDoubleHires:
    case ScreenKind::kDoubleHiresMono:
      DoubleHiresLine(s, y, line);
      return;
    case ScreenKind::kHires:
    case ScreenKind::kHiresMono:
      HiresLine(s, y, line);
      return;
    default:
      break;
  }
  const int block = y / 4;
  if (block >= s.blockRows) {  // the text lines of a mixed screen
    line.dots.fill(0);
    line.colours.fill(0);
    return;
  }
  uint8_t codes[2 * kColumns];
  BlockLine(codes, BlockCodes(s, block, codes), line);
}

}  // namespace kpx
