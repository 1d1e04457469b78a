// The settings of one run: every option value with its default. Filled once
// by the command line (app/command_line.h), settled once by the run sequence
// (conflicting outputs, the messages flag, the monochrome and pseudo
// palettes), then passed as const to the stages. What the stages decide as
// they run lives in the run state (core/run_state.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/long_options.h"

namespace kpx {

struct RunSettings {
  // Output kinds.
  bool outputHires = false;  // H..., TGR...
  bool outputMono = false;   // "mono", "reverse"
  bool reverseMono = false;  // "reverse": 1-bit input read with black and white swapped
  bool outputLores = false;  // L, DL, TOP
  bool loresSingle = false;  // L: 40 columns instead of 80
  bool loresMixed = false;   // TOP: mixed screen
  int outputLayout = 1;      // 1 full screen, 2 sprite (F, "sprite")
  bool spriteMask = false;   // FM
  bool auxBinPair = false;   // A, "BIN"
  int backgroundColour = 0;  // B, 0-15

  // Mask.
  bool maskFileWanted = false;  // O with a file name; not with lo-res output
  std::string maskFileName;     // O
  int maskKeyColour = 5;        // O with a colour, H, "hgrg"

  // Dithering.
  int ditherKind = 0;       // 0 none, 1-9 built-in kernels, 10 custom
  bool serpentine = false;  // DX...
  bool errorSum = false;    // "sum", H...sum, H...clean
  bool clampAll = false;    // C, H...clip, H...clean
  int bleed = 100;          // R, 0-200, 100 neutral

  // Matching.
  int crossHatch = 0;         // 0-50, 0 off
  int crossHatchPattern = 0;  // 0-3
  int matchBrightness = 0;    // Y: 0 off, 1 bright, 2 normal, 3 dim

  // Preprocessing.
  int smoothing = 0;         // E: 0, 2 or 4
  bool halfScale = false;    // S
  bool mergePairs = false;   // M
  bool justify = false;      // J
  int32_t justifyLeft = -1;  // JL, -1 not given
  int32_t justifyTop = -1;   // JT, -1 not given

  // Previews and messages.
  bool preview = false;            // V: "%s.pmp"
  bool screenPreview = false;      // "vbmp": "%s.vmp"
  bool messages = true;            // Q turns it off
  bool keepWorkFiles = false;      // "debug"
  bool paletteBlackWhite = false;  // CP, CV

  // Hi-res encoder.
  bool hiresDoublePixels = true;  // "hgrs" clears it
  bool hiresWhitePairs = false;   // "hgrw"
  bool hiresBlackPairs = false;   // "hgrb"
  uint8_t hiresGroupBit = 0xFF;   // 0xFF free, 0x80 "hgro", 0x00 "hgrg"
  char hiresPrecedence = 0;       // 0 equal, 'O'/'G' strong, 'B'/'V' weak
  bool hiresAltNearest = false;   // "hgr2"

  // Palettes.
  int conversionPalette = 5;        // P, palette keywords, TGR
  int previewPalette = 5;           // V, palette keywords
  std::vector<int> pseudoPalettes;  // PP, at most 100 entries
  bool plainNames = false;          // "plain", "plainname"
  bool stripSizeSuffix = false;     // "base", "basename"

  // Set by the command line when it has seen its first H option.
  bool seenHiresOption = false;

  // The program's own "--" options.
  LongOptions longOptions;

  // The palette and dither files the options read (or found and could not
  // use) while they were parsed.
  std::vector<std::string> sideFilesRead;

  // Set by the library (include/kpx.h) before its runs, never by the command
  // line: a picture may also be a pixel file (input/pixel_file.h).
  bool pixelFiles = false;
};

constexpr size_t kMaxPseudoPalettes = 100;

}  // namespace kpx
