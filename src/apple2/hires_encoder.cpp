#include "apple2/hires_encoder.h"

namespace kpx {

namespace {

// For each pixel code: 1 for orange and blue, 16 for green and violet, 0
// for everything else.
constexpr std::array<uint8_t, 256> kGroupCount = [] {
  std::array<uint8_t, 256> counts{};
  counts[kHiresOrange] = 1;
  counts[kHiresBlue] = 1;
  counts[kHiresGreen] = 16;
  counts[kHiresViolet] = 16;
  return counts;
}();

bool IsEvenColour(uint8_t code) {
  return code == kHiresBlue || code == kHiresViolet;
}
bool IsOddColour(uint8_t code) {
  return code == kHiresOrange || code == kHiresGreen;
}

void LightDots(const RunSettings& settings, HiresRowWork& work) {
  for (int p = 0; p < kHiresRowDots; p += 2) {
    const uint8_t left = work.codes[p];
    const uint8_t right = work.codes[p + 1];
    uint8_t bitLeft = 0;
    uint8_t bitRight = 0;
    if (settings.hiresWhitePairs && (left == kHiresWhite || right == kHiresWhite)) {
      bitLeft = bitRight = 1;
    } else {
      bitLeft = left == kHiresWhite;
      bitRight = right == kHiresWhite;
    }
    if (settings.hiresDoublePixels) {
      // Both codes come from one colour pixel; the odd-column colours win.
      if (IsEvenColour(left) || IsEvenColour(right)) {
        bitLeft = 1;
        bitRight = 0;
      }
      if (IsOddColour(left) || IsOddColour(right)) {
        bitLeft = 0;
        bitRight = 1;
      }
    } else {
      // Each dot alone: a colour lights only the column it can show.
      if (IsEvenColour(left)) bitLeft = 1;
      if (IsOddColour(left)) bitLeft = 0;
      if (IsEvenColour(right)) bitRight = 0;
      if (IsOddColour(right)) bitRight = 1;
    }
    if (settings.hiresBlackPairs && (left == kHiresBlack || right == kHiresBlack)) {
      bitLeft = bitRight = 0;
    }
    work.bits[p] = bitLeft;
    work.bits[p + 1] = bitRight;
  }
}

}  // namespace

void ChooseHiresGroupBits(const RunSettings& settings, HiresRowWork& work) {
  if (settings.hiresGroupBit == 0x00 || settings.hiresGroupBit == 0x80) {
    work.groupBits.fill(settings.hiresGroupBit);
    return;
  }
  const char precedence = settings.hiresPrecedence;
  uint8_t v = (precedence == 'G' || precedence == 'V') ? 0x00 : 0x80;
  for (int k = 0; k < kHiresRowBytes; ++k) {
    // The codes of the byte's dots counted in one go: bits 0-3 count the
    // palette-bit-1 colours (orange, blue), bits 4-7 the others (green,
    // violet); seven dots fit four bits.
    int counts = 0;
    for (int p = 7 * k; p < 7 * k + 7; ++p) counts += kGroupCount[work.codes[p]];
    const int hi = counts & 15;
    const int lo = counts >> 4;
    if (precedence == 'O') {
      if (hi > 0) {
        v = 0x80;
      } else if (lo > 0) {
        v = 0x00;
      }
    } else if (precedence == 'G') {
      if (lo > 0) {
        v = 0x00;
      } else if (hi > 0) {
        v = 0x80;
      }
    } else if (lo > hi) {
      v = 0x00;
    } else if (hi > lo) {
      v = 0x80;
    } else if (precedence == 'V') {
      v = 0x00;
    } else if (precedence == 'B' || hi > 0) {
      v = 0x80;
    }
    work.groupBits[k] = v;
  }
}

void EncodeHiresRow(const ScreenImage& screen, int y, const RunSettings& settings,
                    HiresRowWork& work) {
  std::array<int8_t, kDhgrColumns> colours;
  ReadDhgrRow(screen, y, colours.data(), kDhgrColumns);
  for (int x = 0; x < kDhgrColumns; ++x) {
    const int colour = colours[x];
    const uint8_t code = colour >= 0 ? HiresCodeTable[colour & 0x0F] : kHiresBlack;
    work.codes[2 * x] = code;
    work.codes[2 * x + 1] = code;
  }
  if (!settings.hiresDoublePixels) {
    // Move one dot right, so that each dot pair straddles two colour pixels.
    for (int p = kHiresRowDots - 1; p >= 1; --p) work.codes[p] = work.codes[p - 1];
  }
  LightDots(settings, work);
  ChooseHiresGroupBits(settings, work);
}

void StoreHiresRow(const HiresRowWork& work, int y, HiresPage& page) {
  if (y < 0 || y >= kScreenRows) return;
  const int rowStart = HiresRowAddress(y) - 0x2000;
  for (int k = 0; k < kHiresRowBytes; ++k) {
    uint8_t byte = work.groupBits[k];
    for (int bit = 0; bit < 7; ++bit)
      byte |= static_cast<uint8_t>((work.bits[7 * k + bit] & 1) << bit);
    page[rowStart + k] = byte;
  }
}

void EncodeHiresPage(const ScreenImage& screen, HiresPage& page, const RunSettings& settings) {
  page.fill(0);
  HiresRowWork work;
  for (int y = 0; y < kScreenRows; ++y) {
    EncodeHiresRow(screen, y, settings, work);
    StoreHiresRow(work, y, page);
  }
}

}  // namespace kpx
