/*
 * Stops a run whose outputs would land on a file it reads. GuardInputs registers the names from
 * RunInputs with the run's output set, then asks that set about each name from PlannedOutputs.
 * Both lists are built from the settings and names alone, so these must be settled first.
 */
#include "app/input_guard.h"

#include "preview/text_overlay.h"

namespace kpx {

std::vector<std::string> PlannedOutputs(const RunSettings& s, const RunNames& n) {
  std::vector<std::string> names;
  const std::string& out = n.outputBase;
  if (s.outputLores) {
    for (const char* extension : {".SLO", ".STO", ".DLO", ".DTO", ".DL1", ".DL2", ".SL2"}) {
      names.push_back(out + extension);
    }
  } else if (s.outputLayout == 2) {
    names.push_back(s.spriteMask ? n.spriteMaskFile : n.spriteFile);
    if (s.outputHires) {
      names.push_back(out + ".TOP");
      names.push_back(out + ".BOT");
    }
  } else {
    // A monochrome picture 280 wide is written as a hi-res page.
    if (s.outputHires || s.outputMono) names.push_back(n.hiresFile);
    // Mono without hi-res comes here too, so the hi-res name and these are both listed; the
    // picture's width is not consulted.
    if (!s.outputHires) {
      if (s.auxBinPair) {
        names.push_back(n.auxFile);
        names.push_back(n.binFile);
      } else {
        names.push_back(n.screenFile);
      }
    }
  }
  if (s.preview) names.push_back(n.preview);
  if (s.screenPreview) names.push_back(n.screenPreview);
  if (s.keepWorkFiles) {
    names.push_back(n.expanded);
    names.push_back(n.rescaled);
    names.push_back(n.smoothed);
  }
  if (s.longOptions.png) names.push_back(out + ".png");
  if (s.longOptions.pack) names.push_back(out + ".PAK");
  // The image is read and written again on purpose; it must be no other input.
  if (!s.longOptions.disk.empty()) names.push_back(s.longOptions.disk);
  return names;
}

std::vector<std::string> RunInputs(const RunSettings& s, const RunNames& n) {
  std::vector<std::string> names = {n.input};
  if (s.maskFileWanted) names.push_back(s.maskFileName);
  names.insert(names.end(), s.sideFilesRead.begin(), s.sideFilesRead.end());
  // Listed whether or not the files exist; protecting an absent name has no effect.
  names.push_back(n.overlayText);
  names.emplace_back(kSharedOverlayText);
  return names;
}

std::string InputClashLine(const std::string& output, const std::string& input) {
  return "kpx: writing " + output + " would replace " + input +
         ", which this run reads; nothing was written (rename or move " + input +
         " and run again)\n";
}

bool GuardInputs(Conversion& run) {
  // Every input is protected before the first check, since an output may clash with any of them.
  for (const std::string& input : RunInputs(run.settings, run.names)) run.outputs.Protect(input);
  for (const std::string& output : PlannedOutputs(run.settings, run.names)) {
    // With --png on a case-folding folder, planned "ROSE.png" yields input "rose.png"; an empty
    // result means no clash. The first clash ends the check.
    const std::string input = run.outputs.ProtectedFileAt(output);
    if (input.empty()) continue;
    run.err.Write(InputClashLine(output, input));
    return false;
  }
  return true;
}

}  // namespace kpx
