#include "render/screen_kind.h"

#include <array>

namespace kpx {
namespace {

struct KindInfo {
  ScreenKind kind;
  std::string_view name;
  size_t size;  // the fixed size; 0 for the compact lo-res files
};

constexpr std::array<KindInfo, 8> kKinds = {{
    {ScreenKind::kDoubleHires, "dhgr", 16384},
    {ScreenKind::kDoubleHiresMono, "dhgr-mono", 16384},
    {ScreenKind::kHires, "hgr", 8192},
    {ScreenKind::kHiresMono, "hgr-mono", 8192},
    {ScreenKind::kLores, "lores", 0},
    {ScreenKind::kDoubleLores, "dlores", 0},
    {ScreenKind::kLoresPage, "lores-page", kLoresPageSize},
    {ScreenKind::kDoubleLoresPage, "dlores-page", 2 * kLoresPageSize},
}};

const KindInfo& InfoOf(ScreenKind kind) {
  for (const KindInfo& info : kKinds)
    if (info.kind == kind) return info;
  return kKinds[0];
}

// Bytes per text row of a compact file.
size_t CompactWidth(ScreenKind kind) {
  return kind == ScreenKind::kLores ? 40 : kind == ScreenKind::kDoubleLores ? 80 : 0;
}

}  // namespace

std::string_view ScreenKindName(ScreenKind kind) {
  return InfoOf(kind).name;
}

std::optional<ScreenKind> ParseScreenKind(std::string_view name) {
  for (const KindInfo& info : kKinds)
    if (info.name == name) return info.kind;
  return std::nullopt;
}

bool IsMonochromeKind(ScreenKind kind) {
  return kind == ScreenKind::kDoubleHiresMono || kind == ScreenKind::kHiresMono;
}

bool SizeFitsKind(ScreenKind kind, size_t size) {
  const size_t width = CompactWidth(kind);
  if (width == 0) return size == InfoOf(kind).size;
  return size == 2 + 24 * width || size == 2 + 20 * width;
}

bool BytesFitKind(ScreenKind kind, std::span<const uint8_t> bytes) {
  if (!SizeFitsKind(kind, bytes.size())) return false;
  return CompactWidth(kind) == 0 || CompactLoresBlockRows(kind, bytes) != 0;
}

int CompactLoresBlockRows(ScreenKind kind, std::span<const uint8_t> bytes) {
  const size_t width = CompactWidth(kind);
  if (width == 0 || bytes.size() < 2 || bytes[0] != width) return 0;
  const size_t textRows = bytes[1];
  if (textRows != 24 && textRows != 20) return 0;
  if (bytes.size() != 2 + textRows * width) return 0;
  return static_cast<int>(2 * textRows);
}

}  // namespace kpx
