/*
 * Turns the arguments of a view into a picture of a screen file, kept in memory or written as PNG.
 * The "--" options are checked and respelt first, then the ordinary command line parser fills the
 * run's settings from them. After that the file is read and either refused with a message or
 * rendered with the palette those settings select. The order matters: the later steps read the
 * settings the parser filled, and a bad option must end the view before the file is opened.
 * Writing the picture is left to the outermost function, so the rendering can be used without it.
 */
#include "app/view_command.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string_view>

#include "app/command_line.h"
#include "app/long_options.h"
#include "app/png_file.h"
#include "app/screen_file_reader.h"
#include "app/screen_pictures.h"
#include "palette/palette_selection.h"

namespace kpx {
namespace {

constexpr uint64_t kLargestScreenFile = 16384;

constexpr const char* kViewUsage =
    "Usage: kpx --view FILE [--monitor=ntsc|rgb|mono|mono=green|mono=amber] [--kind=KIND]\n"
    "       [--out PICTURE.png] [--scale=1|2|3] [--quiet] [palette options]\n"
    "KIND: dhgr, dhgr-mono, hgr, hgr-mono, lores, dlores, lores-page, dlores-page,\n"
    "      dhgr-sprite, hgr-sprite\n";

// Text for the messages only; the words really accepted are those in the table below, compared
// whole and in lower case.
constexpr std::string_view kMonitors = "ntsc, rgb, mono, mono=green or mono=amber";
constexpr std::string_view kMonitorWords[] = {"ntsc",       "rgb",        "mono",
                                              "mono=white", "mono=green", "mono=amber"};

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Through unsigned char, because tolower is undefined for a negative char, which a byte above
  // 127 may be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool EndsWithPng(std::string_view name) {
  // More than four characters, so that ".png" alone is no name; the test also keeps size() - 4
  // from wrapping round on a shorter one.
  return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".png";
}

// The options after the file: the letter options as they are, each "--"
// option checked and spelt as the option reader reads it ("--out NAME"
// joined into one, names and words in lower case). On a bad one, the line
// that says why.
struct ViewOptions {
  std::vector<std::string> arguments;
  std::string error;
};

ViewOptions CheckedOptions(const std::vector<std::string>& args) {
  ViewOptions result;
  // The program and the file stay and "--view" is dropped, which gives the parser an ordinary
  // command line. The caller must have made sure that args[2] exists.
  result.arguments = {args[0], args[2]};
  // Returns a copy of the result as far as it has got, so its arguments are incomplete; callers
  // look at the error first.
  const auto refuse = [&result](const std::string& why) {
    result.error = "kpx: " + why + "\n";
    return result;
  };
  for (size_t i = 3; i < args.size(); ++i) {
    if (!IsLongOption(args[i])) {
      result.arguments.push_back(args[i]);
      continue;
    }
    const std::string_view text = std::string_view(args[i]).substr(2);
    // Only the first "=" splits: "--monitor=mono=green" gives the name "monitor" and the value
    // "mono=green".
    const size_t equals = text.find('=');
    const std::string name = Lower(text.substr(0, equals));
    const bool hasValue = equals != std::string_view::npos;
    std::string value(hasValue ? text.substr(equals + 1) : std::string_view());
    if (name == "out") {
      // The next argument is taken whatever it looks like, and ++i keeps the loop from reading it
      // again. "--out --quiet" therefore fails as a bad name. With nothing after "--out" the value
      // stays empty and is refused below.
      if (!hasValue && i + 1 < args.size()) value = args[++i];
      if (!EndsWithPng(value)) return refuse("--out needs a name ending in .png");
      result.arguments.push_back("--out=" + value);
    } else if (name == "scale") {
      // Compared as text, so "22" or "02" is refused as well as "9".
      if (value != "1" && value != "2" && value != "3") {
        return refuse(hasValue ? "--scale takes 1, 2 or 3, not " + value
                               : "--scale needs a value: 1, 2 or 3");
      }
      result.arguments.push_back("--scale=" + value);
    } else if (name == "monitor") {
      value = Lower(value);
      if (std::find(std::begin(kMonitorWords), std::end(kMonitorWords), value) ==
          std::end(kMonitorWords)) {
        return refuse(hasValue ? "--monitor takes " + std::string(kMonitors) + ", not " + value
                               : "--monitor needs a value: " + std::string(kMonitors));
      }
      result.arguments.push_back("--monitor=" + value);
    } else if (name == "kind") {
      value = Lower(value);
      if (!ParseScreenKind(value)) {
        return refuse(hasValue ? "--kind takes " + ScreenKindNames() + ", not " + value
                               : "--kind needs a value: " + ScreenKindNames());
      }
      result.arguments.push_back("--kind=" + value);
    } else if (name == "quiet") {
      if (hasValue) return refuse("--quiet takes no value");
      result.arguments.push_back("--quiet");
    } else {
      // A name that is no option at all is told as everywhere, with the
      // nearest one.
      LongOptions unused;
      // Called for its message alone. An option known elsewhere, such as "--fit", gives no
      // "unknown option" message and falls through to the refusal below.
      const std::string mistake = ReadLongOption(args[i], unused);
      if (mistake.starts_with("kpx: unknown option")) {
        result.error = mistake;
        return result;
      }
      return refuse("--view takes --monitor, --kind, --out, --scale and --quiet, not " + args[i]);
    }
  }
  return result;
}

// The preview palette as a conversion with these options would select it,
// without its report.
void SelectPreviewPalette(Conversion& run) {
  RunSettings& s = run.settings;
  DiscardOutput quiet;
  if (!s.pseudoPalettes.empty()) {
    // Built before the selection, from the conversion palette chosen so far; only then does the
    // setting point to the pseudo slot.
    BuildPseudoPalette(run.palettes, s.conversionPalette, s, quiet);
    s.conversionPalette = kPseudoSlot;
  }
  SelectPalettes(run.palettes, s.conversionPalette, s.previewPalette, true, s, quiet);
}

// Prints why the file is no screen; false when it is one.
bool Refused(const ScreenFileResult& r, const std::string& name, std::optional<ScreenKind> kind,
             OutputSink& err) {
  using Status = ScreenFileResult::Status;
  switch (r.status) {
    case Status::kOk:
      return false;
    case Status::kMissing:
      // Names r.missing and not the file asked for, since it may be the other half of a pair:
      // H.BIN read as dhgr can lack H.AUX.
      err.Print("kpx: cannot open %s (no such file, a directory, or not readable)\n",
                r.missing.c_str());
      break;
    case Status::kEmpty:
      err.Print("kpx: %s is empty\n", name.c_str());
      break;
    case Status::kNotScreenFile: {
      // The reader stops one byte past the largest screen file.
      const std::string size =
          r.size > kLargestScreenFile ? "more than 16384 bytes" : std::to_string(r.size) + " bytes";
      if (kind) {
        err.Print("kpx: %s is not a %s screen file (%s)\n", name.c_str(),
                  std::string(ScreenKindName(*kind)).c_str(), size.c_str());
      } else {
        err.Print(
            "kpx: %s is no screen file kpx writes: %s (16384, 8192, 8188, 8184, 1922, 1602, 1016, "
            "962 or 802 bytes, or a .DHR, .DHM, .RAG, .TOP or .BOT sprite, expected)\n",
            name.c_str(), size.c_str());
      }
      break;
    }
  }
  return true;
}

}  // namespace

