// File and volume names as the two file systems allow them.
#pragma once

#include <string>
#include <string_view>

namespace kpx {

constexpr size_t kProdosNameLength = 15;
constexpr size_t kDosNameLength = 30;

// A legal ProDOS name of 1 to 15 upper-case letters, digits and periods
// that starts with a letter: other characters become periods, a leading
// non-letter gets an "A" before it, and a longer name is cut keeping its
// extension (from the last period).
std::string LegalProdosName(std::string_view name);

// A folder path ("shows/2026") with every part made legal ("/SHOWS/A2026");
// "" for the volume directory.
std::string LegalProdosPath(std::string_view folder);

// A volume name from an image's file name without folder and extension:
// upper case, other characters periods, leading non-letters dropped, cut to
// 15; "KPX" when nothing is left.
std::string ProdosVolumeName(std::string_view imageName);

// Whether a stored name is one ProDOS accepts.
bool IsLegalProdosName(std::string_view name);

// A DOS 3.3 name: up to 30 printable characters, others become periods.
std::string LegalDosName(std::string_view name);

}  // namespace kpx
