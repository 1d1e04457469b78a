/*
 * Turns one "--NAME" or "--NAME=VALUE" argument into fields of LongOptions, driven by one table.
 * ReadLongOption splits the argument, finds the name in kLongOptions and calls that entry's
 * function, which checks the value and stores it. A name that is not found is compared first with
 * the rules' own options and then with the nearest known name, to word a hint. The result is the
 * error text, and an empty one means success; ParseLongOption reduces it to true or false.
 */
#include "app/long_options.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "app/command_line.h"

namespace kpx {
namespace {

using Apply = bool (*)(std::string_view value, bool hasValue, LongOptions& options);

// One row of the table. The apply function returns false to refuse, and it must do so before it
// stores anything, because a refused argument leaves the options as they were.
struct LongOption {
  const char* name;  // without the leading "--"
  Apply apply;
  // What its value may be, for the line that refuses a wrong one; null for
  // an option that takes no value.
  const char* takes = nullptr;
};

bool Flag(bool hasValue, bool& field) {
  // hasValue is true for "--png=" as well, so an empty value after "=" is refused like any other.
  if (hasValue) return false;
  field = true;
  return true;
}

bool FitOption(std::string_view value, bool hasValue, LongOptions& o) {
  // A bare --fit is valid and means kContain, so the missing value is handled before the words are
  // compared.
  if (!hasValue)
    o.fit = LongOptions::Fit::kContain;
  else if (KeywordEquals(value, "crop"))
    o.fit = LongOptions::Fit::kCrop;
  else if (KeywordEquals(value, "stretch"))
    o.fit = LongOptions::Fit::kStretch;
  else
    return false;
  return true;
}

bool MonitorOption(std::string_view value, bool hasValue, LongOptions& o) {
  if (!hasValue) return false;
  using M = LongOptions::Monitor;
  using T = LongOptions::Tint;
  struct Choice {
    std::string_view text;
    M monitor;
    T tint;
  };
  constexpr Choice kChoices[] = {
      {"ntsc", M::kNtsc, T::kWhite},       {"rgb", M::kRgb, T::kWhite},
      {"mono", M::kMono, T::kWhite},       {"mono=white", M::kMono, T::kWhite},
      {"mono=green", M::kMono, T::kGreen}, {"mono=amber", M::kMono, T::kAmber},
  };
  // Each choice sets both fields, so --monitor=rgb after --monitor=mono=amber also brings the tint
  // back to white.
  for (const Choice& c : kChoices) {
    if (KeywordEquals(c.text, value)) {
      o.monitor = c.monitor;
      o.tint = c.tint;
      return true;
    }
  }
  return false;
}

bool ScaleOption(std::string_view value, bool hasValue, LongOptions& o) {
  // The length is tested before value[0] is read, since an empty value has no first character.
  if (!hasValue || value.size() != 1 || value[0] < '1' || value[0] > '3') return false;
  o.scale = value[0] - '0';
  return true;
}

// A value of any text but none.
bool Text(std::string_view value, bool hasValue, std::string& field) {
  // Refuses both "--kind" and "--kind=", and leaves the field untouched in either case.
  if (!hasValue || value.empty()) return false;
  field = value;
  return true;
}

// --quality (one pass) or --quality=best (by search).
bool QualityOption(std::string_view value, bool hasValue, LongOptions& o) {
  if (hasValue && !KeywordEquals(value, "best")) return false;
  o.quality = true;
  // A value that got past the first test can only be "best". A plain --quality after
  // --quality=best sets this back to false.
  o.qualityBest = hasValue;
  return true;
}

bool LookaheadOption(std::string_view value, bool hasValue, LongOptions& o) {
  int n = 0;
  // At most two characters, and no leading zero, so "08" and "0" are refused here. For "12" the
  // loop makes n 1 and then 12.
  if (!hasValue || value.empty() || value.size() > 2 || value[0] == '0') return false;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    n = 10 * n + (c - '0');
  }
  if (n < 1 || n > 12) return false;
  o.lookahead = n;
  return true;
}

bool DiskSizeOption(std::string_view value, bool hasValue, LongOptions& o) {
  // Sizes in blocks of 512 bytes: 140 x 1024 / 512 = 280. A full 32M would be 65536 blocks, one
  // more than 16 bits can count, so it stands as 65535.
  constexpr std::pair<std::string_view, uint32_t> kSizes[] = {
      {"140K", 280}, {"800K", 1600}, {"32M", 65535}};
  for (const auto& [text, blocks] : kSizes) {
    if (hasValue && KeywordEquals(value, text)) {
      o.diskBlocks = blocks;
      return true;
    }
  }
  return false;
}

// A number of workers from 1 to kMaxJobs.
bool JobsOption(std::string_view value, bool hasValue, LongOptions& o) {
  // Four digits keep the sum at 9999 or less, far from overflowing an int. Leading zeros are
  // accepted here, unlike in --lookahead: "0008" is 8.
  if (!hasValue || value.empty() || value.size() > 4) return false;
  int jobs = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    jobs = jobs * 10 + (c - '0');
  }
  if (jobs < 1 || jobs > kMaxJobs) return false;
  o.jobs = jobs;
  return true;
}

