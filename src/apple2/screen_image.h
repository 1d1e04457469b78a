// The Apple II screen memory images and the only ways to touch their pixels.
//
// ScreenImage holds the double hi-res screen: bytes 0-8191 are the auxiliary
// bank (auxiliary memory 0x2000-0x3FFF), bytes 8192-16383 the main bank. The
// byte of screen address A lives at A - 0x2000 in the auxiliary bank and at A
// in the main bank. HiresPage holds one hi-res page, address A at A - 0x2000.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kpx {

constexpr int kScreenImageSize = 16384;
constexpr int kBankSize = 8192;
constexpr int kHiresPageSize = 8192;
constexpr int kScreenRows = 192;
constexpr int kDhgrColumns = 140;

using ScreenImage = std::array<uint8_t, kScreenImageSize>;
using HiresPage = std::array<uint8_t, kHiresPageSize>;

// The two buffers a run reserves at its start.
struct ScreenBuffers {
  std::unique_ptr<ScreenImage> screen;
  std::unique_ptr<HiresPage> hires;
  // Reserves the hi-res page, then the screen image; false when either
  // cannot be had.
  bool Reserve();
  void Release();
};

// Screen address of the first byte of row y (0-191). Any other y gives row
// 0's address, so offsets computed from it stay inside the buffers.
uint16_t HiresRowAddress(int y);
// Text/lo-res page address of text row r (0-23); any other r gives row 0's.
uint16_t LoresRowAddress(int r);
// The four bytes (aux0, main0, aux1, main1) of a group of seven pixels of
// colour c. Only the low four bits of a colour number count, here and in
// every plotting operation.
const std::array<uint8_t, 4>& DhgrPattern(int colour);

// Coordinates outside the screen are ignored (nothing is touched). A plot
// changes only the pixel's own bits and clears bit 7 of the bytes it touches.
void PlotDhgrPixel(ScreenImage& screen, int x, int y, int colour);
// The colour 0-15 of pixel x of row y; -1 outside the screen.
int ReadDhgrPixel(const ScreenImage& screen, int x, int y);
void PlotMono560(ScreenImage& screen, int x, int y, bool on);
void PlotMono280(ScreenImage& screen, int x, int y, bool on);
// Pixels 0 .. count - 1 of row y at once, with the same result as plotting
// them one by one from the left: colours[x] (PlotDhgrPixel) or whether
// dots[x] is not 0 (PlotMono560, PlotMono280). Pixels past the row's end are
// ignored.
void PlotDhgrRow(ScreenImage& screen, int y, const uint8_t* colours, int count);
// ReadDhgrPixel of pixels 0 .. count - 1 of row y into colours; -1 for
// pixels past the row's end or a row off the screen.
void ReadDhgrRow(const ScreenImage& screen, int y, int8_t* colours, int count);
void PlotMono560Row(ScreenImage& screen, int y, const uint8_t* dots, int count);
void PlotMono280Row(ScreenImage& screen, int y, const uint8_t* dots, int count);
void FillDhgrRow(ScreenImage& screen, int y, int colour);
// All bytes 0, then every row filled with the background colour when it is
// not 0.
void ClearScreenImage(ScreenImage& screen, int backgroundColour);

}  // namespace kpx
