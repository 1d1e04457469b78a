#include "input/fit_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kpx {
namespace {

constexpr int kScreenRows = 192;

// The monitor's screen is 4 wide to 3 high; a canvas of `width` x `rows`
// covering all of it has pixels of this shape.
constexpr double PixelShape(int width, int rows) {
  return 4.0 * rows / (3.0 * width);
}

int Round(double value, int low, int high) {
  return std::clamp(static_cast<int>(std::lround(value)), low, high);
}

}  // namespace

Canvas CanvasFor(const RunSettings& s) {
  if (s.outputMono) {
    if (s.halfScale) return {280, kScreenRows, PixelShape(280, 192), false};
    return {560, 2 * kScreenRows, PixelShape(560, 384), false};
  }
  if (s.outputLores) {
    const int width = s.loresSingle ? 40 : 80;
    // The mixed screen shows the top 40 of the 48 rows; the pixels keep
    // their shape.
    return {width, s.loresMixed ? 40 : 48, PixelShape(width, 48), false};
  }
  const int width = s.halfScale ? 280 : 140;
  return {width, kScreenRows, PixelShape(width, kScreenRows), s.outputLayout == 2};
}

FitPlan PlanFit(uint32_t sourceWidth, uint32_t sourceHeight, const Canvas& canvas,
                LongOptions::Fit fit) {
  FitPlan plan;
  const double w = sourceWidth;
  const double h = sourceHeight;
  const double shape = canvas.pixelShape;
  if (canvas.ownShape) {
    // The sprite keeps its rows and takes as many columns as its shape
    // needs, both then brought within the screen.
    const double columns = fit == LongOptions::Fit::kStretch ? w : w / shape;
    const double scale = std::min({1.0, canvas.width / columns, canvas.height / h});
    plan.canvasWidth = plan.width = Round(columns * scale, 1, canvas.width);
    plan.canvasHeight = plan.height = Round(h * scale, 1, canvas.height);
    return plan;
  }
  plan.canvasWidth = canvas.width;
  plan.canvasHeight = canvas.height;
  // Scales in screen units: a canvas pixel is `shape` wide and 1 high.
  const double across = canvas.width * shape / w;
  const double down = canvas.height / h;
  switch (fit) {
    case LongOptions::Fit::kNone:
    case LongOptions::Fit::kStretch:
      plan.width = canvas.width;
      plan.height = canvas.height;
      break;
    case LongOptions::Fit::kContain: {
      const double scale = std::min(across, down);
      plan.width = Round(w * scale / shape, 1, canvas.width);
      plan.height = Round(h * scale, 1, canvas.height);
      plan.left = (canvas.width - plan.width) / 2;
      plan.top = (canvas.height - plan.height) / 2;
      break;
    }
    case LongOptions::Fit::kCrop: {
      const double scale = std::max(across, down);
      // The side that fits is shown whole, free of rounding.
      const double shownWidth = across >= down ? 1.0 : canvas.width * shape / scale / w;
      const double shownHeight = down >= across ? 1.0 : canvas.height / scale / h;
      plan.width = canvas.width;
      plan.height = canvas.height;
      plan.region = {(1 - shownWidth) / 2, (1 - shownHeight) / 2, (1 + shownWidth) / 2,
                     (1 + shownHeight) / 2};
      break;
    }
  }
  return plan;
}

int DecoderReduction(uint32_t sourceWidth, uint32_t sourceHeight, const FitPlan& plan) {
  const double shownWidth = sourceWidth * (plan.region.right - plan.region.left);
  const double shownHeight = sourceHeight * (plan.region.bottom - plan.region.top);
  for (int reduction : {8, 4, 2}) {
    if (shownWidth >= static_cast<double>(plan.width) * reduction &&
        shownHeight >= static_cast<double>(plan.height) * reduction) {
      return reduction;
    }
  }
  return 1;
}

RgbPicture FitPicture(const RgbPicture& source, const FitPlan& plan, Rgb background) {
  RgbPicture canvas;
  canvas.width = static_cast<uint32_t>(plan.canvasWidth);
  canvas.height = static_cast<uint32_t>(plan.canvasHeight);
  canvas.pixels.resize(size_t{canvas.width} * canvas.height * 3);
  for (size_t i = 0; i < canvas.pixels.size(); i += 3) {
    canvas.pixels[i] = background.red;
    canvas.pixels[i + 1] = background.green;
    canvas.pixels[i + 2] = background.blue;
  }
  const int stride = plan.canvasWidth * 3;
  uint8_t* place = canvas.pixels.data() + size_t(plan.top) * stride + size_t(plan.left) * 3;
  const SourceRegion& r = plan.region;
  const bool whole = r.left == 0 && r.top == 0 && r.right == 1 && r.bottom == 1;
  if (whole && source.width == uint32_t(plan.width) && source.height == uint32_t(plan.height)) {
    // Already the size shown: the pixels as they are.
    for (int y = 0; y < plan.height; ++y) {
      std::memcpy(place + size_t(y) * stride, source.pixels.data() + size_t(y) * plan.width * 3,
                  size_t(plan.width) * 3);
    }
    return canvas;
  }
  const RgbArea from{const_cast<uint8_t*>(source.pixels.data()), int(source.width),
                     int(source.height), int(source.width) * 3};
  if (!ResizeLinearLight(from, r, RgbArea{place, plan.width, plan.height, stride})) return {};
  return canvas;
}

}  // namespace kpx
