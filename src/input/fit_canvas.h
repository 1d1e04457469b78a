// --fit: the canvas of each output kind and how a picture is laid on it.
//
// A canvas is the picture size an output kind converts directly, with the
// shape of its pixels on the 4:3 screen of the monitor (a 280 x 192 canvas
// has pixels 0.914 as wide as tall, a 140 x 192 one 1.83). A picture's own
// pixels are taken as square. The plain fit shows the whole picture and
// leaves bands of the background colour, crop fills the canvas and cuts the
// overflow evenly on both sides, stretch fills it ignoring the shape.
//
//   output kind                          canvas      pixel shape
//   double hi-res and hi-res colour      140 x 192   1.83
//     the same with option S             280 x 192   0.914
//   double hi-res monochrome             560 x 384   0.914
//   hi-res monochrome (mono with S)      280 x 192   0.914
//   lo-res (L)                           40 x 48     1.6
//   lo-res mixed screen (L TOP)          40 x 40     1.6
//   double lo-res (DL)                   80 x 48     0.8
//   double lo-res mixed screen (DL TOP)  80 x 40     0.8
//   sprites (F, FM, "sprite")            their own shape, at most 140 x 192
//                                        (280 x 192 with S); no bands
#pragma once

#include <cstdint>

#include "core/colour.h"
#include "core/long_options.h"
#include "core/png_codec.h"  // RgbPicture
#include "core/run_settings.h"
#include "input/linear_resize.h"

namespace kpx {

struct Canvas {
  int width = 0;
  int height = 0;
  double pixelShape = 1;  // a pixel's width over its height on the screen
  bool ownShape = false;  // sprites: the canvas takes the picture's shape
};

Canvas CanvasFor(const RunSettings& settings);

// Where a picture of sourceWidth x sourceHeight goes on the canvas.
struct FitPlan {
  int canvasWidth = 0;
  int canvasHeight = 0;
  int left = 0;  // the scaled picture's place on the canvas
  int top = 0;
  int width = 0;
  int height = 0;
  SourceRegion region;  // the part of the picture shown
};

FitPlan PlanFit(uint32_t sourceWidth, uint32_t sourceHeight, const Canvas& canvas,
                LongOptions::Fit fit);

// The largest of 8, 4 and 2 by which a decoder may shrink the picture
// before the plan's scaling and still give it at least as many pixels as
// the plan shows on each side; 1 when it is not at least twice as big.
int DecoderReduction(uint32_t sourceWidth, uint32_t sourceHeight, const FitPlan& plan);

// The canvas with the picture laid on it as planned, in linear light, the
// rest in the background colour. The plan's fractions apply to `source`
// whatever its size, so a picture the decoder has already shrunk fits as
// the full one would. An empty picture when memory could not be had.
RgbPicture FitPicture(const RgbPicture& source, const FitPlan& plan, Rgb background);

}  // namespace kpx
