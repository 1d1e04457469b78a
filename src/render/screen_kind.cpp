#include "render/screen_kind.h"

#include <algorithm>
#include <array>

#include "apple2/screen_image.h"

namespace kpx {
namespace {

struct KindInfo {
  ScreenKind kind;
  std::string_view name;
  size_t size;  // the fixed size; 0 for the compact lo-res files
};

constexpr std::array<KindInfo, 10> kKinds = {{
    {ScreenKind::kDoubleHires, "dhgr", 16384},
    {ScreenKind::kDoubleHiresMono, "dhgr-mono", 16384},
    {ScreenKind::kHires, "hgr", 8192},
    {ScreenKind::kHiresMono, "hgr-mono", 8192},
    {ScreenKind::kLores, "lores", 0},
    {ScreenKind::kDoubleLores, "dlores", 0},
    {ScreenKind::kLoresPage, "lores-page", kLoresPageSize},
    {ScreenKind::kDoubleLoresPage, "dlores-page", 2 * kLoresPageSize},
    {ScreenKind::kDoubleHiresSprite, "dhgr-sprite", 0},
    {ScreenKind::kHiresSprite, "hgr-sprite", 0},
}};

constexpr size_t kSpriteRows = 192;

// How a sprite file of each kind begins and how wide its rows may be.
struct SpriteLayout {
  size_t header;        // bytes before the rows; W and H are its last two
  size_t widthStep;     // W is a multiple of this
  size_t widestRow;     // and at most this
  size_t pictureBanks;  // the screen it is cut from, in banks of 8,192 bytes
};

constexpr SpriteLayout kDoubleHiresSpriteLayout = {5, 4, 80, 2};
constexpr SpriteLayout kHiresSpriteLayout = {2, 1, 40, 1};

const SpriteLayout* SpriteLayoutOf(ScreenKind kind) {
  if (kind == ScreenKind::kDoubleHiresSprite) return &kDoubleHiresSpriteLayout;
  if (kind == ScreenKind::kHiresSprite) return &kHiresSpriteLayout;
  return nullptr;
}

// Whether the bytes are a whole sprite file of this layout.
bool SpriteFits(ScreenKind kind, const SpriteLayout& layout, std::span<const uint8_t> bytes) {
  if (bytes.size() < layout.header) return false;
  if (kind == ScreenKind::kDoubleHiresSprite &&
      (bytes[0] != 'D' || bytes[1] != 'H' || (bytes[2] != 'R' && bytes[2] != 'M')))
    return false;
  const size_t width = bytes[layout.header - 2];
  const size_t rows = bytes[layout.header - 1];
  return width >= 1 && width <= layout.widestRow && width % layout.widthStep == 0 && rows >= 1 &&
         rows <= kSpriteRows && bytes.size() == layout.header + width * rows;
}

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

std::string ScreenKindNames() {
  std::string names;
  for (const KindInfo& info : kKinds) {
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return names;
}

bool IsMonochromeKind(ScreenKind kind) {
  return kind == ScreenKind::kDoubleHiresMono || kind == ScreenKind::kHiresMono;
}

bool IsSpriteKind(ScreenKind kind) {
  return SpriteLayoutOf(kind) != nullptr;
}

bool SizeFitsKind(ScreenKind kind, size_t size) {
  if (const SpriteLayout* sprite = SpriteLayoutOf(kind)) {
    return size >= sprite->header + sprite->widthStep &&
           size <= sprite->header + sprite->widestRow * kSpriteRows;
  }
  const size_t width = CompactWidth(kind);
  if (width == 0) return size == InfoOf(kind).size;
  return size == 2 + 24 * width || size == 2 + 20 * width;
}

bool BytesFitKind(ScreenKind kind, std::span<const uint8_t> bytes) {
  if (!SizeFitsKind(kind, bytes.size())) return false;
  if (const SpriteLayout* sprite = SpriteLayoutOf(kind)) return SpriteFits(kind, *sprite, bytes);
  return CompactWidth(kind) == 0 || CompactLoresBlockRows(kind, bytes) != 0;
}

std::optional<PlacedSprite> PlaceSprite(ScreenKind kind, std::span<const uint8_t> bytes) {
  const SpriteLayout* sprite = SpriteLayoutOf(kind);
  if (sprite == nullptr || !BytesFitKind(kind, bytes)) return std::nullopt;
  const size_t width = bytes[sprite->header - 2];
  const size_t rows = bytes[sprite->header - 1];
  // A double hi-res row: its first half from the auxiliary bank, its
  // second from the main bank, each from the row's first byte on.
  const size_t banks = sprite->pictureBanks;
  const size_t part = width / banks;
  PlacedSprite placed{banks == 2 ? ScreenKind::kDoubleHires : ScreenKind::kHires,
                      std::vector<uint8_t>(banks * kBankSize, 0)};
  const uint8_t* row = bytes.data() + sprite->header;
  for (size_t y = 0; y < rows; ++y) {
    const size_t start = HiresRowAddress(static_cast<int>(y)) - 0x2000;
    for (size_t bank = 0; bank < banks; ++bank, row += part)
      std::copy_n(row, part, placed.screen.begin() + bank * kBankSize + start);
  }
  return placed;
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
