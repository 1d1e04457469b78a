/*
 * Turns sRGB colours into CIELAB and measures how far apart two of them look. Bytes pass through
 * LinearOfBytes into linear light, LabOf takes that to CIELAB, and both difference functions work
 * on the result. Averaging of colours belongs between the first two steps, while the values are
 * still linear. The functions share no state, so they can be called in any order.
 */
#include "colour_difference.h"

#include <cmath>
#include <numbers>

namespace kpx::quality {
namespace {

constexpr double kPi = std::numbers::pi;

double Degrees(double radians) {
  return radians * 180 / kPi;
}
double Radians(double degrees) {
  return degrees * kPi / 180;
}

// Cube root with a straight line near black, where the root would be too steep. Both pieces give
// 6/29 at t = (6/29)^3, so the curve has no jump.
double LabCurve(double t) {
  constexpr double kDelta = 6.0 / 29;
  return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29;
}

// The hue angle in degrees, 0-360; 0 for a colour without chroma.
double Hue(double a, double b) {
  if (a == 0 && b == 0) return 0;
  const double h = Degrees(std::atan2(b, a));
  // atan2 gives -180 to 180; a negative angle moves up one turn, so -90 becomes 270.
  return h < 0 ? h + 360 : h;
}

}  // namespace

double LinearOfSrgb(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

LinearRgb LinearOfBytes(int red, int green, int blue) {
  // The divisor must be a double: integer division would make every value below 255 zero.
  return {LinearOfSrgb(red / 255.0), LinearOfSrgb(green / 255.0), LinearOfSrgb(blue / 255.0)};
}

Lab LabOf(const LinearRgb& c) {
  // sRGB primaries, D65 white.
  const double x = 0.4124564 * c.red + 0.3575761 * c.green + 0.1804375 * c.blue;
  const double y = 0.2126729 * c.red + 0.7151522 * c.green + 0.0721750 * c.blue;
  const double z = 0.0193339 * c.red + 0.1191920 * c.green + 0.9503041 * c.blue;
  // Each sum is divided by its value for white, which for y is already 1, so white comes out at l
  // = 100 with a and b practically 0.
  const double fx = LabCurve(x / 0.95047), fy = LabCurve(y), fz = LabCurve(z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double DeltaE76(const Lab& p, const Lab& q) {
  return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                   (p.b - q.b) * (p.b - q.b));
}

double DeltaE2000(const Lab& p, const Lab& q) {
  const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
  const double cMean7 = std::pow((c1 + c2) / 2, 7);
  // Stretches the a axis for weak colours: g nears 0.5 at no chroma, is about 0.15 at a mean
  // chroma of 25 and fades to 0 for strong ones.
  const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
  const double cp1 = std::hypot(a1, p.b), cp2 = std::hypot(a2, q.b);
  const double h1 = Hue(a1, p.b), h2 = Hue(a2, q.b);

  const double dL = q.l - p.l;
  const double dC = cp2 - cp1;
  double dh = 0;
  if (cp1 * cp2 != 0) {
    dh = h2 - h1;
    // Takes the short way round the circle: hues 350 and 10 give -340, which becomes 20.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(Radians(dh / 2));

  const double lMean = (p.l + q.l) / 2;
  const double cpMean = (cp1 + cp2) / 2;
  // If either colour has no chroma its hue is 0, so the plain sum is the other one's hue and must
  // not be halved.
  double hMean = h1 + h2;
  if (cp1 * cp2 != 0) {
    if (std::fabs(h1 - h2) <= 180)
      hMean = (h1 + h2) / 2;
    else
      hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos(Radians(hMean - 30)) + 0.24 * std::cos(Radians(2 * hMean)) +
                   0.32 * std::cos(Radians(3 * hMean + 6)) -
                   0.20 * std::cos(Radians(4 * hMean - 63));
  const double dTheta = 30 * std::exp(-((hMean - 275) / 25) * ((hMean - 275) / 25));
  const double cpMean7 = std::pow(cpMean, 7);
  const double rc = 2 * std::sqrt(cpMean7 / (cpMean7 + std::pow(25.0, 7)));
  const double l50 = (lMean - 50) * (lMean - 50);
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * cpMean;
  const double sh = 1 + 0.015 * cpMean * t;
  const double rt = -std::sin(Radians(2 * dTheta)) * rc;
  const double fl = dL / sl, fc = dC / sc, fh = dH / sh;
  // The last term carries the signs of dC and dH, so it can raise or lower the sum; dropping those
  // signs earlier would change the result.
  return std::sqrt(fl * fl + fc * fc + fh * fh + rt * fc * fh);
}

}  // namespace kpx::quality
