#include "input/lores_input.h"

#include <array>

namespace kpx {
namespace {

// One input size of lo-res output. For the sizes that may be cropped,
// `leftMax` / `leftDefault` place the window horizontally (0 / 0: never
// moved). At the full screen `fullMax` / `fullDefault` give the rows
// skipped at the bottom: JT itself when `fullFromBottom`, otherwise
// max - JT (JT counting from the top). With the mixed screen `mixedMax` /
// `mixedDefault` do the same, JT always counting from the top.
struct LoresSize {
  int width;
  int height;
  bool forcesMixed;  // a 40-row picture: the mixed screen, nothing to place
  bool cropsFull;    // `crop` stays on at the full screen
  int leftMax;
  int leftDefault;
  bool fullFromBottom;
  int fullMax;
  int fullDefault;
  int mixedMax;
  int mixedDefault;
};

constexpr std::array<LoresSize, 15> kLoresSizes{{
    {40, 40, true, false, 0, 0, false, 0, 0, 0, 0},
    {80, 40, true, false, 0, 0, false, 0, 0, 0, 0},
    {40, 48, false, false, 0, 0, false, 0, 0, 8, 8},
    {80, 48, false, false, 0, 0, false, 0, 0, 8, 8},
    {88, 52, false, true, 8, 4, true, 4, 2, 12, 10},
    {160, 80, true, false, 0, 0, false, 0, 0, 0, 0},
    {160, 96, false, false, 0, 0, false, 0, 0, 16, 16},
    {176, 104, false, true, 16, 8, true, 8, 4, 24, 20},
    {320, 160, true, false, 0, 0, false, 0, 0, 0, 0},
    {320, 192, false, false, 0, 0, false, 0, 0, 32, 32},
    {320, 200, false, true, 0, 0, false, 8, 4, 40, 36},
    {560, 320, true, false, 0, 0, false, 0, 0, 0, 0},
    {560, 384, false, false, 0, 0, false, 0, 0, 64, 64},
    {640, 400, true, false, 0, 0, false, 0, 0, 0, 0},
    {640, 480, false, false, 0, 0, false, 0, 0, 80, 64},
}};

}  // namespace

int PrepareLoresInput(const BmpHeader& header, LoresLayout& layout) {
  if (header.bitsPerPixel == 1) return -1;
  const LoresSize* size = nullptr;
  for (const LoresSize& entry : kLoresSizes) {
    if (entry.width == header.width && entry.height == header.height) size = &entry;
  }
  if (size == nullptr) return -1;

  if (size->width == 40) layout.single = true;
  if (size->forcesMixed) layout.mixed = true;

  const bool cropOption = layout.crop;
  const int32_t jl = layout.skipLeft;
  const int32_t jt = layout.skipBottom;
  const int32_t left = jl >= 0 && jl <= size->leftMax ? jl : size->leftDefault;
  // JT as the rows left out at the top: the window slides down from the
  // top by JT rows, within `max`.
  auto fromTop = [&](int max, int fallback) {
    return cropOption && jt >= 0 && jt <= max ? max - jt : fallback;
  };
  bool crop = false;
  int32_t skipLeft = 0;
  int32_t skipBottom = 0;
  if (size->forcesMixed) {
    crop = false;
  } else if (layout.mixed) {
    crop = true;
    skipLeft = left;
    skipBottom = fromTop(size->mixedMax, size->mixedDefault);
  } else if (size->cropsFull) {
    crop = true;
    skipLeft = left;
    if (size->fullFromBottom) {
      skipBottom = jt >= 0 && jt <= size->fullMax ? jt : size->fullDefault;
    } else {
      skipBottom = fromTop(size->fullMax, size->fullDefault);
    }
  }
  layout.crop = crop;
  layout.skipLeft = skipLeft;
  layout.skipBottom = skipBottom;
  return 0;
}

}  // namespace kpx
