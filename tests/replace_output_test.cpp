// Runs the real kpx program on real files where something already stands at
// an output name (a link, a hard link, a pipe, a read-only file, a
// directory), with standard output that cannot be written, and twice at
// once on the same picture. Every output must replace its name whole, never
// write through it, and never leave a temporary behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/bmp_writer.h"

namespace {

namespace fs = std::filesystem;
using kpx::testing::Bytes;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Where the program's standard output goes.
enum class Stdout { kPipe, kFull, kClosed, kBrokenPipe };

struct Result {
  int status = -1;  // -1: killed after the time limit, or did not end normally
  std::string out;
  std::string err;
};

// A kpx process started in `dir`; its standard output is read through a pipe.
class Process {
 public:
  struct Options {
    Stdout output = Stdout::kPipe;
    uid_t user = 0;  // 0: as the test runs
    mode_t umask = 022;
    std::string binary = KPX_BINARY;  // the program run
  };

  Process(const fs::path& dir, const std::vector<std::string>& args, Options options) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    if (options.output == Stdout::kBrokenPipe) close(out[0]);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      umask(options.umask);
      dup2(err[1], 2);
      if (options.output == Stdout::kClosed) {
        close(1);
      } else if (options.output == Stdout::kFull) {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        close(full);
      } else {
        dup2(out[1], 1);
      }
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      if (options.user != 0 && (setgid(options.user) != 0 || setuid(options.user) != 0)) _exit(126);
      std::vector<char*> argv = {options.binary.data()};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(options.binary.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (options.output != Stdout::kBrokenPipe) out_ = fdopen(out[0], "r");
    err_ = err[0];
  }

  // The next line of standard output (with its line feed); empty at the end.
  std::string Line() {
    std::string line;
    if (out_ == nullptr) return line;
    for (int c; (c = std::fgetc(out_)) != EOF;) {
      line += static_cast<char>(c);
      if (c == '\n') break;
    }
    return line;
  }

  // Waits for the end, at most ten seconds, and collects what is left.
  Result Wait() {
    Result result;
    for (std::string line; !(line = Line()).empty();) result.out += line;
    if (out_ != nullptr) std::fclose(out_);
    out_ = nullptr;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int raw = 0;
    while (waitpid(pid_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &raw, 0);
        raw = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    char buffer[4096];
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) result.err.append(buffer, n);
    close(err_);
    return result;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  int err_ = -1;
};

class ReplaceOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kpx_replace_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
    // Open to another user, for the runs that must not be root.
    fs::permissions(root_, fs::perms::all);
    fs::permissions(work_, fs::perms::all);
  }
  void TearDown() override { fs::remove_all(root_); }

  Result Kpx(const std::vector<std::string>& args, Process::Options options = {}) {
    return Process(work_, args, options).Wait();
  }

  // The files a clean run of these arguments makes from `inputs`, in a
  // directory of its own.
  std::map<std::string, std::string> Reference(const std::map<std::string, Bytes>& inputs,
                                               const std::vector<std::string>& args) {
    const fs::path dir = root_ / ("reference" + std::to_string(references_++));
    fs::create_directory(dir);
    for (const auto& [name, bytes] : inputs) WriteWhole(dir / name, AsText(bytes));
    EXPECT_EQ(Process(dir, args, {}).Wait().status, 0);
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (!inputs.count(name)) files[name] = ReadWhole(entry.path());
    }
    return files;
  }

  // Every name in the work directory, links and pipes included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_))
      names.insert(entry.path().filename().string());
    return names;
  }

  void Put(const std::string& name, const Bytes& bytes) { WriteWhole(work_ / name, AsText(bytes)); }

  fs::path root_;
  fs::path work_;
  int references_ = 0;
};

Bytes Picture() {
  return kpx::testing::MakeVariedBmp(140, 192);
}

bool IsRegular(const fs::path& path) {
  return fs::is_regular_file(fs::symlink_status(path));
}

