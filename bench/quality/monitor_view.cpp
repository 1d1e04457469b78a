/*
 * Draws a screen file with the program's renderer and reduces the result to the colours that are
 * compared. Dots yields one sRGB colour per dot, and ViewOf then merges neighbours in linear
 * light. A failure shows up as an empty DotPicture, which ViewOf turns into a full-sized black
 * view, so callers have to test for it between the two calls.
 */
#include "monitor_view.h"

#include "apple2/screen_image.h"
#include "render/screen_render.h"

namespace kpx::quality {
namespace {

class RendererMonitor : public MonitorView {
 public:
  explicit RendererMonitor(const Palette& palette) : palette_(palette) {}

  DotPicture Dots(std::span<const uint8_t> bytes, ScreenSort sort,
                  MonitorSort monitor) const override {
    const size_t size = sort == ScreenSort::kDoubleHires ? kScreenImageSize : kHiresPageSize;
    if (bytes.size() != size) return {};
    RenderOptions options;
    options.monitor = monitor == MonitorSort::kRgb ? Monitor::kRgb : Monitor::kNtsc;
    if (sort == ScreenSort::kHiresMono) options.monitor = Monitor::kMono;
    options.palette = palette_;
    const ScreenKind kind = sort == ScreenSort::kDoubleHires ? ScreenKind::kDoubleHires
                            : sort == ScreenSort::kHires     ? ScreenKind::kHires
                                                             : ScreenKind::kHiresMono;
    const auto picture = RenderScreen(bytes, kind, options);
    // The copy below indexes by these fixed dimensions, so a picture of any other size is refused
    // first.
    if (!picture || picture->width != kLineDots || picture->height != 2 * kViewHeight) return {};
    DotPicture dots(size_t{kLineDots} * kViewHeight);
    for (int y = 0; y < kViewHeight; ++y) {
      for (int x = 0; x < kLineDots; ++x) {
        dots[size_t{kLineDots} * y + x] =
            picture->palette[picture->pixels[size_t{kLineDots} * 2 * y + x]];
      }
    }
    return dots;
  }

 private:
  // Held by value, so the monitor does not depend on the caller's palette staying alive.
  Palette palette_;
};

}  // namespace

std::vector<LinearRgb> ViewOf(const DotPicture& dots) {
  std::vector<LinearRgb> view(size_t{kViewWidth} * kViewHeight);
  // Too few dots leave the remaining pixels black instead of reading past the end.
  for (size_t i = 0; i < view.size() && 2 * i + 1 < dots.size(); ++i) {
    const LinearRgb a = LinearOfBytes(dots[2 * i].red, dots[2 * i].green, dots[2 * i].blue);
    const LinearRgb b =
        LinearOfBytes(dots[2 * i + 1].red, dots[2 * i + 1].green, dots[2 * i + 1].blue);
    view[i] = {(a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2};
  }
  return view;
}

std::unique_ptr<MonitorView> MakeRendererMonitor(const Palette& palette) {
  return std::make_unique<RendererMonitor>(palette);
}

}  // namespace kpx::quality
