// Writes the C++ source of the built-in matching cells (palette/builtin_cells.h),
// src/palette/builtin_cells_data.cpp: the default palette's normal table as
// a run with the default settings makes it, with every cell under no palette
// group learned by the program's own matching code. Run it after a change to
// how cells are worked out (the test of the built-in cells says when):
//
//   cmake --build build/release --target builtin_cells
//
// or by hand: make_builtin_cells output.cpp
#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/output_sink.h"
#include "core/run_settings.h"
#include "palette/builtin_cells.h"
#include "palette/colour_match_internal.h"
#include "palette/match_tables.h"
#include "palette/palette_selection.h"

namespace {

using kpx::TableTerms;

// Doubles as hexadecimal floating point, which reads back bit for bit.
std::string Double(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

void WriteTerms(std::FILE* out, const kpx::PaletteState& p, const TableTerms& terms) {
  std::fprintf(out, "constexpr std::array<PlaneCell, kMatchCells> kPlanes = {{\n");
  for (const kpx::PlaneCell& cell : terms.learned->planes) {
    std::fprintf(out,
                 "    {%" PRId64 ", {%" PRId64 ", %" PRId64 ", %" PRId64 "}, {0x%08" PRIX32
                 ", 0x%08" PRIX32 ", 0x%08" PRIX32 "}, %" PRIu32 "},\n",
                 cell.k, cell.a[0], cell.a[1], cell.a[2], cell.result[0], cell.result[1],
                 cell.result[2], cell.extra);
  }
  std::fprintf(out, "}};\n\nconstexpr std::array<uint16_t, kMatchCells> kCandidates = {{");
  for (int key = 0; key < kpx::kMatchCells; ++key) {
    std::fprintf(out, "%s0x%04X,", key % 12 == 0 ? "\n    " : " ", terms.cells[0][key]);
  }
  std::fprintf(out, "\n}};\n\nconstexpr std::array<int8_t, kMatchCells> kDirect = {{");
  for (int key = 0; key < kpx::kMatchCells; ++key) {
    std::fprintf(out, "%s%d,", key % 20 == 0 ? "\n    " : " ", terms.direct[0][key]);
  }
  std::fprintf(out, "\n}};\n\n");
  // At least one entry, so that the array is never empty.
  const int extraCount = terms.extraCount;
  std::fprintf(out, "constexpr ExtraPlanes kExtra[%d] = {\n", extraCount > 0 ? extraCount : 1);
  for (int i = 0; i < extraCount; ++i) {
    const kpx::ExtraPlanes& e = terms.learned->extra[i];
    std::fprintf(out, "    {{%" PRId64 ", %" PRId64 "}, {{", e.k[0], e.k[1]);
    for (int w = 0; w < 2; ++w) {
      std::fprintf(out, "%s{%" PRId64 ", %" PRId64 ", %" PRId64 "}", w == 0 ? "" : ", ", e.a[w][0],
                   e.a[w][1], e.a[w][2]);
    }
    std::fprintf(out, "}}, {");
    for (size_t j = 0; j < e.result.size(); ++j) {
      std::fprintf(out, "%s0x%08" PRIX32, j == 0 ? "" : ", ", e.result[j]);
    }
    std::fprintf(out, "}},\n");
  }
  if (extraCount == 0) std::fprintf(out, "    {},\n");
  std::fprintf(out, "};\n\nconstexpr BuiltinCells kCells = {\n    {{\n");
  for (const kpx::MatchEntry& e : terms.table) {
    std::fprintf(out, "        {%s, %s, %s, %s},\n", Double(e.red).c_str(), Double(e.green).c_str(),
                 Double(e.blue).c_str(), Double(e.luma).c_str());
  }
  std::fprintf(out, "    }},\n    {{");
  for (uint32_t word : terms.packed) std::fprintf(out, "0x%08" PRIX32 ", ", word);
  std::fprintf(out, "}},\n    {{");
  for (const kpx::Rgb& nibbles : p.exactMatch) {
    std::fprintf(out, "{%d, %d, %d}, ", nibbles.red, nibbles.green, nibbles.blue);
  }
  std::fprintf(out,
               "}},\n    &kPlanes,\n    &kCandidates,\n    &kDirect,\n    kExtra,\n    %d,\n};\n",
               extraCount);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_builtin_cells output.cpp\n");
    return 2;
  }
  kpx::RunSettings settings;
  kpx::PaletteState p;
  kpx::DiscardOutput out;
  kpx::SelectPalettes(p, settings.conversionPalette, settings.previewPalette, true, settings, out);
  kpx::ColourMatcher matcher;
  kpx::BuildMatchTables(p, matcher, settings, false);
  TableTerms& terms = kpx::Full(*matcher.Terms(kpx::kNormalTable));
  kpx::LearnAllCells(terms);

  const std::string path = argv[1];
  const std::string partial = path + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) {
    std::perror(partial.c_str());
    return 1;
  }
  std::fprintf(file,
               "// The default palette's matching cells, made by tools/make_builtin_cells;\n"
               "// not to be edited (palette/builtin_cells.h says how to make it again).\n"
               "// clang-format off\n"
               "#include \"palette/builtin_cells.h\"\n\n"
               "namespace kpx {\nnamespace {\n\n");
  WriteTerms(file, p, terms);
  std::fprintf(file,
               "\n}  // namespace\n\n"
               "const BuiltinCells* DefaultPaletteCells() { return &kCells; }\n\n"
               "}  // namespace kpx\n");
  // Renamed into place only when whole, so that a failed run leaves no
  // source that a later build would take as made.
  if (std::fclose(file) != 0 || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
