#include "app/run.h"

#include "app/argument_check.h"
#include "app/command_line.h"
#include "app/disk_output.h"
#include "app/input_guard.h"
#include "app/list_command.h"
#include "app/long_options.h"
#include "app/output_folder.h"
#include "app/run_names_builder.h"
#include "app/run_notes.h"
#include "app/screen_pictures.h"
#include "app/view_command.h"
#include "convert/colour_pipeline.h"
#include "convert/mono_pipeline.h"
#include "core/file_reason.h"
#include "input/picture_entry.h"
#include "palette/match_tables.h"
#include "palette/palette_selection.h"

namespace kpx {
namespace {

// The status of a run refused for a mistaken "--" option.
constexpr int kUsageMistake = 2;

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

// Notes, before anything is read, on what the run will read in place of
// what was asked: the ".bmp" of a picture whose format kpx does not read,
// and no mask when the mask file cannot be read.
void NoteInputs(const std::string& argument, Conversion& run) {
  const RunSettings& s = run.settings;
  const bool quiet = s.longOptions.quiet;
  if (const char* format = UnreadPictureFormat(argument)) {
    const bool bmp = NamesExistingFile(run.files, run.names.input);
    const std::string instead = bmp ? "; converting " + run.names.input + " instead" : "";
    if (!bmp || !quiet) {
      run.err.Print("kpx: %s: kpx does not read %s pictures; it reads BMP, PNG, JPEG and GIF%s\n",
                    argument.c_str(), format, instead.c_str());
    }
  }
  if (s.maskFileWanted && !quiet && !NamesExistingFile(run.files, s.maskFileName)) {
    run.err.Print("kpx: cannot read the mask file %s: %s; converting without a mask\n",
                  s.maskFileName.c_str(), FileErrorText(run.files.LastError()).c_str());
  }
}

// Puts the run's files in place, all at once at the end: a run stopped
// before leaves every earlier file as it was. A file that cannot be put in
// place is reported to `out`, and why on standard error, as is every file
// that could not be written. A run that found an output reaching one of
// its inputs puts nothing in place.
int Finish(Conversion& run, int status, OutputSink& out) {
  const RunNames& n = run.names;
  if (!run.outputs.Clashes().empty()) {
    run.outputs.Discard();
    const InputClash& clash = run.outputs.Clashes().front();
    run.err.Write(InputClashLine(clash.output, clash.input));
    return 1;
  }
  for (const std::string& name : run.outputs.Commit()) {
    const bool side = name == n.preview || name == n.screenPreview || name == n.expanded ||
                      name == n.rescaled || name == n.smoothed;
    if (side || run.settings.messages) out.Print("Error Writing %s!\n", name.c_str());
    if (!side) status = 1;
  }
  std::string last;
  for (const FileFailure& failure : run.outputs.Failures()) {
    if (failure.name != last) run.err.Write(FileFailureLine(failure.name, failure.error));
    last = failure.name;
  }
  return status;
}

}  // namespace

int RunKpx(const std::vector<std::string>& args, Conversion& run) {
  if (args.size() < 2) {
    PrintUsage(run.out);
    return 1;
  }
  if (AnswerEarly(args, run.out)) return 0;
  // Viewing is the program's own: all it says goes to standard error.
  if (KeywordEquals(args[1], "--view")) return Finish(run, RunView(args, run), run.err);
  if (KeywordEquals(args[1], "--list")) return RunList(args, run);
  // Every other "--" option follows the picture.
  if (IsLongOption(args[1])) {
    if (CheckLongOptions(args, 1, run.err)) run.err.Write(PictureFirstAdvice(args, run.files));
    return kUsageMistake;
  }
  if (!CheckLongOptions(args, 2, run.err)) return kUsageMistake;
  if (!run.screens.Reserve()) {
    run.screens.Release();
    run.out.Print("No memory...\n");
    return 1;
  }

  // Read first as well, so that --quiet holds for the notes of every option.
  for (size_t i = 2; i < args.size(); ++i) {
    if (IsLongOption(args[i])) ParseLongOption(args[i], run.settings.longOptions);
  }
  ParseCommandLine(args, run);
  NoteArgumentsReadAsOptions(args, run);
  SettleOutputs(run.settings, run.out);
  run.names = BuildRunNames(args[1], run.settings);
  NoteInputs(args[1], run);
  if (!GuardInputs(run) || !MakeOutputFolder(run)) {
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
  // Then OUT.PAK, the "#" names and the disk image, from the files written.
  if (result != -1 && WriteDiskOutputs(run) != 0) result = -1;

  if (run.mask.file) {
    run.mask.file->Close();
    run.mask.file.reset();
  }
  run.screens.Release();
  return Finish(run, result == -1 ? 1 : 0, run.out);
}

}  // namespace kpx