TEST_F(ReplaceOutput, WhatStandsAtAnOutputNameIsReplacedNeverWrittenThrough) {
  const std::string victim = "keep me\n";
  struct Case {
    const char* label;
    std::vector<std::string> options;
    const char* name;  // the output name something stands at
    std::function<void(const fs::path& at, const fs::path& victim)> plant;
  } cases[] = {
      {"symlink to a file outside",
       {},
       "SCENE.2FC",
       [](const fs::path& at, const fs::path& v) { fs::create_symlink(v, at); }},
      {"dangling symlink",
       {},
       "SCENE.2FC",
       [](const fs::path& at, const fs::path& v) {
         fs::remove(v);
         fs::create_symlink(v, at);
       }},
      {"hard link",
       {"A"},
       "SCENE.BIN",
       [](const fs::path& at, const fs::path& v) { fs::create_hard_link(v, at); }},
      {"pipe",
       {"V"},
       "SCENE.2FC",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"scene"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto expected = Reference({{"scene.bmp", Picture()}}, args);
    fs::remove_all(work_);
    fs::create_directory(work_);
    Put("scene.bmp", Picture());
    const fs::path outside = root_ / "victim";
    WriteWhole(outside, victim);
    c.plant(work_ / c.name, outside);
    const bool hadVictim = fs::exists(outside);

    const Result result = Kpx(args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(AsText(Picture()), ReadWhole(work_ / "scene.bmp")) << "input changed";
    ASSERT_EQ(fs::exists(outside), hadVictim) << "made through the link";
    if (hadVictim) {
      EXPECT_EQ(ReadWhole(outside), victim) << "written through the link";
    }
    std::set<std::string> names = {"scene.bmp"};
    for (const auto& [name, bytes] : expected) {
      names.insert(name);
      EXPECT_TRUE(IsRegular(work_ / name)) << name;
      EXPECT_EQ(ReadWhole(work_ / name), bytes) << name;
    }
    EXPECT_EQ(Names(), names) << "something else was left";
  }
}

// A new file gets the bits "wb" gives it (0666 less the umask); a file that
// is replaced keeps its own.
TEST_F(ReplaceOutput, PermissionBitsAreThoseOfWritingInPlace) {
  Put("scene.bmp", Picture());
  const Result fresh = Kpx({"scene"}, {Stdout::kPipe, 0, 027});
  ASSERT_EQ(fresh.status, 0);
  EXPECT_EQ(fs::status(work_ / "SCENE.2FC").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(work_ / "SCENE.2FC", fs::perms::owner_read | fs::perms::owner_write);
  WriteWhole(work_ / "SCENE.2FC", "old");
  ASSERT_EQ(Kpx({"scene"}).status, 0);
  EXPECT_EQ(fs::status(work_ / "SCENE.2FC").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadWhole(work_ / "SCENE.2FC").size(), 16384u);
}

// An output that cannot be written in place is refused as before, before
// anything is written, and the user's file stays; likewise a directory at an
// output name, at the input name or at the mask's name.
TEST_F(ReplaceOutput, FilesThatCannotBeWrittenAreRefusedAsBefore) {
  constexpr const char* kReport =
      "Palette 5: tohgr NTSC DHGR Colors\nPreview Palette 5: tohgr NTSC DHGR Colors\n";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* blocked;  // made read-only, or a directory when `directory`
    bool directory;
    std::string out;
  } cases[] = {
      {"read-only screen file",
       {"scene"},
       "SCENE.2FC",
       false,
       std::string(kReport) + "Error Opening SCENE.2FC for writing!\n"},
      {"read-only BIN of a pair",
       {"scene", "A"},
       "SCENE.BIN",
       false,
       std::string(kReport) + "Error Opening SCENE.BIN for writing!\n"},
      {"directory at the screen file",
       {"scene"},
       "SCENE.2FC",
       true,
       std::string(kReport) + "Error Opening SCENE.2FC for writing!\n"},
      {"directory as the input",
       {"pic"},
       "pic.bmp",
       true,
       std::string(kReport) + "Error Opening pic.bmp for reading!\n"},
      {"directory as the mask",
       {"scene", "Omask.bmp"},
       "mask.bmp",
       true,
       std::string(kReport) + "Error opening maskfile mask.bmp\nSCENE.2FC created!\n"},
  };
  // A read-only file is writable for root: the runs are made as nobody,
  // with a copy of the program beside the work folder, since the build may
  // sit in a folder only its owner can enter (as under /root).
  Process::Options options;
  if (geteuid() == 0) {
    options.user = 65534;
    options.binary = (root_ / "kpx").string();
    fs::copy_file(KPX_BINARY, options.binary);
    fs::permissions(options.binary, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    // kpx alone prints its usage, status 1; 126 or 127: nobody could not
    // become that user, enter the folder or start the program.
    const Result probe = Process(work_, {}, options).Wait();
    if (probe.status != 1) {
      GTEST_SKIP() << "the unprivileged user (65534) cannot run " << options.binary << " in "
                   << work_ << " (status " << probe.status
                   << "): the temporary folder is not open to other users";
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(work_);
    fs::create_directory(work_);
    fs::permissions(work_, fs::perms::all);
    Put("scene.bmp", Picture());
    const fs::path blocked = work_ / c.blocked;
    if (c.directory) {
      fs::create_directory(blocked);
    } else {
      WriteWhole(blocked, "old");
      fs::permissions(blocked,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const std::set<std::string> before = Names();
    const Result result = Kpx(c.args, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.out.find("created!") != std::string::npos ? 0 : 1);
    if (!c.directory) {
      EXPECT_EQ(ReadWhole(blocked), "old");
    }
    std::set<std::string> after = Names();
    if (c.out.find("SCENE.2FC created!") != std::string::npos) after.erase("SCENE.2FC");
    EXPECT_EQ(after, before) << "a file was left";
  }
}

// Standard output that cannot be written ends the run with 1 and one line
// on standard error; the files are still whole, and the C fragment never
// lands in a file the run opened.
TEST_F(ReplaceOutput, StandardOutputThatFailsEndsTheRunWithOne) {
  Put("scene.bmp", Picture());
  const auto expected = Reference({{"scene.bmp", Picture()}}, {"scene", "F", "Q"});
  ASSERT_TRUE(expected.count("SCENE.DHR"));
  for (const Stdout how : {Stdout::kFull, Stdout::kClosed, Stdout::kBrokenPipe}) {
    SCOPED_TRACE(static_cast<int>(how));
    fs::remove(work_ / "SCENE.DHR");
    const Result result = Kpx({"scene", "F", "Q"}, {how, 0, 022});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("kpx: could not write standard output: ", 0), 0u) << result.err;
    EXPECT_EQ(ReadWhole(work_ / "SCENE.DHR"), expected.at("SCENE.DHR"));
    EXPECT_EQ(Names(), (std::set<std::string>{"scene.bmp", "SCENE.DHR"}));
  }
  // The usage text too.
  const Result usage = Process(work_, {}, {Stdout::kFull, 0, 022}).Wait();
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.err.find("could not write standard output"), std::string::npos);
}

// Two runs with different options on the same picture at once: every final
// file is one run's whole file at every moment a run says it made it, and at
// the end; no temporary is left.
TEST_F(ReplaceOutput, TwoRunsAtOnceLeaveOneRunsWholeFiles) {
  const std::map<std::string, Bytes> inputs = {{"scene.bmp", Picture()}};
  const std::vector<std::vector<std::string>> runs = {{"scene", "V"}, {"scene", "D1", "V"}};
  std::vector<std::map<std::string, std::string>> expected;
  for (const auto& args : runs) expected.push_back(Reference(inputs, args));
  ASSERT_NE(expected[0].at("SCENE.2FC"), expected[1].at("SCENE.2FC"));
  ASSERT_NE(expected[0].at("scene.pmp"), expected[1].at("scene.pmp"));
  const auto isWhole = [&](const std::string& name) {
    const std::string now = ReadWhole(work_ / name);
    return now == expected[0].at(name) || now == expected[1].at(name);
  };
  Put("scene.bmp", Picture());
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Process first(work_, runs[0], {});
    Process second(work_, runs[1], {});
    for (Process* p : {&first, &second}) {
      for (std::string line; !(line = p->Line()).empty();) {
        const size_t end = line.find(" created!");
        if (end == std::string::npos) continue;
        std::string name = line.substr(0, end);
        if (name.rfind("Preview file ", 0) == 0) name = name.substr(13);
        EXPECT_TRUE(isWhole(name)) << name << " not whole when reported";
      }
    }
    EXPECT_EQ(first.Wait().status, 0);
    EXPECT_EQ(second.Wait().status, 0);
    for (const char* name : {"SCENE.2FC", "scene.pmp"}) EXPECT_TRUE(isWhole(name)) << name;
    EXPECT_EQ(Names(), (std::set<std::string>{"scene.bmp", "SCENE.2FC", "scene.pmp"}));
    if (HasFailure()) return;
  }
}

}  // namespace
