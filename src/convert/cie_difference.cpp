#include "convert/cie_difference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace kpx {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180;
constexpr float k25To7 = 6103515625.0f;  // 25^7

// The cube root of t > 0: a first guess from the exponent bits, then two
// Halley steps (each triples the correct digits: 3 %, 1e-5, float's own).
float CubeRoot(float t) {
  uint32_t bits = 0;
  std::memcpy(&bits, &t, sizeof bits);
  bits = bits / 3 + 709921077u;
  float y = 0;
  std::memcpy(&y, &bits, sizeof y);
  for (int i = 0; i < 2; ++i) {
    const float y3 = y * y * y;
    y *= (y3 + 2 * t) / (2 * y3 + t);
  }
  return y;
}

float LabCurve(float t) {
  constexpr float kDelta = 6.0f / 29;
  return t > kDelta * kDelta * kDelta ? CubeRoot(t) : t / (3 * kDelta * kDelta) + 4.0f / 29;
}

float Seventh(float v) {
  const float v2 = v * v, v3 = v2 * v;
  return v3 * v3 * v;
}

// The angle of (x, y) in degrees, 0-360, within 1e-4 degrees.
float AngleDegrees(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float most = std::max(ax, ay);
  if (most == 0) return 0;
  const float z = std::min(ax, ay) / most, z2 = z * z;
  // atan on 0-1, a minimax polynomial.
  float r =
      z *
      (0.99997726f +
       z2 * (-0.33262347f +
             z2 * (0.19354346f + z2 * (-0.11643287f + z2 * (0.05265332f + z2 * -0.01172120f)))));
  if (ay > ax) r = std::numbers::pi_v<float> / 2 - r;
  if (x < 0) r = std::numbers::pi_v<float> - r;
  if (y < 0) r = -r;
  const float degrees = r / kDegree;
  return degrees < 0 ? degrees + 360 : degrees;
}

}  // namespace

