/*
 * Turns rows of colour numbers or hi-res bytes into dots, the dots into the light of each half
 * pixel, and keeps that beside the picture's own. AddRow and AddHiresRow prepare the dots, Add
 * appends to both lists in step, and Blurred compares the lists over the rows added so far. The
 * first row fixes the width for those that follow.
 */
#include "convert/screen_score.h"

#include <algorithm>

#include "convert/cie_difference.h"
#include "convert/quality_search.h"

namespace kpx {

// Width and height must be at least 1, as std::clamp needs its bounds in order.
Linear BlurAt(const std::vector<Linear>& p, int width, int height, int x, int y) {
  Linear sum;
  for (int dy = -1; dy <= 1; ++dy) {
    const int yy = std::clamp(y + dy, 0, height - 1);
    for (int dx = -1; dx <= 1; ++dx) {
      const Linear& c = p[static_cast<size_t>(yy) * width + std::clamp(x + dx, 0, width - 1)];
      sum.red += c.red;
      sum.green += c.green;
      sum.blue += c.blue;
    }
  }
  return {sum.red / 9, sum.green / 9, sum.blue / 9};
}

void ScreenScore::AddRow(const uint8_t* colours, const Linear* firstHalves,
                         const Linear* secondHalves, int count) {
  // The limit keeps the dots inside the line: pixel 139 ends at index 4 * 139 + 3 + 2 = 561 of
  // 564.
  count = std::clamp(count, 0, kQualityPixels);
  // The row's dots, four a pixel from its nibble's bit 0.
  LineDots dots{};
  for (int k = 0; k < count; ++k) {
    const int nibble = NibbleOfColour(colours[k]);
    for (int i = 0; i < 4; ++i) dots[4 * k + i + 2] = static_cast<uint8_t>((nibble >> i) & 1);
  }
  Add(dots, 0, colours, firstHalves, secondHalves, count);
}

void ScreenScore::AddHiresRow(const uint8_t* bytes, const Linear* firstHalves,
                              const Linear* secondHalves, int count) {
  count = std::clamp(count, 0, kQualityPixels);
  LineDots dots{};
  int last = 0;  // bit 6 of the byte before, which a delayed byte repeats
  for (int i = 0; i < kHiresRowBytes; ++i) {
    const uint32_t fourteen = HiresByteDots(bytes[i], last);
    for (int d = 0; d < 14; ++d) dots[14 * i + d + 2] = static_cast<uint8_t>((fourteen >> d) & 1);
    // Set only after this byte's dots are made, since they depend on the byte to the left; the
    // first byte gets 0.
    last = (bytes[i] >> 6) & 1;
  }
  // Hi-res lines sit one dot later in the colour cycle.
  Add(dots, 3, nullptr, firstHalves, secondHalves, count);
}

void ScreenScore::Add(const LineDots& dots, int phase, const uint8_t* colours,
                      const Linear* firstHalves, const Linear* secondHalves, int count) {
  // A later row that is shorter is filled up with equal default values on both sides, which add no
  // difference; a longer one is cut.
  if (width_ < 0) width_ = 2 * count;
  for (int h = 0; h < width_; ++h) {
    Linear shown, wanted;
    if (h < 2 * count) {
      const int k = h >> 1;
      wanted = (h & 1) != 0 ? secondHalves[k] : firstHalves[k];
      if (model_.fringes) {
        // Half pixel h is the mean of dots 2h and 2h + 1.
        for (int x = 2 * h; x <= 2 * h + 1; ++x) {
          // Dot x is bit 2 of its window. The two spare dots at each end serve x = 0 (indexes 0 to
          // 4) and x = 559 (indexes 559 to 563).
          uint32_t window = 0;
          for (int i = 0; i < 5; ++i) window |= uint32_t{dots[x + i]} << i;  // dots x - 2 .. x + 2
          const Linear& c = model_.ntscDot[(x + phase) & 3][window];
          shown = {shown.red + c.red / 2, shown.green + c.green / 2, shown.blue + c.blue / 2};
        }
      } else if (colours != nullptr) {
        shown = model_.nibbleLinear[NibbleOfColour(colours[k])];
      }
    }
    // Pushed for padding too, so both lists stay whole multiples of the width, from which Blurred
    // works out the height.
    shown_.push_back(shown);
    wanted_.push_back(wanted);
  }
}

double ScreenScore::Blurred() const {
  // The width is -1 before any row and 0 after an empty first one; both would spoil the division
  // below.
  if (width_ <= 0 || shown_.empty()) return 0;
  const int height = static_cast<int>(shown_.size() / static_cast<size_t>(width_));
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width_; ++x) {
      sum += DeltaE2000(CieLabOf(BlurAt(shown_, width_, height, x, y)),
                        CieLabOf(BlurAt(wanted_, width_, height, x, y)));
    }
  }
  return sum / (static_cast<double>(height) * width_);
}

}  // namespace kpx
