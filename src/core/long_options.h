// The program's own options, the arguments that begin with "--". The rules'
// option parser passes over them; app/long_options.h reads them into this
// record, which like the other options is only read once parsing is done.
#pragma once

#include <cstdint>
#include <string>

namespace kpx {

// The most workers --jobs takes.
inline constexpr int kMaxJobs = 1024;

struct LongOptions {
  // Picture handling.
  enum class Fit { kNone, kContain, kCrop, kStretch };
  Fit fit = Fit::kNone;  // --fit, --fit=crop, --fit=stretch

  // Rendered pictures of the screen files.
  enum class Monitor { kNtsc, kRgb, kMono };
  enum class Tint { kWhite, kGreen, kAmber };
  bool png = false;                  // --png
  Monitor monitor = Monitor::kNtsc;  // --monitor=ntsc|rgb|mono[=green|=amber]
  Tint tint = Tint::kWhite;
  int scale = 0;  // --scale=1|2|3; 0: the default size
  // For --view: the screen file's kind, when its size and name do not say
  // (a name of render/screen_kind.h, checked by the view), and the
  // picture's name.
  std::string kind;  // --kind=KIND, a name of render/screen_kind.h
  std::string out;   // --out=PICTURE.png

  // Matching and dithering.
  bool quality = false;      // --quality, --quality=best
  bool qualityBest = false;  // --quality=best: chosen by search
  int lookahead = 8;         // --lookahead=1..12: dots the search looks ahead

  // Disk images and Apple II file types.
  std::string disk;         // --disk=IMAGE: the screen files also go onto this image
  uint32_t diskBlocks = 0;  // --disk-size=140K|800K|32M of a new ProDOS image; 0: 280 blocks
  std::string diskDir;      // --disk-dir=/PATH: the ProDOS folder they go into
  bool pack = false;        // --pack: hi-res and double hi-res screens also as OUT.PAK
  bool typeSuffix = false;  // --type-suffix: "#TTAAAA" after the names beside the picture

  // Notes on standard error.
  bool quiet = false;  // --quiet

  // Where the files of a run go: this folder, made when missing, in place
  // of the picture's own.
  std::string outDir;  // --out-dir=DIR

  // Many pictures in one run (app/batch.h reads these itself, before any
  // picture's options are parsed).
  bool batch = false;     // --batch
  int jobs = 0;           // --jobs=N; 0: one per core available
  std::string filesFrom;  // --files-from=LIST, "-" for standard input
};

}  // namespace kpx
