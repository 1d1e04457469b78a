/*
 * Turns the option arguments after the input name into run settings, through tables that pair
 * words or letters with small actions. Each argument passes through the same chain: long options
 * go to their own parser, then whole-word keywords are tried, then a leading TGR is rewritten as
 * an H option, and last the first letter picks an action. The actions write into the Conversion's
 * settings, so a later option can overwrite or build on an earlier one. D, P and V also try to
 * read a file and fall back to letter or number codes when that fails. The same tables supply most
 * of the vocabulary handed out for the help texts, so a new table entry shows up there by itself.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "app/long_options.h"
#include "app/run_notes.h"
#include "convert/dither_engine.h"
#include "convert/dither_file.h"
#include "core/decimal.h"
#include "core/file_reason.h"
#include "palette/palette_file.h"

namespace kpx {
namespace {

// ASCII letters only, whatever the locale; any other byte comes back unchanged, so accented
// letters are matched exactly.
constexpr char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The character at `index` upper-cased; 0 past the end of the text.
char UpperAt(const std::string& text, size_t index) {
  return index < text.size() ? Upper(text[index]) : '\0';
}

// The decimal number that starts at `index`; 0 past the end of the text.
int32_t NumberAt(const std::string& text, size_t index) {
  return index < text.size() ? ParseDecimal(text.c_str() + index) : 0;
}

// The guard matters when index lies beyond the end, where substr would throw; at exactly the end
// both ways give an empty text.
std::string RestAfter(const std::string& text, size_t index) {
  return index < text.size() ? text.substr(index) : std::string();
}

// ---- Side files -----------------------------------------------------------

// Every D, P and V option tries its text as a file name before anything
// else; only a text that looks like a file's name ("mypal.gpl",
// "kernels/k1") gets a note when no file of that name can be read.
bool LooksLikeFileName(const std::string& text) {
  return text.find_first_of("./") != std::string::npos;
}

// Why the file cannot be read, or empty when it can (it was read, or its
// contents were refused).
std::string UnreadableReason(FileSystem& files, const std::string& name) {
  // Opened just to learn whether it can be read; nothing is taken from it. LastError is asked
  // straight after the failed Open, before another file call could replace the answer.
  std::unique_ptr<File> file = files.Open(name, OpenMode::kReadText);
  if (!file) return FileErrorText(files.LastError());
  file->Close();
  return {};
}

// A side file the option could not use: one found there is still a file the
// run reads (kept from being replaced); one that cannot be read gets a note
// with what is used instead, unless the argument is a picture's name read
// as an option, which has a note of its own.
void NoteUnreadSideFile(Conversion& run, const std::string& argument, const std::string& name,
                        const char* kind, const std::string& instead) {
  // The file is opened a second time here because the option's own reader reports only that it
  // failed, not whether the file was missing or its contents were refused.
  const std::string reason = UnreadableReason(run.files, name);
  if (reason.empty()) {
    // Recorded ahead of the quiet test below, so --quiet holds back the note but not the
    // protection of the file.
    run.settings.sideFilesRead.push_back(name);
    return;
  }
  // A plain code such as "D3" or "PK" also arrives here after its file was not found; without a
  // dot or slash in the name it passes silently.
  if (run.settings.longOptions.quiet || !LooksLikeFileName(name)) return;
  if (HasPictureExtension(argument)) return;
  run.err.Print("kpx: cannot read the %s file %s: %s; %s\n", kind, name.c_str(), reason.c_str(),
                instead.c_str());
}

// ---- Usage ----------------------------------------------------------------

constexpr const char* kUsageLines[] = {
    kBanner,
    "Usage: \"kpx input.bmp options\"",
    "Input format: mono, 16 color, 256 color, or 24-bit Version 3 uncompressed BMP",
    "Default DHGR Colored Output: Full Screen Apple II A2FC file",
    "Optional Usage: \"kpx input.bmp hgr options\"",
    "  For HGR Colored Output: Full Screen Apple II BIN file",
    "Optional Usage: \"kpx input.bmp mono options\"",
    "  For Mono Output: Full Screen Apple II DHGR A2FM or HGR BIN file",
    "Free Scaled Input Sizes: Full Screen (default) or DHGR Sprite (option F) output",
    "  Full Scale: from 1 x 1 to 140 x 192 (default) - HGR and DHGR",
    "  Half Scale: from 1 x 1 to 280 x 192 (scaling option S2) - HGR and DHGR",
    "HGR and DHGR Fixed Scaled Input Sizes: Full Screen Output (default)",
    "  140 x 192 - Full Scale (for LGR use 40 x 48, for DLGR use 80 x 48)",
    "  280 x 192 - Double Width Scale (for LGR and DLGR use 160 x 96)",
    "  320 x 200 - Classic Size (also used for LGR and DLGR windowboxed output)",
    "  560 x 384 - Quadruple Width, Double Height Scale (also for LGR and DLGR)",
    "  640 x 400 - Classic Size (also used for LGR and DLGR mixed screen output)",
    "  640 x 480 - Classic Size (also used for LGR and DLGR full screen output)",
    "Full Screen Dithered Output (optional): Option D (D1 to D9)",
    "Optional Usage: \"kpx input.bmp L (or DL) options\"",
    "  For Color LGR or DLGR Full Screen or Mixed Screen (option \"TOP\") Output",
    "See documentation for more information including additional input size info",
    "",  // end of the table
};

// ---- Keywords, tested before the option letter ----------------------------

using SettingsAction = void (*)(RunSettings&);

// The whole word must match. The actions get just the settings, so a keyword cannot print or touch
// files; options that need that go through the letter table.
struct Keyword {
  const char* word;
  SettingsAction apply;
};

void SelectMono(RunSettings& s) {
  s.outputMono = true;
  // Mono output needs some dithering, but a kind picked earlier stays: "D3 mono" and "mono D3"
  // both end with kind 3.
  if (s.ditherKind == 0) s.ditherKind = 1;
}

constexpr Keyword kKeywords[] = {
    {"debug", [](RunSettings& s) { s.keepWorkFiles = true; }},
    {"photo", [](RunSettings& s) { s.ditherKind = 1; }},
    {"art",
     [](RunSettings& s) {
       s.crossHatch = 25;
       s.crossHatchPattern = 2;
     }},
    {"both",
     [](RunSettings& s) {
       s.ditherKind = 1;
       s.crossHatch = 15;
       s.crossHatchPattern = 2;
     }},
    {"sprite", [](RunSettings& s) { s.outputLayout = 2; }},
    {"BIN", [](RunSettings& s) { s.auxBinPair = true; }},
    {"sum", [](RunSettings& s) { s.errorSum = true; }},
    {"mono", SelectMono},
    {"reverse",
     [](RunSettings& s) {
       SelectMono(s);
       s.reverseMono = true;
     }},
};

// ---- Colours --------------------------------------------------------------

struct ColourName {
  // Several names may share a number, as "dgray" and "dgrey" do for 5; the lookup returns the
  // first match.
  const char* name;
  int colour;
};

constexpr ColourName kColourNames[] = {
    {"black", 0},  {"red", 1},   {"dblue", 2},   {"purple", 3},  {"dgreen", 4}, {"dgray", 5},
    {"dgrey", 5},  {"mblue", 6}, {"lblue", 7},   {"brown", 8},   {"orange", 9}, {"lgray", 10},
    {"lgrey", 10}, {"pink", 11}, {"lgreen", 12}, {"yellow", 13}, {"aqua", 14},  {"white", 15},
};

// ---- Palettes (options P and V) -------------------------------------------

struct PaletteKeyword {
  // The word is compared with what follows the P or V, so "Pkegs" finds "kegs". Several words may
  // give one number.
  const char* word;
  int number;
  bool both;  // sets the conversion and the preview palette, not just the own one
};

constexpr PaletteKeyword kPaletteKeywords[] = {
    {"kegs32", 0, true},  {"kegs", 0, true},        {"cider", 1, true},    {"ciderpress", 1, true},
    {"old", 2, true},     {"new", 3, true},         {"applewin", 3, true}, {"wikipedia", 4, true},
    {"wiki", 4, true},    {"marlock", 5, true},     {"todhr", 5, true},    {"ntsc", 5, true},
    {"rgb", 12, true},    {"super", 12, true},      {"gs", 12, true},      {"jace", 13, true},
    {"blurry", 13, true}, {"quarnelixo", 14, true}, {"canvas", 7, false},  {"bmp", 8, false},
    {"win16", 8, false},  {"xmp", 9, false},        {"win32", 9, false},   {"vga", 10, false},
    {"pcx", 11, false},
};

struct PaletteLetter {
  char letter;
  int number;
};

constexpr PaletteLetter kPaletteLetters[] = {
    {'K', 0}, {'C', 1},  {'O', 2},  {'N', 3},  {'W', 4},  {'S', 5},
    {'E', 5}, {'R', 12}, {'G', 12}, {'J', 13}, {'V', 14},
};

// Inclusive upper bound for numbers typed after P, V and PP. Numbers 6, 15 and 16 have no keyword
// or letter in the tables above, so with P and V they are reached by typing the number.
constexpr int kHighestPalette = 16;

// The rest of options P and V when they name no palette file that can be
// read: a pseudo palette number after PP, a palette letter or a number.
void PaletteNumberOption(const std::string& text, int& own, RunSettings& s) {
  const char second = UpperAt(text, 1);
  // PP adds to a list and leaves `own` alone: "PP12" appends 12. A number out of range, the pseudo
  // slot itself, or an entry beyond kMaxPseudoPalettes is dropped without a message. V comes
  // through here too, so "VP12" does the same.
  if (second == 'P' && text.size() > 2 && IsDigit(text[2])) {
    const int32_t n = NumberAt(text, 2);
    if (n < 0 || n > kHighestPalette || n == kPseudoSlot) return;
    if (s.pseudoPalettes.size() < kMaxPseudoPalettes) s.pseudoPalettes.push_back(n);
    return;
  }
  // Just the one character after the option letter counts, so whatever follows it is ignored: "PK"
  // and "Pkernel.gpl" both give 0.
  for (const PaletteLetter& letter : kPaletteLetters) {
    if (letter.letter == second) {
      own = letter.number;
      return;
    }
  }
  if (IsDigit(second)) {
    // "P12" sets 12; "P17" is above the limit and leaves the palette as it was.
    const int32_t n = NumberAt(text, 1);
    if (n >= 0 && n <= kHighestPalette) own = n;
  }
}

// Options P (own = conversion palette) and V (own = preview palette).
void SelectPalette(const std::string& text, int& own, Conversion& run) {
  // `own` refers to a field inside these same settings, either conversionPalette or
  // previewPalette, so writing through one is seen through the other.
  RunSettings& s = run.settings;
  const char second = UpperAt(text, 1);
  const std::string rest = RestAfter(text, 1);
  // Each palette keyword starts with a letter, so a text starting with a digit, dot or slash skips
  // them. Keywords win over files: "Pgs" picks palette 12 even beside a file called gs, while
  // "P./gs" reads the file.
  if (second > '9') {
    for (const PaletteKeyword& keyword : kPaletteKeywords) {
      if (!KeywordEquals(rest, keyword.word)) continue;
      if (keyword.both) {
        s.conversionPalette = keyword.number;
        s.previewPalette = keyword.number;
      } else {
        own = keyword.number;
      }
      return;
    }
  }
  // P and V load into the same catalogue slot, so a later palette file takes the place of an
  // earlier one. Zero means the file was read.
  if (LoadPaletteFile(run.files, run.out, rest, run.palettes.catalogue.slots[kImportedSlot]) == 0) {
    own = kImportedSlot;
    s.sideFilesRead.push_back(rest);
    return;
  }
  // Kept so the note can tell whether the fallback changed anything. With palette 5 in use, an
  // unreadable "Pmypal.gpl" has no code letter M and reports that 5 stays; "Pkernel.gpl" falls to
  // K and reports that 0 is used instead.
  const int before = own;
  PaletteNumberOption(text, own, s);
  // Comparing addresses tells which option called, since P and V differ here just in the field
  // they pass.
  const char* which = &own == &s.previewPalette ? "preview palette" : "palette";
  NoteUnreadSideFile(run, text, rest, "palette",
                     std::string(which) + " " + std::to_string(own) +
                         (own == before ? " stays in use" : " is used instead"));
}

// ---- Option H -------------------------------------------------------------

void BlackOut(Conversion& run, std::initializer_list<int> entries) {
  // Changes the run's own catalogue entry in place. Calls add up, because nothing in the H options
  // puts a blackened colour back.
  Palette& palette = run.palettes.catalogue.slots[kHiresMarkSlot];
  for (int entry : entries) palette[static_cast<size_t>(entry)] = Rgb{0, 0, 0};
}

// Zero stands for equal precedence. A precedence chosen earlier, say by "HG", is kept; a bare "H"
// read later sets it back to zero.
void WeakPrecedenceIfEqual(RunSettings& s) {
  if (s.hiresPrecedence == 0) s.hiresPrecedence = 'B';
}

// Compared with the four characters left after any tail word has been cut. The actions take the
// whole Conversion because they print and may black out palette entries.
struct HiresWord {
  const char* word;
  void (*apply)(Conversion&);
};

constexpr HiresWord kHiresWords[] = {
    {"hgrs",
     [](Conversion& run) {
       WeakPrecedenceIfEqual(run.settings);
       run.settings.hiresDoublePixels = false;
       run.out.Print("HGR Option S: single color pixels\n");
     }},
    {"hgrw",
     [](Conversion& run) {
       WeakPrecedenceIfEqual(run.settings);
       run.out.Print("HGR Option W: double color and white pixels\n");
       run.settings.hiresDoublePixels = true;
       run.settings.hiresWhitePairs = true;
     }},
    {"hgrb",
     [](Conversion& run) {
       WeakPrecedenceIfEqual(run.settings);
       run.out.Print("HGR Option B: double color and black pixels\n");
       run.settings.hiresDoublePixels = true;
       run.settings.hiresBlackPairs = true;
     }},
    {"hgro",
     [](Conversion& run) {
       run.out.Print("HGR Option O: Orange and Blue Palette Only\n");
       // HiresOption leaves 0, 3, 6, 9, 12 and 15 showing; taking away 3 and 12 here leaves 6 and
       // 9 beside black and white.
       BlackOut(run, {3, 12});
       run.settings.hiresGroupBit = 0x80;
       run.settings.hiresAltNearest = false;
     }},
    {"hgrg",
     [](Conversion& run) {
       // Replaces the key colour 3 that HiresOption sets on the first H option. Entry 6 is one of
       // the two blacked out just below.
       run.settings.maskKeyColour = 6;
       run.out.Print("HGR Option G: Green and Violet Palette Only\n");
       BlackOut(run, {6, 9});
       run.settings.hiresGroupBit = 0x00;
       run.settings.hiresAltNearest = false;
     }},
    {"hgr2",
     [](Conversion& run) {
       run.out.Print("HGR alternate nearest color option\n");
       run.settings.hiresAltNearest = true;
     }},
};

// A word that may end an H option after its first three or four characters
// ("hgrclean", "hgrsclip"); it is printed as typed and cut off.
struct HiresTail {
  const char* word;
  const char* message;
  bool errorSum;
  bool clampAll;
};

// One tail at most is applied per argument. "clean" does what "sum" and "clip" do together: it
// sets both errorSum and clampAll.
constexpr HiresTail kHiresTails[] = {
    {"clean", "HGR Option X: %s\n", true, true},
    {"clip", "HGR Option Y: %s\n", false, true},
    {"sum", "HGR Option Z: %s\n", true, false},
};

// Applies and removes the tail word, if the text ends with one.
void CutHiresTail(std::string& text, Conversion& run) {
  for (const HiresTail& tail : kHiresTails) {
    const size_t tailLength = std::char_traits<char>::length(tail.word);
    for (size_t start : {size_t{3}, size_t{4}}) {
      // The exact length decides where the tail may start. "hgrsclip" has 8 characters, so the 4
      // of "clip" fit at start 4 and not at 3. It also guarantees that substr stays within the
      // text.
      if (text.size() != start + tailLength) continue;
      const std::string word = text.substr(start);
      if (!KeywordEquals(word, tail.word)) continue;
      run.out.Print(tail.message, word.c_str());
      if (tail.errorSum) run.settings.errorSum = true;
      if (tail.clampAll) run.settings.clampAll = true;
      // What remains has three or four characters ("hgr", "hgrs"), and HiresOption goes on with it
      // as if the tail had never been typed.
      text.resize(start);
      return;
    }
  }
}

void HiresOption(const std::string& argument, Conversion& run) {
  RunSettings& s = run.settings;
  s.outputHires = true;
  // The default key colour is set once, on the first H option. A colour from O given before that
  // is replaced by 3; one given afterwards survives further H options.
  if (!s.seenHiresOption) {
    s.seenHiresOption = true;
    s.maskKeyColour = 3;
  }
  std::string text = argument;
  CutHiresTail(text, run);
  // The length after cutting the tail sorts the forms: "H" or "HB" set the precedence, "hgr" makes
  // an equal one weak, and four characters are looked up in kHiresWords. Other lengths change
  // nothing here, though hi-res output is already on.
  switch (text.size()) {
    case 1:
    case 2: {
      const char c = UpperAt(text, 1);
      if (c == '\0') {
        run.out.Print("HGR Precedence Over-ride: Equal\n");
      } else if (c == 'B' || c == 'V') {
        run.out.Print("HGR Precedence Over-ride: Weak %c\n", c);
      } else if (c == 'O' || c == 'G') {
        run.out.Print("HGR Precedence Over-ride: Strong %c\n", c);
      } else {
        // Leaves the switch, not just the if chain, so an unknown second letter does not reach the
        // assignment and the precedence stays.
        break;
      }
      // For a bare "H" c is '\0', which is the stored value for equal precedence.
      s.hiresPrecedence = c;
      break;
    }
    case 3:
      if (KeywordEquals(text, "hgr")) WeakPrecedenceIfEqual(s);
      break;
    case 4:
      for (const HiresWord& word : kHiresWords) {
        if (KeywordEquals(text, word.word)) {
          word.apply(run);
          break;
        }
      }
      break;
    default:
      break;
  }
  // Runs for any H option, recognised or not, and repeating it is harmless because the entries are
  // simply set to black again.
  BlackOut(run, {1, 2, 4, 5, 7, 8, 10, 11, 13, 14});
}

// ---- Option D -------------------------------------------------------------

struct DitherLetter {
  char letter;
  int kind;
};

constexpr DitherLetter kDitherLetters[] = {{'F', 1}, {'J', 2}, {'S', 3}, {'A', 4}, {'B', 5}};
// Read from the third character, after "DS". "DSL" gives 8, while "DS" alone or with another
// letter gives 3.
constexpr DitherLetter kSierraLetters[] = {{'I', 6}, {'2', 7}, {'L', 8}};

// A missing letter arrives as '\0', which matches no entry, so the caller's `otherwise` is the
// default for short options too.
int FindLetter(std::span<const DitherLetter> table, char letter, int otherwise) {
  for (const DitherLetter& entry : table) {
    if (entry.letter == letter) return entry.kind;
  }
  return otherwise;
}

// The rest of option D when it names no dither file that can be read.
void DitherLetterOption(const std::string& argument, RunSettings& s) {
  std::string text = argument;
  if (UpperAt(text, 1) == 'X') {
    s.serpentine = true;
    // With the X removed the rest reads as if it had never been there: "DX3" becomes "D3" and
    // gives kind 3, and "DX" becomes "D" and gives kind 1.
    text.erase(1, 1);
  }
  const int32_t n = NumberAt(text, 1);
  // A number outside 1 to 9 falls through to the letters: for "D12" the code is '1', which matches
  // none, so the kind is 1.
  if (n >= 1 && n <= 9) {
    s.ditherKind = n;
    return;
  }
  // A letter code; after "S" a third letter picks one of the Sierra kernels.
  const char code = UpperAt(text, 1);
  s.ditherKind = FindLetter(kDitherLetters, code, 1);
  if (code == 'S') s.ditherKind = FindLetter(kSierraLetters, UpperAt(text, 2), 3);
}

void DitherOption(const std::string& argument, Conversion& run) {
  RunSettings& s = run.settings;
  // Tested before the file attempt, so "DL" selects lo-res output and leaves the dither kind
  // untouched.
  if (KeywordEquals(argument, "DL")) {
    s.outputLores = true;
    return;
  }
  // Both paths below set the kind again, so this value matters just while ReadDitherFile works
  // with the settings.
  s.ditherKind = 1;
  const std::string file = RestAfter(argument, 1);
  if (ReadDitherFile(run.files, run.out, s, file, run.dither.custom) == 0) {
    s.ditherKind = kCustomKind;
    s.sideFilesRead.push_back(file);
    return;
  }
  DitherLetterOption(argument, s);
  // Must follow DitherLetterOption, because the note names the dithering that it has just chosen.
  NoteUnreadSideFile(run, argument, file, "dither",
                     std::string("dithering with ") + DitherName(s.ditherKind) + " instead");
}

// ---- The other letter options ---------------------------------------------

std::string MaskFileName(const std::string& name) {
  // Just the last path component is searched for a dot, so "./mask" becomes "./mask.bmp" although
  // the path itself contains one.
  const size_t slash = name.rfind('/');
  const size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  if (name.find('.', componentStart) == std::string::npos) return name + ".bmp";
  return name;
}

void MaskOption(const std::string& text, Conversion& run) {
  const std::string rest = RestAfter(text, 1);
  if (rest.empty()) return;
  // A text with a path separator or a dot always names a file, even when it
  // starts like a number ("./mask", "/home/me/mask.bmp").
  if (rest.find_first_of("/.") == std::string::npos) {
    // What is not a colour becomes a file name: "O5" and "Ored" set the key colour, while "Omask"
    // asks for mask.bmp and "O16", being out of range, for 16.bmp.
    const int colour = ParseColour(rest);
    if (colour >= 0) {
      run.settings.maskKeyColour = colour;
      return;
    }
  }
  run.settings.maskFileWanted = true;
  run.settings.maskFileName = MaskFileName(rest);
}

void BackgroundOption(const std::string& text, Conversion& run) {
  if (KeywordEquals(text, "base") || KeywordEquals(text, "basename")) {
    run.settings.stripSizeSuffix = true;
    return;
  }
  const std::string rest = RestAfter(text, 1);
  if (rest.empty()) return;
  const int colour = ParseColour(rest);
  // Unlike O, a text that names no colour is ignored here, and the earlier background stays.
  if (colour >= 0) run.settings.backgroundColour = colour;
}

void JustifyOption(const std::string& text, Conversion& run) {
  RunSettings& s = run.settings;
  s.justify = true;
  const char second = UpperAt(text, 1);
  // "JL20" sets left to 20 and "JT8" sets top to 8, each leaving the other alone. Any other J text
  // just turns justifying on.
  if (second == 'L') s.justifyLeft = NumberAt(text, 2);
  if (second == 'T') s.justifyTop = NumberAt(text, 2);
}

void PaletteOption(const std::string& text, Conversion& run) {
  if (KeywordEquals(text, "plainname") || KeywordEquals(text, "plain")) {
    run.settings.plainNames = true;
    return;
  }
  SelectPalette(text, run.settings.conversionPalette, run);
}

void PreviewOption(const std::string& text, Conversion& run) {
  run.settings.preview = true;
  // A bare "V" asks for a preview in the palette already set; going on would try to open a file
  // with an empty name.
  if (text.size() == 1) return;
  // Must come before SelectPalette, which would take the "bmp" after the V as the keyword for
  // palette 8.
  if (KeywordEquals(text, "vbmp")) {
    run.settings.screenPreview = true;
    return;
  }
  SelectPalette(text, run.settings.previewPalette, run);
}

void BleedOption(const std::string& text, Conversion& run) {
  const int32_t n = NumberAt(text, 1);
  // Stored with 100 added, so "R50" gives 150, "R-20" gives 80 and "R-100" gives 0. Zero is not
  // accepted and leaves the setting alone.
  if ((n >= 1 && n <= 100) || (n >= -100 && n <= -1)) run.settings.bleed = n + 100;
}

void CrossHatchPatternOption(const std::string& text, Conversion& run) {
  RunSettings& s = run.settings;
  const int32_t n = NumberAt(text, 1);
  s.crossHatchPattern = (n == 1 || n == 3) ? n : 2;
  // X and Z each fill in the other's default only when it is still zero, so their order does not
  // matter: "X3 Z10" and "Z10 X3" both end with pattern 3 and value 10.
  if (s.crossHatch == 0) s.crossHatch = 25;
}

void CrossHatchOption(const std::string& text, Conversion& run) {
  RunSettings& s = run.settings;
  const int32_t n = NumberAt(text, 1);
  // A value outside 1 to 50 selects 25 here instead of keeping the earlier setting.
  s.crossHatch = (n >= 1 && n <= 50) ? n : 25;
  if (s.crossHatchPattern == 0) s.crossHatchPattern = 2;
}

using LetterAction = void (*)(const std::string& text, Conversion& run);

// Just the first letter of the argument is looked up; each action decides what the rest means, and
// some, like A and M, ignore it.
struct LetterOption {
  char letter;
  LetterAction apply;
};

// Letters that are not listed (G, I, K, N, U, W) are ignored.
constexpr LetterOption kLetterOptions[] = {
    {'A', [](const std::string&, Conversion& run) { run.settings.auxBinPair = true; }},
    {'B', BackgroundOption},
    {'C',
     [](const std::string& text, Conversion& run) {
       const char second = UpperAt(text, 1);
       // "CP" and "CV" are options of their own; C with anything else, or alone, sets clampAll.
       if (second == 'P' || second == 'V') {
         run.settings.paletteBlackWhite = true;
       } else {
         run.settings.clampAll = true;
       }
     }},
    {'D', DitherOption},
    {'E', [](const std::string& text,
             Conversion& run) { run.settings.smoothing = NumberAt(text, 1) == 4 ? 4 : 2; }},
    {'F',
     [](const std::string& text, Conversion& run) {
       run.settings.outputLayout = 2;
       if (UpperAt(text, 1) == 'M') run.settings.spriteMask = true;
     }},
    {'H', HiresOption},
    {'J', JustifyOption},
    {'L',
     [](const std::string&, Conversion& run) {
       run.settings.outputLores = true;
       // This is what sets L apart from "DL", which turns on outputLores alone.
       run.settings.loresSingle = true;
     }},
    {'M', [](const std::string&, Conversion& run) { run.settings.mergePairs = true; }},
    {'O', MaskOption},
    {'P', PaletteOption},
    {'Q', [](const std::string&, Conversion& run) { run.settings.messages = false; }},
    {'R', BleedOption},
    {'S', [](const std::string& text,
             Conversion& run) { run.settings.halfScale = NumberAt(text, 1) != 1; }},
    {'T',
     [](const std::string& text, Conversion& run) {
       // T has no meaning but the whole word TOP; TGR has already been turned into an H option
       // before the table is searched.
       if (!KeywordEquals(text, "TOP")) return;
       run.settings.outputLores = true;
       run.settings.loresMixed = true;
     }},
    {'V', PreviewOption},
    {'X', CrossHatchPatternOption},
    {'Y',
     [](const std::string& text, Conversion& run) {
       const int32_t n = NumberAt(text, 1);
       // A bare "Y" or any other number means 1, so this option cannot leave matching off.
       run.settings.matchBrightness = (n == 2 || n == 3) ? n : 1;
     }},
    {'Z', CrossHatchOption},
};

// Reads one option argument.
void ParseOption(std::string argument, Conversion& run) {
  // One leading "-" is allowed and skipped.
  if (!argument.empty() && argument[0] == '-') argument.erase(0, 1);
  // Keywords must come before the letters, or "mono" would be read as M and "debug" as option D
  // looking for a file called "ebug".
  for (const Keyword& keyword : kKeywords) {
    if (KeywordEquals(argument, keyword.word)) {
      keyword.apply(run.settings);
      return;
    }
  }
  if (argument.size() >= 3 && Upper(argument[0]) == 'T' && Upper(argument[1]) == 'G' &&
      Upper(argument[2]) == 'R') {
    // TGR... is an H option with the hi-res conversion palette.
    argument[0] = 'H';
    // Set before the H action runs and not changed by it, so a later P option can still choose
    // another palette.
    run.settings.conversionPalette = 16;
    run.out.Print("HGR Option TGR: tohgr HGR color conversion palette\n");
  }
  // An empty argument, or a lone "-", gives '\0' here, matches no letter and is ignored.
  const char letter = UpperAt(argument, 0);
  const auto* option = std::find_if(std::begin(kLetterOptions), std::end(kLetterOptions),
                                    [letter](const LetterOption& o) { return o.letter == letter; });
  if (option != std::end(kLetterOptions)) option->apply(argument, run);
}

}  // namespace

bool KeywordEquals(std::string_view a, std::string_view b) {
  // Equal length makes this a whole-word test: "monochrome" is not "mono" and goes on to the
  // letter options.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

int ParseColour(std::string_view text) {
  // A single letter is a code before it can be anything else: "d" is 3. Q to Z fall through and
  // end as -1, since no colour name is one letter long.
  if (text.size() == 1) {
    const char letter = Upper(text[0]);
    if (letter >= 'A' && letter <= 'P') return letter - 'A';
  }
  // Digits, signs, blanks and other punctuation: a number. Bytes above 127
  // count as letters.
  const unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(Upper(text[0]));
  if (first <= '9') {
    // Copied into a string because a string_view need not end in a zero byte, which ParseDecimal's
    // argument needs. An empty text would come this way too; both callers in this file return
    // before that.
    const int32_t n = ParseDecimal(std::string(text).c_str());
    return (n >= 0 && n <= 15) ? n : -1;
  }
  for (const ColourName& name : kColourNames) {
    if (KeywordEquals(text, name.name)) return name.colour;
  }
  return -1;
}

void PrintUsage(OutputSink& out) {
  // Stops at the first empty string, so an empty entry placed inside the table would cut off the
  // lines after it.
  for (const char* const* line = kUsageLines; **line != '\0'; ++line) out.Print("%s\n", *line);
}

OptionVocabulary KnownOptionWords() {
  OptionVocabulary words;
  for (const Keyword& keyword : kKeywords) words.options.emplace_back(keyword.word);
  for (const LetterOption& option : kLetterOptions) {
    // Builds a string of one character: a count of 1, then the letter.
    if (option.letter != 'T') words.options.emplace_back(1, option.letter);  // T is only TOP
  }
  for (const HiresWord& word : kHiresWords) words.options.emplace_back(word.word);
  for (const HiresTail& tail : kHiresTails) words.options.emplace_back(tail.word);
  for (const DitherLetter& letter : kDitherLetters) words.options.push_back({'D', letter.letter});
  for (const DitherLetter& letter : kSierraLetters) {
    words.options.push_back({'D', 'S', letter.letter});
  }
  for (const PaletteLetter& letter : kPaletteLetters) words.options.push_back({'P', letter.letter});
  // The words the letter options read themselves.
  for (const char* word :
       {"base", "basename", "CP", "CV", "DL",    "DX",        "FM", "HB",  "HG",  "HO",
        "HV",   "hgr",      "JL", "JT", "plain", "plainname", "PP", "TGR", "TOP", "vbmp"}) {
    // These are compared directly in the option functions and stand in no table, so a word added
    // or renamed there has to be changed in this list by hand.
    words.options.emplace_back(word);
  }
  for (const PaletteKeyword& keyword : kPaletteKeywords) words.names.emplace_back(keyword.word);
  for (const ColourName& name : kColourNames) words.names.emplace_back(name.name);
  return words;
}

void ParseCommandLine(const std::vector<std::string>& args, Conversion& run) {
  // With fewer than three arguments the loop does nothing. The order counts: an option that acts
  // at once, such as D with a file, sees just the settings made by the arguments before it.
  for (size_t i = 2; i < args.size(); ++i) {
    if (IsLongOption(args[i])) {
      ParseLongOption(args[i], run.settings.longOptions);
    } else {
      ParseOption(args[i], run);
    }
  }
}

}  // namespace kpx