// Names must be in lower case, because the argument's name is lower-cased and then compared
// exactly. Where two names are equally near to an unknown one, the earlier row is suggested. The
// text of what an option takes is written by hand, so it has to change along with the function
// that checks the value.
constexpr LongOption kLongOptions[] = {
    {"fit", FitOption, "crop or stretch"},
    {"png", [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.png); }},
    {"monitor", MonitorOption, "ntsc, rgb, mono, mono=green or mono=amber"},
    {"scale", ScaleOption, "1, 2 or 3"},
    {"kind", [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.kind); },
     "a screen kind (kpx --help lists them)"},
    {"out", [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.out); },
     "a file name"},
    {"quality", QualityOption, "best, or no value"},
    {"lookahead", LookaheadOption, "a number from 1 to 12"},
    {"quiet", [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.quiet); }},
    {"disk", [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.disk); },
     "an image name ending in .po, .hdv, .2mg, .dsk or .do"},
    {"disk-size", DiskSizeOption, "140K, 800K or 32M"},
    {"disk-dir",
     [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.diskDir); },
     "a folder of the image, /PATH"},
    {"pack", [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.pack); }},
    {"type-suffix",
     [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.typeSuffix); }},
    // Answered by the run before any other option is read.
    {"help", [](std::string_view, bool has, LongOptions&) { return !has; }},
    {"version", [](std::string_view, bool has, LongOptions&) { return !has; }},
    {"view", [](std::string_view, bool has, LongOptions&) { return !has; }},
    {"list", [](std::string_view, bool has, LongOptions&) { return !has; }},
    {"out-dir", [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.outDir); },
     "a folder"},
    {"batch", [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.batch); }},
    {"jobs", JobsOption, "a number of workers from 1 to 1024"},
    {"files-from",
     [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.filesFrom); },
     "a file of picture names, or - for standard input"},
};

// Changes A to Z only, whatever the locale; other characters, "-" among them, pass as they are.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letters, digits and the "-" of an option's name, lower-cased.
std::string LowerName(std::string_view text) {
  std::string name(text);
  for (char& c : name) c = Lower(c);
  return name;
}

// How many single-character insertions, deletions, replacements or swaps of
// neighbours turn `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b, so the table
  // needs one more row and column than there are characters.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // Turning i characters into nothing takes i deletions, and the next line does the same for
  // insertions.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours in swapped order cost one step from before the pair: "fti" is 1 from "fit",
      // where two replacements would make it 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The known option nearest to an unknown name, when one is near enough to
// be what was meant: a prefix of it, or within a third of its letters.
const LongOption* Nearest(std::string_view name) {
  const LongOption* best = nullptr;
  size_t bestDistance = 0;
  for (const LongOption& option : kLongOptions) {
    const std::string_view known = option.name;
    size_t distance = EditDistance(name, known);
    // A start of three letters or more counts as distance 1. "qui" is 2 edits from "quiet", which
    // allows only 5 / 3 = 1, so without this it would get no suggestion.
    if (name.size() >= 3 && known.substr(0, name.size()) == name) distance = 1;
    // The first option is taken unconditionally, so best is not null after the loop. The strict
    // "<" keeps the earlier row on a tie: "dis" gives disk, not disk-size.
    if (best == nullptr || distance < bestDistance) {
      best = &option;
      bestDistance = distance;
    }
  }
  // A third of the known name's length, rounded down: 2 for "monitor" and 1 for "fit".
  const size_t allowed = std::max<size_t>(1, std::string_view(best->name).size() / 3);
  return bestDistance <= allowed ? best : nullptr;
}

