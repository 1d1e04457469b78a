#include "apple2/screen_image.h"

#include <new>

namespace kpx {

namespace {

// Screen address of the first byte of each of the 192 rows: eight rows of a
// character cell are 0x400 apart, eight cells 0x80 apart, and the three
// thirds of the screen 0x28 apart.
constexpr std::array<uint16_t, kScreenRows> MakeHiresRowTable() {
  std::array<uint16_t, kScreenRows> table{};
  for (int y = 0; y < kScreenRows; ++y) {
    table[y] =
        static_cast<uint16_t>(0x2000 + (y % 8) * 0x400 + ((y / 8) % 8) * 0x80 + (y / 64) * 0x28);
  }
  return table;
}

constexpr std::array<uint16_t, 24> MakeLoresRowTable() {
  std::array<uint16_t, 24> table{};
  for (int r = 0; r < 24; ++r)
    table[r] = static_cast<uint16_t>(0x0400 + (r % 8) * 0x80 + (r / 8) * 0x28);
  return table;
}

constexpr std::array<uint16_t, kScreenRows> HiresRowTable = MakeHiresRowTable();
constexpr std::array<uint16_t, 24> LoresRowTable = MakeLoresRowTable();

// The four bytes (aux0, main0, aux1, main1) of a group of seven pixels of one
// colour. The only place where the colours' screen bits are written down.
constexpr std::array<std::array<uint8_t, 4>, 16> DhgrPatternTable = {{
    {0x00, 0x00, 0x00, 0x00},
    {0x08, 0x11, 0x22, 0x44},
    {0x11, 0x22, 0x44, 0x08},
    {0x19, 0x33, 0x66, 0x4C},
    {0x22, 0x44, 0x08, 0x11},
    {0x2A, 0x55, 0x2A, 0x55},
    {0x33, 0x66, 0x4C, 0x19},
    {0x3B, 0x77, 0x6E, 0x5D},
    {0x44, 0x08, 0x11, 0x22},
    {0x4C, 0x19, 0x33, 0x66},
    {0x55, 0x2A, 0x55, 0x2A},
    {0x5D, 0x3B, 0x77, 0x6E},
    {0x66, 0x4C, 0x19, 0x33},
    {0x6E, 0x5D, 0x3B, 0x77},
    {0x77, 0x6E, 0x5D, 0x3B},
    {0x7F, 0x7F, 0x7F, 0x7F},
}};

// Dot masks, bit 0 to bit 6; the clear masks also clear bit 7.
constexpr std::array<uint8_t, 7> DotSetMask = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
constexpr std::array<uint8_t, 7> DotClearMask = {0x7E, 0x7D, 0x7B, 0x77, 0x6F, 0x5F, 0x3F};

// Which byte of a group a pixel's bits sit in.
enum GroupByte : uint8_t { kAux0, kMain0, kAux1, kMain1 };

// One byte's share of a pixel: the bits kept from the screen and the bits
// taken from the colour's pattern (keep | take is always 0x7F).
struct PixelPart {
  GroupByte byte;
  uint8_t keep;
  uint8_t take;
};

// A pixel's bits lie in one byte or straddle two.
struct PixelParts {
  int count;
  PixelPart part[2];
};

// Pixel k = x mod 7 of a group.
constexpr std::array<PixelParts, 7> PixelPartTable = {{
    {1, {{kAux0, 0x70, 0x0F}, {kAux0, 0x7F, 0x00}}},
    {2, {{kAux0, 0x0F, 0x70}, {kMain0, 0x7E, 0x01}}},
    {1, {{kMain0, 0x61, 0x1E}, {kMain0, 0x7F, 0x00}}},
    {2, {{kMain0, 0x1F, 0x60}, {kAux1, 0x7C, 0x03}}},
    {1, {{kAux1, 0x43, 0x3C}, {kAux1, 0x7F, 0x00}}},
    {2, {{kAux1, 0x3F, 0x40}, {kMain1, 0x78, 0x07}}},
    {1, {{kMain1, 0x07, 0x78}, {kMain1, 0x7F, 0x00}}},
}};

// The two take masks of a straddling pixel are disjoint, so the pixel's bits
// OR-ed together form a 7-bit key. ReadColourTable[k][key] is the first
// colour, searched from 0 to 15, whose pattern has those bits at position k.
constexpr std::array<std::array<int8_t, 128>, 7> MakeReadColourTable() {
  std::array<std::array<int8_t, 128>, 7> table{};
  for (int k = 0; k < 7; ++k) {
    for (int key = 0; key < 128; ++key) table[k][key] = 0;
    for (int colour = 15; colour >= 0; --colour) {
      int key = 0;
      for (int i = 0; i < PixelPartTable[k].count; ++i) {
        const PixelPart& part = PixelPartTable[k].part[i];
        key |= DhgrPatternTable[colour][part.byte] & part.take;
      }
      table[k][key] = static_cast<int8_t>(colour);
    }
  }
  return table;
}

constexpr std::array<std::array<int8_t, 128>, 7> ReadColourTable = MakeReadColourTable();

// GroupBits[k][c]: the bits pixel k of a group takes from colour c's
// pattern, byte j of the group in bits 8j ... 8j + 7. The take masks of the
// seven pixels cover bits 0-6 of all four bytes, so OR-ing a whole group's
// pixels gives its four bytes complete, bit 7 clear.
constexpr std::array<std::array<uint32_t, 16>, 7> MakeGroupBits() {
  std::array<std::array<uint32_t, 16>, 7> table{};
  for (int k = 0; k < 7; ++k) {
    for (int colour = 0; colour < 16; ++colour) {
      uint32_t bits = 0;
      for (int i = 0; i < PixelPartTable[k].count; ++i) {
        const PixelPart& part = PixelPartTable[k].part[i];
        bits |= uint32_t{static_cast<uint8_t>(DhgrPatternTable[colour][part.byte] & part.take)}
                << (8 * part.byte);
      }
      table[k][colour] = bits;
    }
  }
  return table;
}

constexpr std::array<std::array<uint32_t, 16>, 7> GroupBits = MakeGroupBits();

// Seven dots into one byte as one-by-one mono plots leave it: a dot that is
// off clears bit 7, so the old bit 7 stays only when all seven are on.
uint8_t MonoByte(uint8_t old, const uint8_t* dots) {
  // Without a branch per dot: dithered dots are as good as random.
  unsigned bits = 0;
  for (int bit = 0; bit < 7; ++bit) bits |= unsigned{dots[bit] != 0} << bit;
  return bits == 0x7F ? static_cast<uint8_t>(old | 0x7F) : static_cast<uint8_t>(bits);
}

bool OnScreen(int x, int y, int width) {
  return x >= 0 && x < width && y >= 0 && y < kScreenRows;
}

// Offsets in ScreenImage of the four bytes of group g of row y.
struct GroupOffsets {
  int at[4];
};

GroupOffsets GroupOf(int g, int y) {
  const int aux = HiresRowTable[y] - 0x2000 + 2 * g;
  const int main = kBankSize + aux;
  return {{aux, main, aux + 1, main + 1}};
}

}  // namespace

bool ScreenBuffers::Reserve() {
  hires.reset(new (std::nothrow) HiresPage());
  if (!hires) return false;
  screen.reset(new (std::nothrow) ScreenImage());
  return screen != nullptr;
}

void ScreenBuffers::Release() {
  screen.reset();
  hires.reset();
}

uint16_t HiresRowAddress(int y) {
  return y >= 0 && y < kScreenRows ? HiresRowTable[y] : HiresRowTable[0];
}

uint16_t LoresRowAddress(int r) {
  return r >= 0 && r < 24 ? LoresRowTable[r] : LoresRowTable[0];
}

const std::array<uint8_t, 4>& DhgrPattern(int colour) {
  return DhgrPatternTable[colour & 0x0F];
}

void PlotDhgrPixel(ScreenImage& screen, int x, int y, int colour) {
  if (!OnScreen(x, y, kDhgrColumns)) return;
  const std::array<uint8_t, 4>& pattern = DhgrPatternTable[colour & 0x0F];
  const GroupOffsets group = GroupOf(x / 7, y);
  const PixelParts& parts = PixelPartTable[x % 7];
  for (int i = 0; i < parts.count; ++i) {
    const PixelPart& part = parts.part[i];
    uint8_t& byte = screen[group.at[part.byte]];
    byte = static_cast<uint8_t>((byte & part.keep) | (pattern[part.byte] & part.take));
  }
}

int ReadDhgrPixel(const ScreenImage& screen, int x, int y) {
  if (!OnScreen(x, y, kDhgrColumns)) return -1;
  const GroupOffsets group = GroupOf(x / 7, y);
  const int k = x % 7;
  const PixelParts& parts = PixelPartTable[k];
  int key = 0;
  for (int i = 0; i < parts.count; ++i) {
    const PixelPart& part = parts.part[i];
    key |= screen[group.at[part.byte]] & part.take;
  }
  return ReadColourTable[k][key];
}

void PlotMono560(ScreenImage& screen, int x, int y, bool on) {
  if (!OnScreen(x, y, 560)) return;
  int bit = x % 14;
  int offset = HiresRowTable[y] - 0x2000 + x / 14;
  if (bit >= 7) {
    bit -= 7;
    offset += kBankSize;
  }
  uint8_t& byte = screen[offset];
  byte = on ? static_cast<uint8_t>(byte | DotSetMask[bit])
            : static_cast<uint8_t>(byte & DotClearMask[bit]);
}

void PlotMono280(ScreenImage& screen, int x, int y, bool on) {
  if (!OnScreen(x, y, 280)) return;
  const int bit = x % 7;
  uint8_t& byte = screen[HiresRowTable[y] - 0x2000 + x / 7];
  byte = on ? static_cast<uint8_t>(byte | DotSetMask[bit])
            : static_cast<uint8_t>(byte & DotClearMask[bit]);
}

void PlotDhgrRow(ScreenImage& screen, int y, const uint8_t* colours, int count) {
  if (y < 0 || y >= kScreenRows || count <= 0) return;
  if (count > kDhgrColumns) count = kDhgrColumns;
  const int groups = count / 7;
  uint8_t* aux = screen.data() + (HiresRowTable[y] - 0x2000);
  uint8_t* main = aux + kBankSize;
  for (int g = 0; g < groups; ++g) {
    const uint8_t* c = colours + 7 * g;
    const uint32_t bits = GroupBits[0][c[0] & 15] | GroupBits[1][c[1] & 15] |
                          GroupBits[2][c[2] & 15] | GroupBits[3][c[3] & 15] |
                          GroupBits[4][c[4] & 15] | GroupBits[5][c[5] & 15] |
                          GroupBits[6][c[6] & 15];
    aux[2 * g] = static_cast<uint8_t>(bits);
    main[2 * g] = static_cast<uint8_t>(bits >> 8);
    aux[2 * g + 1] = static_cast<uint8_t>(bits >> 16);
    main[2 * g + 1] = static_cast<uint8_t>(bits >> 24);
  }
  for (int x = 7 * groups; x < count; ++x) PlotDhgrPixel(screen, x, y, colours[x]);
}

void ReadDhgrRow(const ScreenImage& screen, int y, int8_t* colours, int count) {
  int x = 0;
  if (y >= 0 && y < kScreenRows) {
    const uint8_t* aux = screen.data() + (HiresRowTable[y] - 0x2000);
    const uint8_t* main = aux + kBankSize;
    for (; x + 7 <= count && x + 7 <= kDhgrColumns; x += 7) {
      const int g = x / 7;
      const uint8_t bytes[4] = {aux[2 * g], main[2 * g], aux[2 * g + 1], main[2 * g + 1]};
      for (int k = 0; k < 7; ++k) {
        const PixelParts& parts = PixelPartTable[k];
        int key = bytes[parts.part[0].byte] & parts.part[0].take;
        if (parts.count == 2) key |= bytes[parts.part[1].byte] & parts.part[1].take;
        colours[x + k] = ReadColourTable[k][key];
      }
    }
  }
  for (; x < count; ++x) colours[x] = static_cast<int8_t>(ReadDhgrPixel(screen, x, y));
}

void PlotMono560Row(ScreenImage& screen, int y, const uint8_t* dots, int count) {
  if (y < 0 || y >= kScreenRows || count <= 0) return;
  if (count > 560) count = 560;
  const int pairs = count / 14;
  uint8_t* aux = screen.data() + (HiresRowTable[y] - 0x2000);
  uint8_t* main = aux + kBankSize;
  for (int i = 0; i < pairs; ++i) {
    aux[i] = MonoByte(aux[i], dots + 14 * i);
    main[i] = MonoByte(main[i], dots + 14 * i + 7);
  }
  for (int x = 14 * pairs; x < count; ++x) PlotMono560(screen, x, y, dots[x] != 0);
}

void PlotMono280Row(ScreenImage& screen, int y, const uint8_t* dots, int count) {
  if (y < 0 || y >= kScreenRows || count <= 0) return;
  if (count > 280) count = 280;
  const int bytes = count / 7;
  uint8_t* row = screen.data() + (HiresRowTable[y] - 0x2000);
  for (int i = 0; i < bytes; ++i) row[i] = MonoByte(row[i], dots + 7 * i);
  for (int x = 7 * bytes; x < count; ++x) PlotMono280(screen, x, y, dots[x] != 0);
}

void FillDhgrRow(ScreenImage& screen, int y, int colour) {
  if (y < 0 || y >= kScreenRows) return;
  const std::array<uint8_t, 4>& pattern = DhgrPatternTable[colour & 0x0F];
  for (int g = 0; g < kDhgrColumns / 7; ++g) {
    const GroupOffsets group = GroupOf(g, y);
    for (int i = 0; i < 4; ++i) screen[group.at[i]] = pattern[i];
  }
}

void ClearScreenImage(ScreenImage& screen, int backgroundColour) {
  screen.fill(0);
  if (backgroundColour == 0) return;
  for (int y = 0; y < kScreenRows; ++y) FillDhgrRow(screen, y, backgroundColour);
}

}  // namespace kpx
