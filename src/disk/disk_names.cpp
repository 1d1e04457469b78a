/*
 * Turns free text into names that ProDOS and DOS 3.3 can store, and a moment into a ProDOS date.
 * The ProDOS names are first mapped character for character to upper case and periods, then each
 * function settles the first letter and the length in its own way. No state is kept, and whether a
 * name is already taken is left to the caller.
 */
#include "disk/disk_names.h"

#include <cctype>
#include <ctime>

#include "disk/disk_types.h"

namespace kpx {
namespace {

// Plain ASCII ranges, so the result does not depend on the locale.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameCharacter(char c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == '.';
}

// Upper case, every character outside letters, digits and periods a period.
std::string ProdosCharacters(std::string_view name) {
  std::string out;
  for (char c : name) {
    out +=
        IsNameCharacter(c) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : '.';
  }
  return out;
}

}  // namespace

std::string LegalProdosName(std::string_view name) {
  std::string legal = ProdosCharacters(name);
  // Comes before the length test, so the added "A" counts towards the 15.
  if (legal.empty() || !IsLetter(legal[0])) legal.insert(legal.begin(), 'A');
  if (legal.size() <= kProdosNameLength) return legal;
  const size_t dot = legal.rfind('.');
  const size_t extension = dot == std::string::npos || dot == 0 ? 0 : legal.size() - dot;
  // An extension of 15 or more would leave no room for a first letter.
  if (extension == 0 || extension >= kProdosNameLength) return legal.substr(0, kProdosNameLength);
  // "AVERYLONGPICTURENAME.2FC" has a 4-character extension: 11 characters of the stem stay.
  return legal.substr(0, kProdosNameLength - extension) + legal.substr(dot);
}

std::string LegalProdosPath(std::string_view folder) {
  std::string path;
  while (!folder.empty()) {
    const size_t slash = folder.find('/');
    const std::string_view part = folder.substr(0, slash);
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
    // Empty parts are skipped, so "a//b/" gives "/A/B".
    if (!part.empty()) path.append("/").append(LegalProdosName(part));
  }
  return path;
}

std::string ProdosVolumeName(std::string_view imageName) {
  const size_t slash = imageName.rfind('/');
  if (slash != std::string_view::npos) imageName.remove_prefix(slash + 1);
  const size_t dot = imageName.rfind('.');
  if (dot != std::string_view::npos) imageName = imageName.substr(0, dot);
  std::string legal = ProdosCharacters(imageName);
  const size_t first = legal.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  legal = first == std::string::npos ? "" : legal.substr(first, kProdosNameLength);
  return legal.empty() ? "KPX" : legal;
}

bool IsLegalProdosName(std::string_view name) {
  if (name.empty() || name.size() > kProdosNameLength || !IsLetter(name[0])) return false;
  for (char c : name) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

std::string LegalDosName(std::string_view name) {
  std::string legal;
  // Bytes from 0x80 up fail one of the two tests whether char is signed or not.
  for (char c : name.substr(0, kDosNameLength)) legal += c >= 0x20 && c < 0x7F ? c : '.';
  return legal;
}

DiskDate DiskDateOf(int64_t secondsSince1970) {
  const std::time_t moment = static_cast<std::time_t>(secondsSince1970);
  std::tm t{};
  if (gmtime_r(&moment, &t) == nullptr) return {};
  DiskDate d;
  // tm_year counts from 1900 and tm_mon from 0: 2026 is 126, stored as 26.
  d.date = static_cast<uint16_t>((t.tm_year % 100) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  d.minute = static_cast<uint8_t>(t.tm_min);
  d.hour = static_cast<uint8_t>(t.tm_hour);
  return d;
}

}  // namespace kpx
