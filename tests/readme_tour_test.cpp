// Runs every command of the README's tour table on the bundled sample, each
// in a fresh directory, and checks that it writes exactly the files the
// table names, with the sizes it states.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct TourLine {
  std::string command;                      // as the README shows it, "kpx ..."
  std::map<std::string, uintmax_t> writes;  // file -> size in bytes
  bool refused = false;                     // "nothing": no file, status 1
};

// The text between the first pair of `...` at or after `from`; npos in
// `from` when there is none.
std::string CodeSpan(const std::string& text, size_t& from) {
  const size_t open = text.find('`', from);
  const size_t close = open == std::string::npos ? open : text.find('`', open + 1);
  if (close == std::string::npos) {
    from = std::string::npos;
    return "";
  }
  from = close + 1;
  return text.substr(open + 1, close - open - 1);
}

// The rows of the table under "## A quick tour" whose first cell is a kpx
// command: "| `kpx samples/scene V` | `samples/SCENE.2FC` (16,384), ... | ... |".
std::vector<TourLine> ReadTour(const std::string& readme) {
  std::vector<TourLine> tour;
  std::istringstream in(readme);
  bool inTour = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inTour = line == "## A quick tour";
    if (!inTour || line.rfind("| `kpx ", 0) != 0) continue;
    size_t at = 0;
    TourLine entry;
    entry.command = CodeSpan(line, at);
    const size_t cellEnd = line.find(" |", line.find(" | ", at) + 3);
    const std::string writes = line.substr(at + 3, cellEnd - at - 3);
    entry.refused = writes.rfind("nothing", 0) == 0;
    // Each file: `name` (size).
    for (size_t f = 0; f != std::string::npos;) {
      const std::string name = CodeSpan(writes, f);
      if (f == std::string::npos) break;
      const size_t open = writes.find(" (", f);
      const size_t close = writes.find(')', f);
      if (open != f || close == std::string::npos) break;
      std::string digits = writes.substr(open + 2, close - open - 2);
      digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
      entry.writes[name] = std::stoull(digits);
    }
    tour.push_back(entry);
  }
  return tour;
}

// Every regular file under `dir`, relative to it, with its size.
std::map<std::string, uintmax_t> FilesUnder(const fs::path& dir) {
  std::map<std::string, uintmax_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = entry.file_size();
    }
  }
  return files;
}

TEST(ReadmeTourTest, EveryCommandWritesTheFilesItNames) {
  const std::vector<TourLine> tour = ReadTour(ReadWhole(fs::path(KPX_SOURCE_DIR) / "README.md"));
  ASSERT_GE(tour.size(), 6u) << "the README's tour table was not found";
  const fs::path sample = fs::path(KPX_SOURCE_DIR) / "samples" / "scene.bmp";
  ASSERT_TRUE(fs::exists(sample));

  std::string pattern = (fs::temp_directory_path() / "kpx_tour_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  for (const TourLine& line : tour) {
    SCOPED_TRACE(line.command);
    ASSERT_EQ(line.command.rfind("kpx ", 0), 0u);
    const fs::path work = root / "work";
    fs::remove_all(work);
    fs::create_directories(work / "samples");
    fs::copy_file(sample, work / "samples" / "scene.bmp");
    const std::map<std::string, uintmax_t> before = FilesUnder(work);

    // The command as a user types it, with the program built here for "kpx";
    // what it prints goes to a file outside, unless it says where itself.
    std::string command = "cd ";
    command += Quote(work.string());
    command += " && { ";
    command += Quote(KPX_BINARY);
    command += line.command.substr(3);
    command += "; } >>";
    command += Quote((root / "output").string());
    command += " 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), line.refused ? 1 : 0);

    std::map<std::string, uintmax_t> written = FilesUnder(work);
    for (const auto& [name, size] : before) {
      EXPECT_EQ(written[name], size) << name << " changed";
      written.erase(name);
    }
    EXPECT_EQ(written, line.writes);
    EXPECT_EQ(line.refused, line.writes.empty());
  }
  fs::remove_all(root);
}

}  // namespace
