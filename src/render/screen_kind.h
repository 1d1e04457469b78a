// The kinds of screen file the renderer reads: every full-screen file kpx
// writes, each as the bytes a loader copies into memory, and every sprite
// file, shown at the top left of an otherwise black screen. A pair of files
// (AUX and BIN, DL1 and DL2) is read as one run of bytes, the auxiliary
// file's first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kpx {

enum class ScreenKind {
  kDoubleHires,        // 16,384: auxiliary bank, then main bank ("%s.2FC", AUX + BIN)
  kDoubleHiresMono,    // the same bytes, shown as 560 dots ("%s.2FM")
  kHires,              // 8,192: one hi-res page
  kHiresMono,          // the same page, shown as 280 dots
  kLores,              // "%s.SLO" (962) or "%s.STO" (802): 40, rows, then the rows
  kDoubleLores,        // "%s.DLO" (1,922) or "%s.DTO" (1,602): 80, rows, aux then main bytes
  kLoresPage,          // "%s.SL2": the lo-res page, 1,016 bytes
  kDoubleLoresPage,    // "%s.DL1" then "%s.DL2": 2,032 bytes
  kDoubleHiresSprite,  // "%s.DHR" / "%s.DHM": 'D' 'H' 'R'|'M', W, H, then H rows of W bytes
  kHiresSprite,        // "%s.RAG" / "%s.TOP" / "%s.BOT": W, H, then H rows of W bytes
};

inline constexpr size_t kLoresPageSize = 0x07F8 - 0x0400;  // 1,016

// The word --kind takes for each kind ("dhgr", "dhgr-mono", "hgr",
// "hgr-mono", "lores", "dlores", "lores-page", "dlores-page", "dhgr-sprite",
// "hgr-sprite"), and back; the words in that order, joined by ", ".
std::string_view ScreenKindName(ScreenKind kind);
std::optional<ScreenKind> ParseScreenKind(std::string_view name);
std::string ScreenKindNames();

// Whether the kind's pixels are dots of one colour (no colour burst).
bool IsMonochromeKind(ScreenKind kind);

// Whether the kind is a sprite file's (drawn where a program puts it).
bool IsSpriteKind(ScreenKind kind);

// Whether `size` bytes can be a file of this kind: the fixed sizes, for
// the compact lo-res files both the full and the mixed screen, and for the
// sprites any size from the smallest sprite's to the largest's.
bool SizeFitsKind(ScreenKind kind, size_t size);

// Whether the bytes are a whole file of the kind: its size, and for the
// compact lo-res files and the sprites a header that fits it. A double
// hi-res sprite's rows hold whole groups of seven pixels (W a multiple of
// 4, at most 80), a hi-res sprite's 1 to 40 bytes; both have 1 to 192 rows.
bool BytesFitKind(ScreenKind kind, std::span<const uint8_t> bytes);

// A sprite file's bytes placed at the top left of a black screen: the
// double hi-res screen (16,384 bytes) or hi-res page (8,192) it is cut
// from, and that screen's kind. Nullopt when the bytes do not fit the kind
// or it is no sprite kind.
struct PlacedSprite {
  ScreenKind kind;
  std::vector<uint8_t> screen;
};
std::optional<PlacedSprite> PlaceSprite(ScreenKind kind, std::span<const uint8_t> bytes);

// The rows of blocks a compact lo-res file holds (48 full, 40 mixed), from
// its two-byte header; 0 when the header does not fit the kind and size.
int CompactLoresBlockRows(ScreenKind kind, std::span<const uint8_t> bytes);

}  // namespace kpx
