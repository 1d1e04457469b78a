#include "render/scan_line.h"

#include <algorithm>

#include "apple2/screen_image.h"

namespace kpx {
namespace {

constexpr int kBankSize = 8192;
constexpr int kColumns = 40;

// Appends groups of dots to a line's bits, from its first dot on.
class DotWriter {
 public:
  explicit DotWriter(ScanLine& line) : out_(line.bits.data() + kLineMargin / 8) {
    line.bits.fill(0);
  }
  // The low `count` bits of `dots` (at most 32), the lowest first.
  void Put(uint32_t dots, int count) {
    pending_ |= uint64_t{dots} << held_;
    held_ += count;
    while (held_ >= 8) {
      *out_++ = static_cast<uint8_t>(pending_);
      pending_ >>= 8;
      held_ -= 8;
    }
  }
  ~DotWriter() {
    if (held_ > 0) *out_ = static_cast<uint8_t>(pending_);
  }

 private:
  uint8_t* out_;
  uint64_t pending_ = 0;
  int held_ = 0;
};

// Each of seven bits twice: a hi-res byte's 14 dots.
constexpr std::array<uint16_t, 128> kDoubled = [] {
  std::array<uint16_t, 128> table{};
  for (int b = 0; b < 128; ++b)
    for (int i = 0; i < 7; ++i)
      if ((b >> i) & 1) table[b] |= static_cast<uint16_t>(3 << (2 * i));
  return table;
}();

// A double hi-res or lo-res dot x of colour c is bit (x + 1) mod 4 of c, as
// the screen stores a colour rotated right by one bit. The four dots of
// double hi-res pixel k, 4k first, read back as a nibble n, are colour
// (n << 1 | n >> 3) & 15.
uint8_t NibbleColour(unsigned nibble) {
  return static_cast<uint8_t>(((nibble << 1) | (nibble >> 3)) & 0x0F);
}

void MonochromeColours(ScanLine& line) {
  for (int x = 0; x < kLineDots; ++x) line.colours[x] = line.Dot(x) ? 15 : 0;
}

void DoubleHiresLine(const ScreenBytes& s, int y, bool withColours, ScanLine& line) {
  const int row = HiresRowAddress(y) - 0x2000;
  const uint8_t* aux = s.bytes.data() + row;
  const uint8_t* main = s.bytes.data() + kBankSize + row;
  {
    DotWriter dots(line);
    for (int c = 0; c < kColumns; ++c) dots.Put((aux[c] & 0x7F) | (main[c] & 0x7F) << 7, 14);
  }
  if (!withColours) return;
  if (s.kind == ScreenKind::kDoubleHiresMono) return MonochromeColours(line);
  for (int k = 0; k < 140; ++k) {
    const int at = 4 * k + kLineMargin;  // a multiple of 4: the nibble is in one byte
    const uint8_t colour = NibbleColour((line.bits[at / 8] >> (at % 8)) & 0x0F);
    std::fill_n(line.colours.data() + 4 * k, 4, colour);
  }
}

void HiresLine(const ScreenBytes& s, int y, bool withColours, ScanLine& line) {
  const uint8_t* row = s.bytes.data() + (HiresRowAddress(y) - 0x2000);
  {
    DotWriter dots(line);
    uint32_t last = 0;  // the dot before the byte, which a delayed byte repeats
    for (int c = 0; c < kColumns; ++c) {
      const uint8_t byte = row[c];
      const uint32_t doubled = kDoubled[byte & 0x7F];
      // A delayed byte starts one dot late and its last dot is cut off by
      // the next byte (repeated by it when that is delayed too).
      dots.Put(byte & 0x80 ? ((doubled << 1) | last) & 0x3FFF : doubled, 14);
      last = (byte >> 6) & 1;
    }
  }
  line.phase = 3;
  if (!withColours) return;
  if (s.kind == ScreenKind::kHiresMono) return MonochromeColours(line);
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

// Rotates a colour code left by one bit within four: an auxiliary-memory
// lo-res code back to its colour.
int UnrotateAux(int code) {
  return ((code << 1) | (code >> 3)) & 0x0F;
}

// The block colours of block row `block` in a lo-res kind, left to right;
// returns how many (40 or 80).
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

// Blocks of 560 / columns dots, each showing its colour's pattern in step
// with the dot clock. The colours are always filled: they are the blocks.
void BlockLine(const uint8_t* codes, int columns, ScanLine& line) {
  const int width = kLineDots / columns;
  for (int c = 0; c < columns; ++c) {
    std::fill_n(line.colours.data() + c * width, width, codes[c]);
  }
  DotWriter dots(line);
  for (int x = 0; x < kLineDots; ++x) dots.Put((line.colours[x] >> ((x + 1) & 3)) & 1, 1);
}

}  // namespace

std::optional<ScreenBytes> ReadScreenBytes(std::span<const uint8_t> bytes, ScreenKind kind) {
  if (IsSpriteKind(kind) || !BytesFitKind(kind, bytes)) return std::nullopt;
  ScreenBytes screen{bytes, kind};
  if (kind == ScreenKind::kLores || kind == ScreenKind::kDoubleLores) {
    screen.blockRows = CompactLoresBlockRows(kind, bytes);
  }
  return screen;
}

void BuildScanLine(const ScreenBytes& s, int y, bool withColours, ScanLine& line) {
  line.phase = 0;
  line.burst = !IsMonochromeKind(s.kind);
  switch (s.kind) {
    case ScreenKind::kDoubleHires:
    case ScreenKind::kDoubleHiresMono:
      return DoubleHiresLine(s, y, withColours, line);
    case ScreenKind::kHires:
    case ScreenKind::kHiresMono:
      return HiresLine(s, y, withColours, line);
    default:
      break;
  }
  const int block = y / 4;
  if (block >= s.blockRows) {  // the text lines of a mixed screen
    line.bits.fill(0);
    line.colours.fill(0);
    return;
  }
  uint8_t codes[2 * kColumns];
  BlockLine(codes, BlockCodes(s, block, codes), line);
}

}  // namespace kpx
