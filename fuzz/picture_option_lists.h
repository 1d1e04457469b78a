// The option lists the picture fuzz target runs its input under. The first
// byte of an input picks one (its low seven bits, modulo the count); the
// corpus generator reads the same table to give every list seeds of the
// picture kind it converts.
#pragma once

#include <string>
#include <vector>

namespace kpx::fuzz {

// The kind of picture an option list is meant for.
enum class PictureKind {
  kColour,  // any 24-bit or indexed picture up to 280 x 192 or a classic size
  kMono,    // 280 x 192 or 560 x 192 (1-bit) or 560 x 384
  kLores,   // one of the lo-res input sizes
  kSprite,  // a small picture
};

struct OptionList {
  std::vector<std::string> options;
  PictureKind kind = PictureKind::kColour;
  bool overlayText = false;  // "scene.txt" is there
};

// Beside the picture the file system holds "k.txt" (a custom kernel,
// kKernelFile), "pal.txt" (a palette file, kPaletteFile), "mask.bmp" (a valid
// colour mask) and, for the lists that ask for it, "scene.txt"
// (kOverlayFile).
inline constexpr const char* kKernelFile =
    "# a custom kernel\n16\n0,0,0,0,0,*,7,0,0,0,0\n0,0,0,0,3,5,1,0,0,0,0\n0,0,0,0,0,1,0,0,0,0,0\n";
inline constexpr const char* kPaletteFile =
    "GIMP Palette\nName: test\n#\n"
    "  0   0   0\tblack\n148 12 125\n32 54 212\n188 55 255\n51 111 0\n126 126 126\n"
    "7 168 225\n158 172 255\n99 77 0\n249 86 29\n126 126 126\n255 129 236\n67 200 0\n"
    "221 206 23\n93 248 133\n255 255 255\n";
inline constexpr const char* kOverlayFile = "HELLO\n\n# comment\nWorld #2\n";

inline const std::vector<OptionList>& PictureOptionLists() {
  using K = PictureKind;
  static const std::vector<OptionList> lists = {
      {{}},
      // Each dither kind, and what changes the dithering.
      {{"D1"}},
      {{"D2"}},
      {{"D3"}},
      {{"D4"}},
      {{"D5"}},
      {{"D6"}},
      {{"D7"}},
      {{"D8"}},
      {{"D9"}},
      {{"Dk.txt"}},
      {{"DX1"}},
      {{"DX4", "sum"}},
      {{"D2", "sum", "C"}},
      {{"D1", "R50"}},
      {{"D3", "R-40", "C"}},
      {{"DX", "Dk.txt", "R200"}},
      {{"photo"}},
      {{"both"}},
      {{"art"}},
      {{"X1"}},
      {{"X3", "Z10"}},
      {{"Y1"}},
      {{"Y3", "D1"}},
      {{"CP"}},
      // Hi-res with each H form.
      {{"H"}},
      {{"HO"}},
      {{"HG"}},
      {{"HB"}},
      {{"HV"}},
      {{"hgr"}},
      {{"hgrs"}},
      {{"hgrw", "hgrs"}},
      {{"hgrb", "hgrs"}},
      {{"hgro"}},
      {{"hgrg"}},
      {{"hgr2", "D1"}},
      {{"hgrclean"}},
      {{"hgrsclip", "D4"}},
      {{"hgrwsum", "D1"}},
      {{"TGR"}},
      {{"HO", "D1", "V", "vbmp"}},
      {{"H", "A"}},
      // Monochrome.
      {{"mono"}, K::kMono},
      {{"reverse"}, K::kMono},
      {{"mono", "A"}, K::kMono},
      {{"mono", "plain"}, K::kMono},
      {{"mono", "V", "vbmp"}, K::kMono},
      {{"reverse", "D4", "V"}, K::kMono},
      {{"mono", "debug"}, K::kMono},
      {{"mono", "DX2", "sum", "R150"}, K::kMono},
      {{"mono", "H"}, K::kMono},
      {{"mono", "F"}, K::kMono},
      // Lo-res and double lo-res, with the crop options.
      {{"L"}, K::kLores},
      {{"DL"}, K::kLores},
      {{"TOP"}, K::kLores},
      {{"L", "TOP"}, K::kLores},
      {{"L", "A"}, K::kLores},
      {{"DL", "A"}, K::kLores},
      {{"TOP", "BIN"}, K::kLores},
      {{"DL", "J", "JL3", "JT2"}, K::kLores},
      {{"L", "TOP", "JT5"}, K::kLores},
      {{"TOP", "JL9", "JT1"}, K::kLores},
      {{"DL", "JL-5", "JT99"}, K::kLores},
      {{"DL", "V", "D1"}, K::kLores},
      {{"L", "E4"}, K::kLores},
      {{"L", "debug", "V"}, K::kLores},
      {{"DL", "F"}, K::kLores},
      // Sprites.
      {{"F"}, K::kSprite},
      {{"FM"}, K::kSprite},
      {{"sprite"}, K::kSprite},
      {{"F", "H"}, K::kSprite},
      {{"FM", "H"}, K::kSprite},
      {{"F", "Q"}, K::kSprite},
      {{"FM", "Q", "B3"}, K::kSprite},
      {{"F", "S"}, K::kSprite},
      {{"F", "H", "S"}, K::kSprite},
      {{"sprite", "V", "D1"}, K::kSprite},
      {{"PP3", "F", "Q"}, K::kSprite},
      // Scaling, smoothing and previews.
      {{"S"}},
      {{"S", "M"}},
      {{"S1"}},
      {{"S", "M", "D1", "B9"}},
      {{"E"}},
      {{"E4"}},
      {{"E4", "D1"}},
      {{"E", "debug"}},
      {{"V"}},
      {{"vbmp"}},
      {{"V", "vbmp", "A"}},
      {{"V", "D1"}},
      // Classic sizes and cropping.
      {{"J"}},
      {{"J", "M"}},
      {{"JL100", "JT50"}},
      {{"J", "JL0", "JT0", "D1"}},
      // The rest: file pairs, work files, background, mask, palettes, overlay.
      {{"A"}},
      {{"BIN", "vbmp"}},
      {{"debug"}},
      {{"debug", "E", "V"}},
      {{"B6"}},
      {{"Q"}},
      {{"Omask"}},
      {{"Omask", "D1"}},
      {{"Omask", "H", "O9"}},
      {{"Ppal.txt"}},
      {{"Vpal.txt", "V"}},
      {{"PP3", "PP0"}},
      {{"V"}, K::kColour, true},
      {{"H", "V", "vbmp"}, K::kColour, true},
      {{"mono", "V"}, K::kMono, true},
      {{"hgr", "Dk.txt"}},
      // Any picture scaled to each kind of canvas.
      {{"--fit"}},
      {{"--fit=crop", "D1"}},
      {{"--fit=stretch", "mono"}},
      {{"--fit", "L", "TOP"}},
      {{"--fit", "F", "S"}},
      // The quality mode, one pass and by search. A double hi-res or hi-res
      // search with the descent after it takes some 15 s a screen under the
      // fuzzing build, which would spend a target's fuzzing time on a few
      // inputs; its unit tests run it under the sanitizers.
      {{"--quality"}},
      {{"--fit", "L", "--quality=best", "--lookahead=1"}},
      {{"--fit", "Omask", "--quality=best", "--lookahead=1"}},
      {{"mono", "--quality=best"}, K::kMono},
  };
  return lists;
}

}  // namespace kpx::fuzz
