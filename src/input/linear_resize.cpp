#include "input/linear_resize.h"

// The library is one C header; its implementation is compiled here, without
// the project's warnings, which it was not written against.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace kpx {

namespace {

// Shrinking averages the area each pixel covers; enlarging interpolates.
stbir_filter FilterFor(double shownPixels, int targetPixels) {
  return shownPixels >= targetPixels ? STBIR_FILTER_BOX : STBIR_FILTER_CATMULLROM;
}

}  // namespace

bool ResizeLinearLight(const RgbArea& source, const SourceRegion& region, const RgbArea& target) {
  const stbir_filter across = FilterFor(source.width * (region.right - region.left), target.width);
  const stbir_filter down = FilterFor(source.height * (region.bottom - region.top), target.height);
  return stbir_resize_region(
             source.pixels, source.width, source.height, source.stride, target.pixels, target.width,
             target.height, target.stride, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
             STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, across, down, STBIR_COLORSPACE_SRGB, nullptr,
             static_cast<float>(region.left), static_cast<float>(region.top),
             static_cast<float>(region.right), static_cast<float>(region.bottom)) != 0;
}

}  // namespace kpx
