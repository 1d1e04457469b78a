// Colour differences for judging conversions: CIELAB (D65) of sRGB colours,
// CIE76 (the distance in CIELAB) and CIEDE2000.
#pragma once

namespace kpx::quality {

// A colour in linear light, 0-1 per channel.
struct LinearRgb {
  double red = 0, green = 0, blue = 0;
};
struct Lab {
  double l = 0, a = 0, b = 0;
};

double LinearOfSrgb(double value);  // value 0-1
LinearRgb LinearOfBytes(int red, int green, int blue);
Lab LabOf(const LinearRgb& colour);

double DeltaE76(const Lab& x, const Lab& y);
double DeltaE2000(const Lab& x, const Lab& y);

}  // namespace kpx::quality
