/*
 * Turns a screen file's bytes into a palette-indexed picture, one screen line at a time. Each line
 * is built as 560 dots, shaded once into palette indices by the monitor model, then widened and
 * repeated to fill its picture rows. RGB conversion is a separate last step that looks each index
 * up in the picture's own palette.
 */
#include "render/screen_render.h"

#include <algorithm>
#include <cstring>

#include "render/monitor_model.h"
#include "render/scan_line.h"

namespace kpx {

std::optional<IndexedPicture> RenderScreen(std::span<const uint8_t> bytes, ScreenKind kind,
                                           const RenderOptions& options) {
  if (IsSpriteKind(kind)) {
    const std::optional<PlacedSprite> placed = PlaceSprite(kind, bytes);
    if (!placed) return std::nullopt;
    // Recurses only once, since a placed sprite's kind is plain hi-res or double hi-res.
    return RenderScreen(placed->screen, placed->kind, options);
  }
  const std::optional<ScreenBytes> screen = ReadScreenBytes(bytes, kind);
  if (!screen) return std::nullopt;
  const uint32_t scale = options.scale >= 1 && options.scale <= 3 ? options.scale : 1;
  const MonitorModel monitor(options);

  IndexedPicture picture;
  picture.width = kRenderWidth * scale;
  picture.height = kRenderHeight * scale;
  picture.palette = monitor.Colours();
  picture.pixels.resize(size_t{picture.width} * picture.height);

  ScanLine line;
  uint8_t shades[kLineDots];
  const size_t rowBytes = picture.width;
  const uint32_t copies = kRenderHeight / kScreenLines * scale;  // rows per screen line
  for (int y = 0; y < kScreenLines; ++y) {
    BuildScanLine(*screen, y, monitor.NeedsColours(), line);
    uint8_t* first = picture.pixels.data() + y * copies * rowBytes;
    if (scale == 1) {
      monitor.ShadeLine(line, first);
    } else {
      monitor.ShadeLine(line, shades);
      for (int x = 0; x < kLineDots; ++x) std::memset(first + x * scale, shades[x], scale);
    }
    // Row 0 of the group is already complete, so copying starts at 1.
    for (uint32_t r = 1; r < copies; ++r) std::memcpy(first + r * rowBytes, first, rowBytes);
  }
  return picture;
}

RgbPicture ToRgbPicture(const IndexedPicture& picture) {
  RgbPicture rgb;
  rgb.width = picture.width;
  rgb.height = picture.height;
  rgb.pixels.resize(picture.pixels.size() * 3);
  uint8_t* out = rgb.pixels.data();
  for (uint8_t index : picture.pixels) {
    const Rgb& c = picture.palette[index];
    *out++ = c.red;
    *out++ = c.green;
    *out++ = c.blue;
  }
  return rgb;
}

}  // namespace kpx
