#include "convert/cie_difference.h"

#include <cmath>
#include <numbers>

namespace kpx {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180;
constexpr float k25To7 = 6103515625.0f;  // 25^7

float LabCurve(float t) {
  constexpr float kDelta = 6.0f / 29;
  return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0f / 29;
}

float Seventh(float v) {
  const float v2 = v * v, v3 = v2 * v;
  return v3 * v3 * v;
}

// The hue angle in degrees, 0-360; 0 for a colour without chroma.
float Hue(float a, float b) {
  if (a == 0 && b == 0) return 0;
  const float h = std::atan2(b, a) / kDegree;
  return h < 0 ? h + 360 : h;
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
  const float h1 = Hue(a1, p.b), h2 = Hue(a2, q.b);
  const bool chromatic = cp1 * cp2 != 0;

  float dh = 0;
  if (chromatic) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const float dL = q.l - p.l, dC = cp2 - cp1;
  const float dH = 2 * std::sqrt(cp1 * cp2) * std::sin(dh * (kDegree / 2));

  const float lMean = (p.l + q.l) / 2, cpMean = (cp1 + cp2) / 2;
  float hMean = h1 + h2;
  if (chromatic) {
    if (std::fabs(h1 - h2) <= 180)
      hMean = (h1 + h2) / 2;
    else
      hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  // T from the cosine and sine of the mean hue by the multiple-angle
  // formulas, in place of four cosines.
  const float c = std::cos(hMean * kDegree), s = std::sin(hMean * kDegree);
  const float cos2 = 2 * c * c - 1, sin2 = 2 * s * c;
  const float cos3 = c * (4 * c * c - 3), sin3 = s * (3 - 4 * s * s);
  const float cos4 = 2 * cos2 * cos2 - 1, sin4 = 2 * sin2 * cos2;
  const float t = 1 - 0.17f * (c * 0.8660254f + s * 0.5f) + 0.24f * cos2 +
                  0.32f * (cos3 * 0.9945219f - sin3 * 0.1045285f) -
                  0.20f * (cos4 * 0.4539905f + sin4 * 0.8910065f);
  const float turn = (hMean - 275) / 25;
  const float dTheta = 30 * std::exp(-turn * turn);
  const float cpMean7 = Seventh(cpMean);
  const float rc = 2 * std::sqrt(cpMean7 / (cpMean7 + k25To7));
  const float l50 = (lMean - 50) * (lMean - 50);
  const float sl = 1 + 0.015f * l50 / std::sqrt(20 + l50);
  const float sc = 1 + 0.045f * cpMean;
  const float sh = 1 + 0.015f * cpMean * t;
  const float rt = -std::sin(2 * dTheta * kDegree) * rc;
  const float fl = dL / sl, fc = dC / sc, fh = dH / sh;
  return std::sqrt(fl * fl + fc * fc + fh * fh + rt * fc * fh);
}

}  // namespace kpx