std::optional<IndexedPicture> ViewPicture(const std::vector<std::string>& args, Conversion& run,
                                          int* status) {
  // Set first, so that each later failure but a bad option leaves it at 1.
  if (status != nullptr) *status = 1;
  if (args.size() < 3 || IsLongOption(args[2])) {
    run.err.Print("%s", kViewUsage);
    return std::nullopt;
  }
  const std::string& name = args[2];
  const ViewOptions options = CheckedOptions(args);
  if (!options.error.empty()) {
    run.err.Write(options.error);
    if (status != nullptr) *status = 2;
    return std::nullopt;
  }
  ParseCommandLine(options.arguments, run);
  const LongOptions& o = run.settings.longOptions;

  std::optional<ScreenKind> kind;
  // The word has passed CheckedOptions already. Without one, kind stays empty and the reader goes
  // by size and name.
  if (!o.kind.empty()) kind = ParseScreenKind(o.kind);
  const ScreenFileResult file = ReadScreenFile(run.files, name, kind);
  if (Refused(file, name, kind, run.err)) return std::nullopt;

  SelectPreviewPalette(run);
  // The reader has checked the bytes already: the renderer takes them.
  return RenderScreen(file.screen.bytes, file.screen.kind, RenderOptionsOf(run));
}

int RunView(const std::vector<std::string>& args, Conversion& run) {
  int status = 1;
  const std::optional<IndexedPicture> picture = ViewPicture(args, run, &status);
  if (!picture) return status;
  const LongOptions& o = run.settings.longOptions;
  // The ending is added, not exchanged: "d.x/PIC.2FC" becomes "d.x/PIC.2FC.png".
  const std::string pictureName = o.out.empty() ? args[2] + ".png" : o.out;
  return WritePngFile(run.files, run.err, pictureName, *picture, !o.quiet) ? 0 : 1;
}

}  // namespace kpx
