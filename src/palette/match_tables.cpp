#include "palette/match_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/prefault.h"
#include "palette/builtin_cells.h"
#include "palette/colour_match_internal.h"

namespace kpx {
namespace {

MatchEntry Entry(double red, double green, double blue) {
  return MatchEntry{red, green, blue, Luma(red, green, blue)};
}

// The three weighted squares of a channel difference, ((t - v) / 255)^2
// times the channel's weight, in the distance's own order of operations.
struct WeightedSquares {
  double red, green, blue;
};
WeightedSquares Squares(double red, double green, double blue, double value) {
  const double dr = (red - value) / 255;
  const double dg = (green - value) / 255;
  const double db = (blue - value) / 255;
  return WeightedSquares{dr * dr * 0.299, dg * dg * 0.587, db * db * 0.114};
}

// The terms of `table`, whose cells under no palette group are `builtin`'s
// when that is not null.
std::unique_ptr<TableTerms> MakeTerms(const MatchTable& table, const Palette& work,
                                      const BuiltinCells* builtin) {
  auto terms = std::make_unique_for_overwrite<TableTerms>();
  // The tables below, and the cells a picture learns, fill most of their
  // pages.
  PrefaultForWriting(terms.get(), sizeof(TableTerms));
  if (builtin == nullptr) {
    terms->learned = std::make_unique_for_overwrite<LearnedPlanes>();
    PrefaultForWriting(terms->learned.get(), sizeof(LearnedPlanes));
  }
  terms->table = table;
  for (int i = 0; i < 16; ++i) terms->packed[i] = PackMatch(work[i], i);
  for (int n = 0; n < 16; ++n) {
    const double value = n * 16 + 8;
    for (int i = 0; i < 16; ++i) {
      const WeightedSquares w = Squares(table[i].red, table[i].green, table[i].blue, value);
      terms->referenceRed[n][i] = w.red;
      terms->referenceGreen[n][i] = w.green;
      terms->referenceBlue[n][i] = w.blue;
    }
  }
  for (int i = 0; i < 16; ++i) terms->luma[i] = table[i].luma;
  // D_i - D_c = const + a . pixel, with for each channel of weight w and
  // luma weight l / 255000:
  //   a = -1.5 * w * (T_i - T_c) / 255^2 - 2 * (l / 255000) * (luma_i - luma_c).
  // From the reference colour n * 16 + 8 a cell reaches 8 down and 7 up.
  constexpr double kWeights[3] = {0.299, 0.587, 0.114};
  constexpr double kLumaWeights[3] = {299.0 / 255000, 587.0 / 255000, 114.0 / 255000};
  for (int c = 0; c < 16; ++c) {
    for (int i = 0; i < 16; ++i) {
      const double channels[3] = {table[i].red - table[c].red, table[i].green - table[c].green,
                                  table[i].blue - table[c].blue};
      const double luma = table[i].luma - table[c].luma;
      double lowest = 0;
      for (int k = 0; k < 3; ++k) {
        const double a =
            -1.5 * kWeights[k] * channels[k] / (255.0 * 255.0) - 2 * kLumaWeights[k] * luma;
        terms->slope[c][i][1 + k] = a;
        lowest += a > 0 ? -8 * a : 7 * a;
      }
      terms->lowest[c][i] = lowest;
      const auto& gradient = terms->slope[c][i];
      terms->slope[c][i][0] = 8 * (gradient[1] + gradient[2] + gradient[3]);
    }
  }
  for (int group = 0; group < 3; ++group) {
    uint16_t distinct = 0;
    for (int i = 0; i < 16; ++i) {
      if ((kGroupCandidates[group] >> i & 1) == 0) continue;
      bool repeated = false;
      for (int j = 0; j < i; ++j) {
        const MatchEntry& a = table[i];
        const MatchEntry& b = table[j];
        repeated = repeated || ((distinct >> j & 1) != 0 && a.red == b.red && a.green == b.green &&
                                a.blue == b.blue && a.luma == b.luma);
      }
      if (!repeated) distinct = static_cast<uint16_t>(distinct | 1u << i);
    }
    terms->distinct[group] = distinct;
    for (int i = 0; i < 16; ++i) {
      terms->penalty[group][i] =
          (distinct >> i & 1) != 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
  }
  for (auto& group : terms->cells) group.fill(0);
  terms->planeKnown.fill(builtin != nullptr ? 1 : 0);
  terms->planeCells = builtin != nullptr ? builtin->planes->data() : terms->learned->planes.data();
  terms->extraPlanes = builtin != nullptr ? builtin->extra : terms->learned->extra.data();
  terms->extraCount = 0;
  return terms;
}

}  // namespace

BrightnessFactors MatchFactors(const RunSettings& s) {
  if (s.crossHatch == 0) return BrightnessFactors{0.75, 1.25};
  double f = s.crossHatch;
  if (s.crossHatchPattern != 2) f = f * 0.5;
  return BrightnessFactors{(100 - f) / 100, (100 + f) / 100};
}

bool CellsMadeFor(const BuiltinCells& cells, const MatchTable& table, const Palette& work,
                  const Palette& exactMatch) {
  for (int i = 0; i < 16; ++i) {
    if (cells.packed[i] != PackMatch(work[i], i)) return false;
  }
  // Bit for bit, so that every distance is formed from the same values.
  return std::memcmp(cells.table.data(), table.data(), sizeof table) == 0 &&
         cells.exactMatch == exactMatch;
}

void BuildMatchTables(PaletteState& p, ColourMatcher& matcher, const RunSettings& s,
                      bool builtinCells) {
  const BrightnessFactors factors = MatchFactors(s);
  for (int i = 0; i < 16; ++i) {
    const double red = p.work[i].red;
    const double green = p.work[i].green;
    const double blue = p.work[i].blue;
    p.normal[i] = Entry(red, green, blue);
    p.dim[i] = Entry(red * factors.dim, green * factors.dim, blue * factors.dim);
    double r = red * factors.bright;
    double g = green * factors.bright;
    double b = blue * factors.bright;
    if (r > 255) r = 255;
    if (g > 255) g = 255;
    if (b > 255) b = 255;
    p.bright[i] = Entry(r, g, b);
  }

  // Terms only for the tables MatchColourAt can pick under these settings;
  // NearestColour always searches the normal table.
  bool useDim = false;
  bool useBright = false;
  if (s.matchBrightness != 0) {
    useBright = s.matchBrightness == 1;
    useDim = s.matchBrightness == 3;
  } else if (s.crossHatch != 0) {
    useBright = s.crossHatchPattern != 3;
    useDim = s.crossHatchPattern != 1;
  }
  const BuiltinCells* builtin = builtinCells ? DefaultPaletteCells() : nullptr;
  if (builtin != nullptr && !CellsMadeFor(*builtin, p.normal, p.work, p.exactMatch)) {
    builtin = nullptr;
  }
  auto parts = std::make_unique_for_overwrite<MatcherParts>();
  parts->tables = {p.normal, p.dim, p.bright};
  parts->work = p.work;
  parts->terms[kNormalTable] = MakeTerms(p.normal, p.work, builtin);
  parts->terms[kDimTable] = useDim ? MakeTerms(p.dim, p.work, nullptr) : nullptr;
  parts->terms[kBrightTable] = useBright ? MakeTerms(p.bright, p.work, nullptr) : nullptr;

  // The exact-match stage as one look-up per pixel: visiting the indexes
  // from 15 down leaves the lowest candidate for each key.
  for (int group = 0; group < 3; ++group) {
    auto& lookup = parts->exact[group];
    lookup.fill(-1);
    for (int i = 15; i >= 0; --i) {
      if ((kGroupCandidates[group] >> i & 1) == 0) continue;
      const Rgb& e = p.exactMatch[i];
      if (e.red > 15 || e.green > 15 || e.blue > 15) continue;  // equals no nibble
      lookup[e.red << 8 | e.green << 4 | e.blue] = static_cast<int8_t>(i);
    }
    for (const auto& terms : parts->terms) {
      if (terms == nullptr) continue;
      std::transform(lookup.begin(), lookup.end(), terms->direct[group].begin(),
                     [](int8_t exact) { return exact >= 0 ? exact : kUnknownCell; });
    }
  }
  // The built-in cells hold the same exact matches, and every other cell
  // known.
  if (builtin != nullptr) {
    parts->terms[kNormalTable]->cells[0] = *builtin->candidates;
    parts->terms[kNormalTable]->direct[0] = *builtin->direct;
  }
  matcher.Reset(std::move(parts));
}

}  // namespace kpx
