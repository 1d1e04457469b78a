#include "app/run.h"

#include "app/command_line.h"
#include "app/help.h"
#include "app/output_folder.h"
#include "app/run_names_builder.h"
#include "app/run_notes.h"
#include "app/screen_pictures.h"
#include "app/view_command.h"
#include "convert/colour_pipeline.h"
#include "convert/mono_pipeline.h"
#include "palette/match_tables.h"
#include "palette/palette_selection.h"

namespace kpx {
namespace {

// Cancels output kinds that cannot be made together; the later kind in this
// order gives way, always with its message.
void SettleOutputs(RunSettings& s, OutputSink& out) {
  if (s.outputHires) {
    if (s.outputLores) {
      s.outputLores = false;
      out.Print("HGR output and Lo-Res output are mutually exclusive.\nLo-Res output cancelled!\n");
    }
    if (s.outputMono) {
      s.outputMono = false;
      out.Print(
          "HGR output and Monochrome output are mutually exclusive.\n"
          "Monochrome output cancelled!\n");
    }
  }
  if (s.outputMono) {
    if (s.outputLores) {
      s.outputLores = false;
      out.Print(
          "Monochrome output and Lo-Res output are mutually exclusive.\n"
          "Lo-Res output cancelled!\n");
    }
    if (s.outputLayout == 2) {
      s.outputMono = false;
      out.Print(
          "Image Fragment output and Monochrome output are mutually exclusive.\n"
          "Monochrome output cancelled!\n");
    }
  }
  if (s.outputLores) {
    s.maskFileWanted = false;
    if (s.outputLayout == 2) {
      s.outputLayout = 1;
      out.Print(
          "Lo-Res output and Image Fragment output are mutually exclusive.\n"
          "Image Fragment output cancelled!\n");
    }
  }
  if (!s.outputHires) s.hiresAltNearest = false;
  // Q silences messages only for sprites or with a pseudo palette.
  if (s.outputLayout != 2 && s.pseudoPalettes.empty()) s.messages = true;
}

void PreparePalettes(Conversion& run) {
  RunSettings& s = run.settings;
  if (s.outputMono) {
    s.conversionPalette = kMonochromeSlot;
    s.previewPalette = kMonochromeSlot;
    MakeMonochromePalette(run.palettes.catalogue);
  } else if (!s.pseudoPalettes.empty()) {
    BuildPseudoPalette(run.palettes, s.conversionPalette, s, run.out);
    s.conversionPalette = kPseudoSlot;
  }
  SelectPalettes(run.palettes, s.conversionPalette, s.previewPalette, false, s, run.out);
  BuildMatchTables(run.palettes, run.matcher, s);
}

// Puts the run's files in place, all at once at the end: a run stopped
// before leaves every earlier file as it was. A file that cannot be put in
// place is reported to `out`.
int Finish(Conversion& run, int status, OutputSink& out) {
  const RunNames& n = run.names;
  for (const std::string& name : run.outputs.Commit()) {
    const bool side = name == n.preview || name == n.screenPreview || name == n.expanded ||
                      name == n.rescaled || name == n.smoothed;
    if (side || run.settings.messages) out.Print("Error Writing %s!\n", name.c_str());
    if (!side) status = 1;
  }
  return status;
}

}  // namespace

int RunKpx(const std::vector<std::string>& args, Conversion& run) {
  if (args.size() < 2) {
    PrintUsage(run.out);
    return 1;
  }
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
    PrintHelp(run.out);
    return 0;
  }
  if (args.size() == 2 && args[1] == "--version") {
    run.out.Print("%s\n", kBanner);
    return 0;
  }
  // Viewing is the program's own: all it says goes to standard error.
  if (args[1] == "--view") return Finish(run, RunView(args, run), run.err);
  if (!run.screens.Reserve()) {
    run.screens.Release();
    run.out.Print("No memory...\n");
    return 1;
  }

  ParseCommandLine(args, run);
  NoteArgumentsReadAsOptions(args, run);
  SettleOutputs(run.settings, run.out);
  run.names = BuildRunNames(args[1], run.settings);
  if (!MakeOutputFolder(run)) {
    run.screens.Release();
    return 1;
  }
  PreparePalettes(run);

  int result = run.settings.outputMono ? ConvertMonochrome(run) : ConvertColour(run);
  if (result == -1) {
    const std::string reason = RefusalReason(run.picture, run.names.input);
    if (!reason.empty()) run.err.Write(reason);
  }
  // The pictures of --png are made from the files just written.
  if (result != -1 && WriteScreenPictures(run) != 0) result = -1;

  if (run.mask.file) {
    run.mask.file->Close();
    run.mask.file.reset();
  }
  run.screens.Release();
  return Finish(run, result == -1 ? 1 : 0, run.out);
}

}  // namespace kpx
