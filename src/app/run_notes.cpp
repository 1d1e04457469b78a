/*
 * Prints hints to the run's error sink about arguments after the input name that were taken as
 * options but look like something else. NoteArgumentsReadAsOptions passes each such argument
 * through two independent checks: a long option typed with one dash, and the name of an existing
 * picture. The run's settings stay as they are.
 */
#include "app/run_notes.h"

#include <memory>

#include "app/command_line.h"
#include "app/long_options.h"
#include "input/picture_entry.h"

namespace kpx {
namespace {

bool EndsWithIgnoringCase(const std::string& text, std::string_view end) {
  // The size test must come first: with a text shorter than the ending, the subtraction would wrap
  // round.
  return text.size() >= end.size() &&
         KeywordEquals(std::string_view(text).substr(text.size() - end.size()), end);
}

bool FileExists(FileSystem& files, const std::string& name) {
  std::unique_ptr<File> file = files.Open(name, OpenMode::kReadBinary);
  if (!file) return false;
  file->Close();
  return true;
}

// "-fit" is the rules' letter option F; the option of that name has two
// dashes.
void NoteOneDash(const std::string& argument, OutputSink& err) {
  // "-h" is too short to be a mistyped long option, and "--fit" already has both dashes.
  if (argument.size() < 3 || argument[0] != '-' || argument[1] == '-') return;
  for (const std::string& name : LongOptionNames()) {
    // Drops one dash here and two there, so "-fit" and "--fit" are compared as "fit".
    if (!KeywordEquals(std::string_view(argument).substr(1), std::string_view(name).substr(2)))
      continue;
    err.Print("kpx: %s was read as the letter option %c; did you mean %s?\n", argument.c_str(),
              argument[1] >= 'a' && argument[1] <= 'z' ? argument[1] - 'a' + 'A' : argument[1],
              name.c_str());
    return;
  }
}

}  // namespace

bool HasPictureExtension(const std::string& name) {
  // The names read as named, and the rules' own.
  return NamesPictureFile(name) || EndsWithIgnoringCase(name, ".bmp");
}

bool NamesExistingFile(FileSystem& files, const std::string& name) {
  return FileExists(files, name);
}

bool NamesExistingPicture(FileSystem& files, const std::string& name) {
  // The extension is tested first, so an option such as "D1" never opens a file.
  return HasPictureExtension(name) && FileExists(files, name);
}

void NoteArgumentsReadAsOptions(const std::vector<std::string>& args, Conversion& run) {
  if (run.settings.longOptions.quiet) return;
  // args[0] is the program and args[1] the input name.
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& argument = args[i];
    NoteOneDash(argument, run.err);
    if (!NamesExistingPicture(run.files, argument)) continue;
    run.err.Print(
        "kpx: '%s' was read as an option; kpx converts one picture a run "
        "(for several: for f in *.bmp; do kpx \"$f\"; done)\n",
        argument.c_str());
  }
}

}  // namespace kpx
