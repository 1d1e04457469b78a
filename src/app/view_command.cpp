#include "app/view_command.h"

#include <optional>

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
    "       [--out PICTURE.png] [--scale=1|2|3] [palette options]\n"
    "KIND: dhgr, dhgr-mono, hgr, hgr-mono, lores, dlores, lores-page, dlores-page\n";

// The letter options after the file, with "--out NAME" joined into one.
std::vector<std::string> OptionArguments(const std::vector<std::string>& args) {
  std::vector<std::string> options = {args[0], args[2]};
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      options.push_back("--out=" + args[++i]);
    } else {
      options.push_back(args[i]);
    }
  }
  return options;
}

// The preview palette as a conversion with these options would select it,
// without its report.
void SelectPreviewPalette(Conversion& run) {
  RunSettings& s = run.settings;
  DiscardOutput quiet;
  if (!s.pseudoPalettes.empty()) {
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
            "kpx: %s is no screen file kpx writes: %s (16384, 8192, 1922, 1602, 1016, 962 or 802 "
            "expected)\n",
            name.c_str(), size.c_str());
      }
      break;
    }
  }
  return true;
}

}  // namespace

std::optional<IndexedPicture> ViewPicture(const std::vector<std::string>& args, Conversion& run) {
  if (args.size() < 3 || IsLongOption(args[2])) {
    run.err.Print("%s", kViewUsage);
    return std::nullopt;
  }
  const std::string& name = args[2];
  ParseCommandLine(OptionArguments(args), run);
  const LongOptions& o = run.settings.longOptions;

  std::optional<ScreenKind> kind;
  if (!o.kind.empty()) {
    kind = ParseScreenKind(o.kind);
    if (!kind) {
      run.err.Print("kpx: no screen kind is called %s\n%s", o.kind.c_str(), kViewUsage);
      return std::nullopt;
    }
  }
  const ScreenFileResult file = ReadScreenFile(run.files, name, kind);
  if (Refused(file, name, kind, run.err)) return std::nullopt;

  SelectPreviewPalette(run);
  // The reader has checked the bytes already: the renderer takes them.
  return RenderScreen(file.screen.bytes, file.screen.kind, RenderOptionsOf(run));
}

int RunView(const std::vector<std::string>& args, Conversion& run) {
  const std::optional<IndexedPicture> picture = ViewPicture(args, run);
  if (!picture) return 1;
  const LongOptions& o = run.settings.longOptions;
  const std::string pictureName = o.out.empty() ? args[2] + ".png" : o.out;
  return WritePngFile(run.files, run.err, pictureName, *picture, !o.quiet) ? 0 : 1;
}

}  // namespace kpx
