// The help text, the manual page and the README against the parser's own
// tables: every option letter, keyword and name the parser knows must be
// documented in all three.
#include "app/help.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/help_text.h"
#include "app/long_options.h"
#include "core/output_sink.h"

namespace kpx {
namespace {

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(KPX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The words of a text: runs of letters, digits and "-" ("--fit=crop" gives
// "--fit" and "crop", "JL<n>" gives "JL" and "n", "DX..." gives "DX").
void AddWords(const std::string& text, std::set<std::string>& words) {
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
      word += c;
    } else if (!word.empty()) {
      words.insert(word);
      word.clear();
    }
  }
}

// Where a document names its options, and all of its words.
struct DocumentWords {
  std::set<std::string> options;
  std::set<std::string> all;
};

// The help text's options are its option columns: an entry line starts with
// blanks, and the option ends at the first two blanks in a row.
DocumentWords HelpWords(const std::string& help) {
  DocumentWords words;
  for (const std::string& line : Lines(help)) {
    AddWords(line, words.all);
    const size_t start = line.find_first_not_of(' ');
    if (start == 0 || start == std::string::npos) continue;
    const size_t end = line.find("  ", start);
    AddWords(line.substr(start, end == std::string::npos ? end : end - start), words.options);
  }
  return words;
}

// The arguments of a roff macro line, quotes honoured.
std::vector<std::string> MacroArguments(const std::string& line) {
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false, any = false;
  for (size_t i = line.find(' '); i != std::string::npos && i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) args.push_back(arg);
      arg.clear();
      any = false;
    } else {
      arg += c;
      any = true;
    }
  }
  if (any) args.push_back(arg);
  return args;
}

std::string WithoutRoffEscapes(std::string text) {
  for (const auto& [escape, plain] : {std::pair<std::string, std::string>{"\\-", "-"},
                                      {"\\(mu", "x"},
                                      {"\\(en", "-"},
                                      {"\\&", ""},
                                      {"\\e", "\\"}}) {
    for (size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, at)) {
      text.replace(at, escape.size(), plain);
    }
  }
  return text;
}

// The manual page's options are its bold words: all arguments of .B, the
// odd ones of .BI and .BR, the even ones of .IB and .RB.
DocumentWords ManualWords(const std::string& page) {
  DocumentWords words;
  for (const std::string& raw : Lines(page)) {
    const std::string line = WithoutRoffEscapes(raw);
    if (line.rfind('.', 0) != 0) {
      AddWords(line, words.all);
      continue;
    }
    const std::string macro = line.substr(0, line.find(' '));
    const std::vector<std::string> args = MacroArguments(line);
    for (size_t i = 0; i < args.size(); ++i) {
      AddWords(args[i], words.all);
      const bool bold = macro == ".B" || ((macro == ".BI" || macro == ".BR") && i % 2 == 0) ||
                        ((macro == ".IB" || macro == ".RB") && i % 2 == 1);
      if (bold) AddWords(args[i], words.options);
    }
  }
  return words;
}

// The README's options are its code spans.
DocumentWords ReadmeWords(const std::string& readme) {
  DocumentWords words;
  AddWords(readme, words.all);
  bool fenced = false;
  for (const std::string& line : Lines(readme)) {
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    for (size_t open = line.find('`'); open != std::string::npos;) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      AddWords(line.substr(open + 1, close - open - 1), words.options);
      open = line.find('`', close + 1);
    }
  }
  return words;
}

// A one-letter option must be there in its own case; a word in any case,
// since the parser reads words in any case.
bool Names(const std::set<std::string>& words, const std::string& option) {
  if (option.size() == 1) return words.count(option) != 0;
  for (const std::string& word : words) {
    if (Lower(word) == Lower(option)) return true;
  }
  return false;
}

void ExpectEveryOptionIn(const DocumentWords& words, const char* document) {
  SCOPED_TRACE(document);
  const OptionVocabulary known = KnownOptionWords();
  for (const std::string& option : known.options) {
    EXPECT_TRUE(Names(words.options, option)) << option << " is not named as an option";
  }
  for (const std::string& option : LongOptionNames()) {
    EXPECT_TRUE(Names(words.options, option)) << option << " is not named as an option";
  }
  for (const std::string& name : known.names) {
    EXPECT_TRUE(Names(words.all, name)) << name << " is not named";
  }
}

std::string HelpText() {
  CapturedOutput out;
  PrintHelp(out);
  return out.Text();
}

TEST(HelpTest, EveryOptionIsDocumented) {
  const OptionVocabulary known = KnownOptionWords();
  ASSERT_GT(known.options.size(), 60u);  // the tables were read
  ASSERT_GT(known.names.size(), 40u);
  ExpectEveryOptionIn(HelpWords(HelpText()), "--help");
  ExpectEveryOptionIn(ManualWords(ReadSourceFile("doc/kpx.1")), "doc/kpx.1");
  ExpectEveryOptionIn(ReadmeWords(ReadSourceFile("README.md")), "README.md");
}

TEST(HelpTest, TheWordFinderSeesOnlyWhatIsMarked) {
  // The check above is only as good as what the finders take for options.
  const DocumentWords help =
      HelpWords("Outputs:\n  A, BIN            double hi-res in a pair\n  JL<n>  left edge\n");
  EXPECT_EQ(help.options, (std::set<std::string>{"A", "BIN", "JL", "n"}));
  EXPECT_FALSE(Names(help.options, "pair"));
  EXPECT_FALSE(Names(help.options, "a"));  // a letter counts in its own case only
  EXPECT_TRUE(Names(help.options, "bin"));

  const DocumentWords page =
      ManualWords(".TP\n.BI JL n\n.BR D \", \" D1 \" \\&... \" D9\nThe plain text names art.\n");
  EXPECT_EQ(page.options, (std::set<std::string>{"JL", "D", "D1", "D9"}));
  EXPECT_TRUE(Names(page.all, "art"));

  const DocumentWords readme = ReadmeWords("| `JL`*n* | crop |\n```\nkpx scene photo\n```\n");
  EXPECT_EQ(readme.options, (std::set<std::string>{"JL"}));
}

TEST(HelpTest, ReferenceFitsOneHundredColumnsAndEndsWithWhereTheManualIs) {
  const std::vector<std::string> lines = Lines(HelpText());
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 100u) << line;
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;  // plain ASCII columns
  }
  EXPECT_EQ(lines.back().rfind("Manual: man kpx", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("doc/kpx.1"), std::string::npos);
}

TEST(HelpTest, TellsWhatTodaysProgramReadsAndNothingOfTheOldBanner) {
  const std::string help = HelpText();
  for (const char* format : {"BMP", "PNG", "JPEG", "GIF"}) {
    EXPECT_NE(help.find(format), std::string::npos) << format;
  }
  for (const char* old : {"Version 3", "A2FC file", "HGR BIN file", "See documentation"}) {
    EXPECT_EQ(help.find(old), std::string::npos) << old;
  }
  // Each exit status, and the usage text left to kpx alone.
  for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  "}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
  CapturedOutput usage;
  PrintUsage(usage);
  EXPECT_EQ(help.find(usage.Text().substr(0, usage.Text().find('\n'))), std::string::npos);
}

TEST(HelpTest, TheManualPageReadsCleanAtEightyColumns) {
  if (std::system("command -v man >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "man is not installed: the manual page is not checked";
  }
  const std::string command = "MANWIDTH=80 man --warnings -l '" + std::string(KPX_SOURCE_DIR) +
                              "/doc/kpx.1' 2>&1 >/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string warnings;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) warnings.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace kpx