// True when the text after "--" is one of the rules' own options, which are
// written with no dashes (or one): a keyword or word such as "mono" or
// "hgrs", or a letter option and its digits such as "D1" or "S2".
bool IsRulesOption(std::string_view text) {
  const OptionVocabulary words = KnownOptionWords();
  for (const std::string& word : words.options) {
    if (KeywordEquals(text, word)) return true;
  }
  // Only the first three letters are compared, so whatever follows "hgr" or "tgr" is accepted.
  if (text.size() >= 3 &&
      (KeywordEquals(text.substr(0, 3), "hgr") || KeywordEquals(text.substr(0, 3), "tgr"))) {
    return true;
  }
  // A letter option and a number: D4, S2, Z30, R-50, P12, PP3.
  size_t letters = 0;
  // Stops after two letters, so in "ABC3" the C is left for the digit loop, which refuses it.
  while (letters < text.size() && letters < 2 &&
         ((text[letters] >= 'A' && text[letters] <= 'Z') ||
          (text[letters] >= 'a' && text[letters] <= 'z'))) {
    ++letters;
  }
  // There must be a letter in front and something after the letters.
  if (letters == 0 || letters == text.size()) return false;
  size_t i = letters;
  // One minus sign may stand before the digits, as in "R-50"; "R-" with nothing after it is
  // refused by the next line.
  if (text[i] == '-') ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::string Line(const std::string& text) {
  return "kpx: " + text + "\n";
}

}  // namespace

// The length test comes first, so both characters exist when they are read, and "--" alone is not
// an option.
bool IsLongOption(const std::string& argument) {
  return argument.size() > 2 && argument[0] == '-' && argument[1] == '-';
}

std::string ReadLongOption(const std::string& argument, LongOptions& options) {
  if (!IsLongOption(argument)) return Line(argument + " is no option of the form --NAME");
  const std::string_view text = std::string_view(argument).substr(2);
  // Only the first "=" splits, so "monitor=mono=amber" has the value "mono=amber". Without one,
  // find gives npos and substr(0, npos) is the whole text.
  const size_t equals = text.find('=');
  // Only the name is lower-cased; the value keeps its case, which matters for file names.
  const std::string name = LowerName(text.substr(0, equals));
  const bool hasValue = equals != std::string_view::npos;
  const std::string_view value = hasValue ? text.substr(equals + 1) : std::string_view();
  const auto* option = std::find_if(std::begin(kLongOptions), std::end(kLongOptions),
                                    [&name](const LongOption& o) { return name == o.name; });
  if (option == std::end(kLongOptions)) {
    const std::string shown = "--" + std::string(text.substr(0, equals));
    // An option the rules know comes before a guess at a misspelling. The hint repeats the whole
    // text as typed, while the part shown as unknown ends at the "=".
    if (IsRulesOption(text)) {
      return Line("unknown option " + shown + " (did you mean " + std::string(text) +
                  ", with no dashes?)");
    }
    if (const LongOption* near = Nearest(name)) {
      return Line("unknown option " + shown + " (did you mean --" + near->name + "?)");
    }
    return Line("unknown option " + shown + " (kpx --help lists the options)");
  }
  if (option->apply(value, hasValue, options)) return {};
  const std::string shown = std::string("--") + option->name;
  // Options without a takes text refuse only when a value was given, so that is the one mistake to
  // report. For "--png=" the value is empty and the ", not" part is left out.
  if (option->takes == nullptr) {
    return Line(shown + " takes no value" + (value.empty() ? "" : ", not " + std::string(value)));
  }
  // Not reached for --fit or --quality, whose functions accept a missing value.
  if (!hasValue) return Line(shown + " needs a value: " + option->takes);
  if (value.empty()) return Line(shown + " takes " + option->takes + ", not an empty value");
  return Line(shown + " takes " + option->takes + ", not " + std::string(value));
}

bool ParseLongOption(const std::string& argument, LongOptions& options) {
  return ReadLongOption(argument, options).empty();
}

std::vector<std::string> LongOptionNames() {
  std::vector<std::string> names;
  for (const LongOption& option : kLongOptions) names.push_back(std::string("--") + option.name);
  return names;
}

}  // namespace kpx
