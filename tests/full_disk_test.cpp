// Runs the real kpx program on a small RAM file system that is too full for
// its files, once for every amount of free space from nothing up to what the
// run needs, page by page (the file system counts whole pages, and the C
// library writes in page-sized pieces, so every write that can fall short
// does so at one of these steps). After each run every file left must be
// whole and as the run with room to spare wrote it; the exit status is 1
// exactly when a screen, sprite or lo-res file is missing; a missing file
// is reported with "Error Writing %s!\n" (or the header message); and no
// file is reported made that is not there.
//
// Needs root to mount the file system; skipped otherwise.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testing/bmp_writer.h"

namespace {

namespace fs = std::filesystem;
using kpx::Rgb;
using kpx::testing::Bytes;
using Files = std::map<std::string, Bytes>;

constexpr size_t kPage = 4096;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Bytes ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Files FilesIn(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadWhole(entry.path());
  }
  return files;
}

size_t Pages(size_t bytes) {
  return (bytes + kPage - 1) / kPage;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Previews and work files; everything else a run writes is its result.
bool IsSideOutput(const std::string& name) {
  for (const char* e : {".pmp", ".vmp", ".rmp", ".smp", ".dib"}) {
    if (EndsWith(name, e)) return true;
  }
  return false;
}

bool IsLoresPageImage(const std::string& name) {
  return EndsWith(name, ".DL1") || EndsWith(name, ".DL2") || EndsWith(name, ".SL2");
}

struct Outcome {
  int status = -1;
  std::string text;
  Files files;
};

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    std::string pattern = (fs::temp_directory_path() / "kpx_full_disk_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    disk_ = root_ / "disk";
    fs::create_directory(disk_);
    if (!Mount(64 * 1024 * 1024)) {
      fs::remove_all(root_);
      root_.clear();
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    Unmount();
  }
  void TearDown() override {
    if (root_.empty()) return;
    Unmount();
    fs::remove_all(root_);
  }

  bool Mount(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", disk_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }
  void Unmount() {
    if (mounted_) umount(disk_.c_str());
    mounted_ = false;
  }

  // Runs "kpx scene <options>" on a fresh file system holding the inputs and
  // `free` bytes more.
  Outcome RunWithFree(const Files& inputs, const std::vector<std::string>& options, size_t free) {
    size_t used = 0;
    for (const auto& [name, bytes] : inputs) used += Pages(bytes.size()) * kPage;
    Outcome outcome;
    if (!Mount(used + free)) {
      ADD_FAILURE() << "mount failed";
      return outcome;
    }
    for (const auto& [name, bytes] : inputs) {
      std::ofstream file(disk_ / name, std::ios::binary);
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    std::string command = "cd ";
    command += Quote(disk_.string());
    command += " && ";
    command += Quote(KPX_BINARY);
    command += " scene";
    for (const auto& option : options) {
      command += ' ';
      command += Quote(option);
    }
    command += " >";
    command += Quote((root_ / "stdout").string());
    const int raw = std::system(command.c_str());
    if (raw != -1 && WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
    const Bytes text = ReadWhole(root_ / "stdout");
    outcome.text.assign(text.begin(), text.end());
    outcome.files = FilesIn(disk_);
    Unmount();
    return outcome;
  }

  fs::path root_;
  fs::path disk_;
  bool mounted_ = false;
};

bool Reports(const std::string& text, const std::string& name, size_t after = 0) {
  for (const std::string& message :
       {"Error Writing " + name + "!\n", "Error writing header to " + name + "!\n"}) {
    if (text.find(message, after) != std::string::npos) return true;
  }
  return false;
}

// Files named in "%s created!\n", "Preview file %s created!\n" and
// "%s Saved!", with the place of the line.
std::vector<std::pair<std::string, size_t>> ReportedFiles(const std::string& text) {
  std::vector<std::pair<std::string, size_t>> reported;
  for (const std::string marker : {" created!", " Saved!"}) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      size_t start = text.find_last_of("\n!", at - 1);
      start = start == std::string::npos ? 0 : start + 1;
      std::string name = text.substr(start, at - start);
      if (name.rfind("Preview file ", 0) == 0) name = name.substr(13);
      reported.emplace_back(name, at);
    }
  }
  return reported;
}

struct Case {
  const char* label;
  std::vector<std::string> options;
  Files inputs;
};

TEST_F(FullDisk, EveryOutputKindReportsAFullDiskAndLeavesOnlyWholeFiles) {
  const Files picture = {{"scene.bmp", kpx::testing::MakeVariedBmp(140, 192)}};
  const Files half = {{"scene.bmp", kpx::testing::MakeVariedBmp(280, 192)}};
  const Case cases[] = {
      {"default", {}, picture},
      {"A", {"A"}, picture},
      {"H with previews", {"H", "V", "vbmp"}, half},
      {"mono, double hi-res",
       {"mono", "V", "vbmp"},
       {{"scene.bmp", kpx::testing::MakeVariedBmp(560, 192, 1)}}},
      {"mono, hi-res", {"mono", "A"}, half},
      {"L", {"L"}, {{"scene.bmp", kpx::testing::MakeVariedBmp(40, 48)}}},
      {"L with A", {"L", "A"}, {{"scene.bmp", kpx::testing::MakeVariedBmp(80, 48)}}},
      {"DL with A", {"DL", "A"}, {{"scene.bmp", kpx::testing::MakeVariedBmp(160, 96)}}},
      {"TOP", {"TOP", "V"}, {{"scene.bmp", kpx::testing::MakeVariedBmp(80, 40)}}},
      {"F", {"F", "V"}, {{"scene.bmp", kpx::testing::MakeVariedBmp(100, 60)}}},
      {"FM", {"FM"}, {{"scene.bmp", kpx::testing::MakeVariedBmp(100, 60)}}},
      {"F with H", {"F", "H"}, picture},
      {"E with debug", {"E", "debug", "vbmp"}, picture},
      {"8-bit with debug", {"debug"}, {{"scene.bmp", kpx::testing::MakeVariedBmp(140, 192, 8)}}},
      {"classic size with debug",
       {"debug", "D1"},
       {{"scene.bmp", kpx::testing::MakeVariedBmp(320, 200, 4)}}},
      {"overlay",
       {"V"},
       {{"scene.bmp", kpx::testing::MakeVariedBmp(140, 192)}, {"scene.txt", {'H', 'I', '\n'}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome roomy = RunWithFree(c.inputs, c.options, 16 * 1024 * 1024);
    ASSERT_EQ(roomy.status, 0) << roomy.text;
    size_t needed = 0;
    for (const auto& [name, bytes] : roomy.files) {
      if (!c.inputs.count(name)) needed += Pages(bytes.size()) * kPage;
    }
    ASSERT_GT(needed, 0u);

    for (size_t free = 0; free <= needed; free += kPage) {
      SCOPED_TRACE(std::to_string(free / kPage) + " pages free");
      const Outcome got = RunWithFree(c.inputs, c.options, free);
      SCOPED_TRACE("printed:\n" + got.text);
      bool resultMissing = false;
      for (const auto& [name, bytes] : roomy.files) {
        if (c.inputs.count(name)) continue;
        if (!got.files.count(name)) {
          if (!IsSideOutput(name)) resultMissing = true;
          // A file that could not be written is reported, unless the run
          // had stopped before it (a failed result or work file).
          EXPECT_TRUE(Reports(got.text, name) || got.status == 1) << name << " missing";
        }
      }
      for (const auto& [name, bytes] : got.files) {
        ASSERT_TRUE(roomy.files.count(name)) << "unexpected file " << name;
        EXPECT_EQ(bytes, roomy.files.at(name)) << name << " left incomplete or changed";
      }
      EXPECT_EQ(got.status, resultMissing ? 1 : 0);
      if (got.status == 1) {
        EXPECT_NE(got.text.find("Error Writing "), std::string::npos);
        for (const auto& [name, bytes] : got.files) {
          if (c.inputs.count(name) || IsSideOutput(name)) continue;
          EXPECT_TRUE(IsLoresPageImage(name)) << name << " left by a failed run";
        }
      }
      for (const auto& [name, at] : ReportedFiles(got.text)) {
        EXPECT_TRUE(got.files.count(name) || Reports(got.text, name, at))
            << name << " reported made but missing";
      }
      // With no room at all the result file cannot be written either.
      if (free == 0) {
        EXPECT_EQ(got.status, 1);
      }
      if (free == needed) {
        EXPECT_EQ(got.files, roomy.files) << "room for every file";
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
