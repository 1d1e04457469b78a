/*
 * Looks through the arguments before a conversion starts and turns them into an answer, a refusal
 * or a piece of advice. AnswerEarly prints what FindEarlyAnswer picks, while the other two
 * functions use IsLongOption to tell options from other arguments. The argument list itself is
 * never changed.
 */
#include "app/argument_check.h"

#include "app/command_line.h"
#include "app/help.h"
#include "app/long_options.h"
#include "app/run_notes.h"

namespace kpx {

EarlyAnswer FindEarlyAnswer(const std::vector<std::string>& args) {
  bool version = false;
  for (size_t i = 1; i < args.size(); ++i) {
    // Help returns at once but a version request is only remembered, so "--version --help" gives
    // the help.
    if (args[i] == "-h" || KeywordEquals(args[i], "--help")) return EarlyAnswer::kHelp;
    if (KeywordEquals(args[i], "--version")) version = true;
  }
  return version ? EarlyAnswer::kVersion : EarlyAnswer::kNone;
}

bool AnswerEarly(const std::vector<std::string>& args, OutputSink& out) {
  switch (FindEarlyAnswer(args)) {
    case EarlyAnswer::kHelp:
      PrintHelp(out);
      return true;
    case EarlyAnswer::kVersion:
      out.Print("%s\n", kBanner);
      return true;
    case EarlyAnswer::kNone:
      break;
  }
  return false;
}

bool CheckLongOptions(const std::vector<std::string>& args, size_t first, OutputSink& err) {
  // Collects the values read and is then dropped; only the mistakes count here.
  LongOptions scratch;
  for (size_t i = first; i < args.size(); ++i) {
    if (!IsLongOption(args[i])) continue;
    const std::string& argument = args[i];
    std::string mistake = ReadLongOption(argument, scratch);
    // The commands of their own are no options of a conversion.
    for (const char* command : {"--view", "--list", "--batch"}) {
      // An earlier mistake is kept rather than overwritten.
      if (mistake.empty() && first == 2 && KeywordEquals(argument, command)) {
        mistake = "kpx: " + std::string(command) + " comes first: kpx " + command + " ...\n";
      }
    }
    if (!mistake.empty()) {
      err.Write(mistake);
      return false;
    }
  }
  return true;
}

std::string PictureFirstAdvice(const std::vector<std::string>& args, FileSystem& files) {
  if (args.size() < 2 || !IsLongOption(args[1])) return {};
  std::string picture;
  std::string options;
  for (size_t i = 1; i < args.size(); ++i) {
    // Only the first match becomes the picture; the rest keep their order. With an existing
    // picture rose, "kpx --jobs=2 rose H" yields "kpx rose --jobs=2 H".
    if (picture.empty() && i > 1 && NamesExistingPicture(files, args[i])) {
      picture = args[i];
    } else {
      options += " " + args[i];
    }
  }
  if (picture.empty()) {
    return "kpx: the picture comes first, then the options: kpx PICTURE" + options + "\n";
  }
  return "kpx: put the picture first: kpx " + picture + options + "\n";
}

}  // namespace kpx
