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
