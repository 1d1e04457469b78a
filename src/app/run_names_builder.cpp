/*
 * Derives the file names of a run from the picture argument by string work alone. The argument
 * loses its extension to give the base name, which names the input and overlay text; the same
 * base, moved into the output folder if one is set, names the work files. An upper-cased form of
 * that, perhaps without its size number, names the result files. The identifier prefix comes from
 * the unmoved base.
 */
#include "app/run_names_builder.h"

#include <array>
#include <string_view>

#include "input/picture_entry.h"

namespace kpx {
namespace {

constexpr std::array<std::string_view, 6> kSizeSuffixes = {"384", "280", "640",
                                                           "400", "320", "140"};

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where the last path component starts.
size_t LastComponentStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string CutExtension(const std::string& argument) {
  const size_t dot = argument.rfind('.');
  // A dot before the last component belongs to a folder: in "dir.v2/pic" the dot is at 3 and the
  // component starts at 7, so nothing is cut.
  if (dot == std::string::npos || dot < LastComponentStart(argument)) return argument;
  return argument.substr(0, dot);
}

std::string OutputBase(const std::string& baseName, bool stripSizeSuffix) {
  const size_t start = LastComponentStart(baseName);
  std::string directory = baseName.substr(0, start);
  std::string component = baseName.substr(start);
  for (char& c : component) c = Upper(c);
  // A component of three characters or fewer is left alone, since "384" would otherwise become an
  // empty name.
  if (stripSizeSuffix && component.size() > 3) {
    const std::string_view tail = std::string_view(component).substr(component.size() - 3);
    for (std::string_view suffix : kSizeSuffixes) {
      if (tail == suffix) {
        component.resize(component.size() - 3);
        // At most one size number goes: "PIC140140" becomes "PIC140".
        break;
      }
    }
  }
  return directory + component;
}

// A valid C identifier from the last component, size number kept.
std::string IdentifierPrefix(const std::string& baseName) {
  std::string prefix = baseName.substr(LastComponentStart(baseName));
  for (char& c : prefix) {
    c = Upper(c);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) c = '_';
  }
  // A C identifier cannot start with a digit, so "640PIC" becomes "_640PIC".
  if (!prefix.empty() && prefix[0] >= '0' && prefix[0] <= '9') prefix = "_" + prefix;
  return prefix;
}

// The last part of `path` in the folder `folder`.
std::string InFolder(const std::string& folder, const std::string& path) {
  const std::string part = path.substr(LastComponentStart(path));
  // Needs a folder that is not empty, as back() reads its last character; the caller checks this.
  // "out" and "out/" both turn "pics/scene" into "out/scene".
  return folder.back() == '/' ? folder + part : folder + "/" + part;
}

}  // namespace

RunNames BuildRunNames(const std::string& argument, const RunSettings& settings) {
  RunNames names;
  names.baseName = CutExtension(argument);
  const std::string& base = names.baseName;
  // A picture named as such is read by its own name; otherwise "%s.bmp",
  // whatever that file holds.
  names.input = NamesPictureFile(argument) ? argument : base + ".bmp";
  names.overlayText = base + ".txt";
  const std::string& folder = settings.longOptions.outDir;
  // From here on names follow the output folder; the input and overlay text above were built from
  // the base and stay beside the picture.
  names.writtenBase = folder.empty() ? base : InFolder(folder, base);
  const std::string& written = names.writtenBase;
  names.smoothed = written + ".dib";
  names.preview = written + ".pmp";
  names.rescaled = written + ".smp";
  names.expanded = written + ".rmp";
  names.screenPreview = written + ".vmp";

  names.outputBase = OutputBase(written, settings.stripSizeSuffix);
  names.identifierPrefix = IdentifierPrefix(base);
  const std::string& out = names.outputBase;
  // Plain names keep ".2FC" for monochrome output too.
  const bool monoName = settings.outputMono && !settings.plainNames;
  names.screenFile = out + (monoName ? ".2FM" : ".2FC");
  names.auxFile = out + ".AUX";
  names.binFile = out + ".BIN";
  names.hiresFile = out;
  names.spriteFile = out + (settings.outputHires ? ".RAG" : ".DHR");
  names.spriteMaskFile = out + ".DHM";
  return names;
}

}  // namespace kpx
