// Preview bitmaps made from the finished screen memory.
//
// "%s.vmp" shows the screen exactly as encoded: a 16-colour 140 x 192 bitmap
// for double hi-res colour, a black-and-white 560 x 192 bitmap of the screen
// bits for double hi-res monochrome, and a black-and-white 280 x 192 bitmap of
// the raw page bits for hi-res (the encoder's page for colour, the screen
// image's first bank for monochrome). "%s.pmp", first written by the pipelines, is written
// again from the screen after the text overlay so that it shows the text.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "apple2/screen_image.h"
#include "core/colour.h"
#include "core/file_system.h"
#include "core/run_settings.h"
#include "core/run_state.h"
#include "preview/preview_context.h"

namespace kpx {

// Swaps bits 1 and 3 of a colour number: the colour's 4-bit screen pattern
// with the leftmost screen bit as the most significant bit (colour 2 is 1000,
// colour 8 is 0010). Its own inverse.
constexpr std::array<uint8_t, 16> ScreenBitOrder = {0, 1, 8,  9,  4, 5, 12, 13,
                                                    2, 3, 10, 11, 6, 7, 14, 15};

constexpr int kHiresDots = 280;
constexpr int kDhgrDots = 560;
constexpr int kPackedHiresBytes = kHiresDots / 8;  // 35

// Spreads the shown bits of row y (0-191) of an 8 KB page into one 0/1 entry
// per dot: for each of the 40 byte columns, bits 0-6 of the page's byte
// (least significant first), then, when `mainBank` is not empty, bits 0-6 of
// the main bank's byte. Bit 7 is never shown. Returns the number of entries,
// 280 or 560.
int UnpackPageBits(std::span<const uint8_t, kBankSize> page, std::span<const uint8_t> mainBank,
                   int y, std::array<uint8_t, kDhgrDots>& dots);

// UnpackPageBits on the screen image: its first bank, with the main bank
// when `withMainBank`.
int UnpackScreenBits(const ScreenImage& screen, int y, bool withMainBank,
                     std::array<uint8_t, kDhgrDots>& dots);

// Packs 280 dot entries into 35 bytes, 8 per byte, the first entry in the
// most significant bit (a 1-bit bitmap row).
void PackBits(std::span<const uint8_t, kHiresDots> dots,
              std::span<uint8_t, kPackedHiresBytes> bytes);

// Writes the "%s.vmp" header chosen by the output kind (hi-res: 280-wide
// 1-bit; monochrome: 560-wide 1-bit; otherwise the 4-bit header with the
// conversion colours in ScreenBitOrder order). Returns the row length (36 or
// 72), or 0 when the write fell short.
uint32_t WriteVmpHeader(File& file, const RunSettings& settings, const RunState& state,
                        const Palette& bitmapColours);

// Writes "%s.vmp" (names.screenPreview). 0, or -1 when it could not be
// created or written completely (then no file is left).
int WriteScreenPreview(PreviewContext& context);

// Writes "%s.pmp" (names.preview) again from the screen: 560 x 384 for
// double hi-res monochrome (every screen row twice), otherwise 280 x 192.
// 0, or -1 on failure, when `state.preview` is switched off.
int RewriteOverlayPreview(PreviewContext& context);

}  // namespace kpx