CieLab CieLabOf(const Linear& c) {
  // sRGB primaries, D65 white.
  const float x = 0.4124564f * c.red + 0.3575761f * c.green + 0.1804375f * c.blue;
  const float y = 0.2126729f * c.red + 0.7151522f * c.green + 0.0721750f * c.blue;
  const float z = 0.0193339f * c.red + 0.1191920f * c.green + 0.9503041f * c.blue;
  const float fx = LabCurve(x / 0.95047f), fy = LabCurve(y), fz = LabCurve(z / 1.08883f);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

float DeltaE2000(const CieLab& p, const CieLab& q) {
  const float c1 = std::sqrt(p.a * p.a + p.b * p.b), c2 = std::sqrt(q.a * q.a + q.b * q.b);
  const float cMean7 = Seventh((c1 + c2) / 2);
  const float g = 0.5f * (1 - std::sqrt(cMean7 / (cMean7 + k25To7)));
  const float a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
  const float cp1 = std::sqrt(a1 * a1 + p.b * p.b), cp2 = std::sqrt(a2 * a2 + q.b * q.b);
  // The hues as unit vectors in the (a', b') plane (none without chroma):
  // no angles are needed but the mean hue's for the blue turn below.
  const float x1 = cp1 > 0 ? a1 / cp1 : 0, y1 = cp1 > 0 ? p.b / cp1 : 0;
  const float x2 = cp2 > 0 ? a2 / cp2 : 0, y2 = cp2 > 0 ? q.b / cp2 : 0;
  const bool chromatic = cp1 * cp2 != 0;

  // dH = 2 sqrt(C1' C2') sin(dh / 2), the hue difference dh within 180
  // degrees either way: the chord between the unit vectors is 2 |sin(dh /
  // 2)|, and their cross product has the sign of dh.
  float dH = 0;
  if (chromatic) {
    const float chord = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    dH = std::sqrt(cp1 * cp2) * chord;
    if (x1 * y2 - y1 * x2 < 0) dH = -dH;
  }
  const float dL = q.l - p.l, dC = cp2 - cp1;

  const float lMean = (p.l + q.l) / 2, cpMean = (cp1 + cp2) / 2;
  // The mean hue halves the shorter arc between the two (with one colour
  // without chroma, it is the other's hue): the direction of the sum of the
  // unit vectors.
  const float sx = x1 + x2, sy = y1 + y2, sum = std::sqrt(sx * sx + sy * sy);
  const float c = sum > 0 ? sx / sum : 1, s = sum > 0 ? sy / sum : 0;
  const float hMean = AngleDegrees(s, c);
  // T from the cosine and sine of the mean hue by the multiple-angle
  // formulas, in place of four cosines.
  const float cos2 = 2 * c * c - 1, sin2 = 2 * s * c;
  const float cos3 = c * (4 * c * c - 3), sin3 = s * (3 - 4 * s * s);
  const float cos4 = 2 * cos2 * cos2 - 1, sin4 = 2 * sin2 * cos2;
  const float t = 1 - 0.17f * (c * 0.8660254f + s * 0.5f) + 0.24f * cos2 +
                  0.32f * (cos3 * 0.9945219f - sin3 * 0.1045285f) -
                  0.20f * (cos4 * 0.4539905f + sin4 * 0.8910065f);
  // The turn of the axes in the blues, whose weight exp(-turn^2) is under
  // 3e-6 more than 90 degrees from 275.
  const float turn = (hMean - 275) / 25;
  float rt = 0;
  if (std::fabs(turn) < 3.6f) {
    const float dTheta = 30 * std::exp(-turn * turn);
    const float cpMean7 = Seventh(cpMean);
    const float rc = 2 * std::sqrt(cpMean7 / (cpMean7 + k25To7));
    rt = -std::sin(2 * dTheta * kDegree) * rc;
  }
  const float l50 = (lMean - 50) * (lMean - 50);
  const float sl = 1 + 0.015f * l50 / std::sqrt(20 + l50);
  const float sc = 1 + 0.045f * cpMean;
  const float sh = 1 + 0.015f * cpMean * t;
  const float fl = dL / sl, fc = dC / sc, fh = dH / sh;
  return std::sqrt(fl * fl + fc * fc + fh * fh + rt * fc * fh);
}

CieMetric CieMetricAt(const Linear& colour) {
  // sRGB to XYZ, and each of X, Y, Z over its white.
  constexpr double kXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                 {0.2126729, 0.7151522, 0.0721750},
                                 {0.0193339, 0.1191920, 0.9503041}};
  constexpr double kWhite[3] = {0.95047, 1, 1.08883};
  const double rgb[3] = {colour.red, colour.green, colour.blue};
  double f[3], slope[3];  // the Lab curve at X, Y, Z, and its slope
  for (int i = 0; i < 3; ++i) {
    double t = 0;
    for (int k = 0; k < 3; ++k) t += kXyz[i][k] * rgb[k];
    t /= kWhite[i];
    constexpr double kDelta = 6.0 / 29;
    if (t > kDelta * kDelta * kDelta) {
      f[i] = std::cbrt(t);
      slope[i] = 1 / (3 * f[i] * f[i]);
    } else {
      f[i] = t / (3 * kDelta * kDelta) + 4.0 / 29;
      slope[i] = 1 / (3 * kDelta * kDelta);
    }
    slope[i] /= kWhite[i];
  }
  const double l = 116 * f[1] - 16, a = 500 * (f[0] - f[1]), b = 200 * (f[1] - f[2]);
  // d(L, a, b) / d(r, g, b).
  double fx[3], fy[3], fz[3], jac[3][3];
  for (int k = 0; k < 3; ++k) {
    fx[k] = slope[0] * kXyz[0][k];
    fy[k] = slope[1] * kXyz[1][k];
    fz[k] = slope[2] * kXyz[2][k];
    jac[0][k] = 116 * fy[k];
    jac[1][k] = 500 * (fx[k] - fy[k]);
    jac[2][k] = 200 * (fy[k] - fz[k]);
  }
  // CIEDE2000's weights at (L, a, b) for a small change: lightness over SL,
  // chroma (along a', b') over SC, hue (across) over SH, and the rotation
  // term between the last two.
  const double c = std::sqrt(a * a + b * b), c7 = std::pow(c, 7);
  const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + 6103515625.0)));
  const double ap = (1 + g) * a, cp = std::sqrt(ap * ap + b * b);
  double h = cp > 0 ? std::atan2(b, ap) * 180 / std::numbers::pi : 0;
  if (h < 0) h += 360;
  const double rad = std::numbers::pi / 180;
  const double t = 1 - 0.17 * std::cos((h - 30) * rad) + 0.24 * std::cos(2 * h * rad) +
                   0.32 * std::cos((3 * h + 6) * rad) - 0.20 * std::cos((4 * h - 63) * rad);
  const double l50 = (l - 50) * (l - 50);
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * cp, sh = 1 + 0.015 * cp * t;
  const double cp7 = std::pow(cp, 7);
  const double rc = 2 * std::sqrt(cp7 / (cp7 + 6103515625.0));
  const double turn = (h - 275) / 25;
  const double rt = -std::sin(2 * 30 * std::exp(-turn * turn) * rad) * rc;
  const double ur = cp > 1e-9 ? ap / cp : 1, ub = cp > 1e-9 ? b / cp : 0;  // along the chroma
  // u = P d(L, a, b): (dL / SL, dC' / SC, dH' / SH).
  const double p[3][3] = {
      {1 / sl, 0, 0}, {0, (1 + g) * ur / sc, ub / sc}, {0, -(1 + g) * ub / sh, ur / sh}};
  double k[3][3];  // u = K d(r, g, b)
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      k[i][j] = p[i][0] * jac[0][j] + p[i][1] * jac[1][j] + p[i][2] * jac[2][j];
  // DeltaE^2 = u0^2 + u1^2 + u2^2 + RT u1 u2 = d' K' W K d.
  const auto term = [&](int x, int y) {
    return k[0][x] * k[0][y] + k[1][x] * k[1][y] + k[2][x] * k[2][y] +
           rt / 2 * (k[1][x] * k[2][y] + k[2][x] * k[1][y]);
  };
  return {static_cast<float>(term(0, 0)), static_cast<float>(term(1, 1)),
          static_cast<float>(term(2, 2)), static_cast<float>(term(0, 1)),
          static_cast<float>(term(0, 2)), static_cast<float>(term(1, 2))};
}

}  // namespace kpx
