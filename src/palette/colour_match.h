// Nearest-colour matching: the exact-match stage and the luminance-weighted
// distance search over the matching tables. Allocation-free; ties go to the
// lower colour index.
//
// A run matches through its ColourMatcher, which BuildMatchTables prepares.
// The matcher learns as the pixels come: the first pixel of a cell of
// 16 x 16 x 16 colours works out which colours can be nearest anywhere in
// it, and most later pixels of the cell end at one look-up. What it learns
// never changes a result, but it is written, so every match that may learn
// takes the matcher non-const. How cells are worked out and learned is the
// matcher's own business (palette/colour_match_internal.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/colour.h"
#include "core/run_settings.h"
#include "palette/palette_state.h"

namespace kpx {

// Restricts the candidate colours (the dithering engine's hi-res mode).
enum class PaletteGroup : uint8_t {
  kNone = 0,
  kOrange = 'O',  // 0, 6, 9, 15
  kGreen = 'G',   // 0, 3, 12, 15
};

// How MatchColourAt picks a matching table (from RunSettings).
struct MatchMode {
  int crossHatch = 0;         // 0 off
  int crossHatchPattern = 0;  // 1, 2 or 3
  int matchBrightness = 0;    // 0 off, 1 bright, 2 normal, 3 dim
};

inline MatchMode MatchModeOf(const RunSettings& s) {
  return MatchMode{s.crossHatch, s.crossHatchPattern, s.matchBrightness};
}

// Which matching table.
enum MatchTableIndex { kNormalTable = 0, kDimTable = 1, kBrightTable = 2 };

// (r * 299 + g * 587 + b * 114) / 255000 in double precision.
double Luma(double red, double green, double blue);

// The candidate of `group` nearest to the pixel in `table`: index 0 first,
// then 1-15 in order, a later one only when strictly nearer. Works the
// distance out directly from the table.
int NearestInTable(const MatchTable& table, PaletteGroup group, uint8_t red, uint8_t green,
                   uint8_t blue);

// A matched colour as one word: the working palette's red in bits 0-7,
// green in 8-15, blue in 16-23, and the colour's index in 24-31.
inline uint32_t PackMatch(const Rgb& colour, int index) {
  return uint32_t{colour.red} | uint32_t{colour.green} << 8 | uint32_t{colour.blue} << 16 |
         static_cast<uint32_t>(index) << 24;
}

struct DistanceTerms;  // one table's part of the matcher (colour_match_inline.h)
struct MatcherParts;   // the rest of it (colour_match_internal.h)

// The colour matcher of one run, owned by the per-run object and prepared
// by BuildMatchTables from the run's palettes; it learns while the run
// matches. Moving it keeps what it has learned.
class ColourMatcher {
 public:
  ColourMatcher();
  ~ColourMatcher();
  ColourMatcher(ColourMatcher&&) noexcept;
  ColourMatcher& operator=(ColourMatcher&&) noexcept;

  // The terms of a matching table (a MatchTableIndex), or null for a table
  // that the run's settings never pick: its pixels are searched from the
  // table itself (the same results, slower).
  DistanceTerms* Terms(int table) { return terms_[table]; }
  // For the matcher's own code: the rest of it, and taking the parts of a
  // newly prepared matcher (BuildMatchTables).
  MatcherParts& Parts() { return *parts_; }
  void Reset(std::unique_ptr<MatcherParts> parts);

 private:
  std::array<DistanceTerms*, 3> terms_{};
  std::unique_ptr<MatcherParts> parts_;
};

// NearestInTable on the normal table.
inline int NearestColour(ColourMatcher& matcher, PaletteGroup group, uint8_t red, uint8_t green,
                         uint8_t blue);

// The exact-match stage (lowest candidate whose exact-match nibbles equal
// the pixel's), then the nearest candidate in the table the mode picks:
// Y1 bright, Y2 normal, Y3 dim for every pixel; otherwise with cross-hatch
// by the parity of x + y (pattern 1: odd normal, even bright; 3: odd
// normal, even dim; else odd bright, even dim); otherwise normal.
inline int MatchColourAt(ColourMatcher& matcher, const MatchMode& mode, PaletteGroup group,
                         uint8_t red, uint8_t green, uint8_t blue, int x, int y);

// The two halves of MatchColourAt, for callers that match many pixels under
// one mode: the table it picks at (x, y), which depends only on whether
// x + y is odd, and the match on a given table (a MatchTableIndex).
inline int MatchTableAt(const MatchMode& mode, int x, int y);
inline int MatchColourIn(ColourMatcher& matcher, int table, PaletteGroup group, uint8_t red,
                         uint8_t green, uint8_t blue);
// MatchColourIn with the table's terms (TermsOf) fetched by the caller,
// once for many pixels.
inline DistanceTerms* TermsOf(ColourMatcher& matcher, int table);
inline int MatchColourWith(ColourMatcher& matcher, DistanceTerms* terms, int table,
                           PaletteGroup group, uint8_t red, uint8_t green, uint8_t blue);
// MatchColourWith with no palette group, as the PackMatch word of the
// result: the same colour, with fewer branches that depend on the pixel.
inline uint32_t MatchPackedWith(ColourMatcher& matcher, DistanceTerms* terms, int table,
                                uint8_t red, uint8_t green, uint8_t blue);
// MatchPackedWith on a table that has terms.
inline uint32_t MatchPackedIn(DistanceTerms& terms, uint8_t red, uint8_t green, uint8_t blue);
// MatchPackedIn for the colour red | green << 8 | blue << 16.
inline uint32_t MatchPackedIn(DistanceTerms& terms, uint32_t colour);

}  // namespace kpx

// The per-pixel path, inline because most pixels end at a table look-up.
#include "palette/colour_match_inline.h"  // IWYU pragma: export
