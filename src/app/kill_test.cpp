// Whole runs over real files, killed at every point where they change the
// disk: a forked child runs the conversion on the real file system and ends
// itself at once (as a kill would, without flushing anything) at its N-th
// create, write, flush, close, rename or removal, for every N the run
// reaches. The directory holds the picture and the files of an earlier run
// with other options. After each kill every name holds the earlier whole
// file (or still nothing) or the new whole file, the picture is untouched,
// and nothing else is there but the run's own hidden temporaries.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/run.h"
#include "core/output_sink.h"
#include "core/real_file_system.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr int kKilled = 99;

// The real file system, ending the process at its N-th change of the disk
// (never, with 0); counts the changes either way.
class DyingFileSystem : public FileSystem {
 public:
  explicit DyingFileSystem(uint64_t dieAt) : dieAt_(dieAt) {}

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override {
    return real_.Open(name, mode);
  }
  std::unique_ptr<File> OpenAnonymous() override { return real_.OpenAnonymous(); }
  bool Remove(const std::string& name) override {
    Step();
    return real_.Remove(name);
  }
  ReplaceCheck CheckReplace(const std::string& name) override { return real_.CheckReplace(name); }
  CreatedFile CreateExclusive(const std::string& name, std::optional<uint32_t> mode) override {
    Step();
    CreatedFile created = real_.CreateExclusive(name, mode);
    if (created.file) created.file = std::make_unique<DyingFile>(*this, std::move(created.file));
    return created;
  }
  bool Rename(const std::string& from, const std::string& to) override {
    Step();
    return real_.Rename(from, to);
  }

  uint64_t Changes() const { return count_; }

 private:
  class DyingFile : public File {
   public:
    DyingFile(DyingFileSystem& owner, std::unique_ptr<File> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    size_t Read(void* buffer, size_t size) override { return inner_->Read(buffer, size); }
    size_t Write(const void* buffer, size_t size) override {
      owner_.Step();
      return inner_->Write(buffer, size);
    }
    bool Seek(uint64_t offset) override { return inner_->Seek(offset); }
    bool Flush() override {
      owner_.Step();
      return inner_->Flush();
    }
    bool Close() override {
      owner_.Step();
      return inner_->Close();
    }

   private:
    DyingFileSystem& owner_;
    std::unique_ptr<File> inner_;
  };

  void Step() {
    if (++count_ == dieAt_) _exit(kKilled);
  }

  RealFileSystem real_;
  uint64_t dieAt_;
  uint64_t count_ = 0;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Files FilesIn(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadWhole(entry.path());
  return files;
}

void Fill(const fs::path& dir, const Files& files) {
  fs::remove_all(dir);
  fs::create_directory(dir);
  for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
}

struct Ending {
  int status = -1;
  uint64_t changes = 0;  // of an undisturbed run
};

// Runs "kpx scene <options>" in a child inside `dir`, ending at the N-th
// change (never, with 0).
Ending RunInChild(const fs::path& dir, const std::vector<std::string>& options, uint64_t dieAt) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    DyingFileSystem files(dieAt);
    DiscardOutput out;
    int status = 0;
    {
      Conversion run(files, out);
      std::vector<std::string> args = {"kpx", "scene"};
      args.insert(args.end(), options.begin(), options.end());
      status = RunKpx(args, run);
    }
    const uint64_t changes = files.Changes();
    const bool sent = write(report[1], &changes, sizeof changes) == sizeof changes;
    _exit(sent ? status : 127);
  }
  close(report[1]);
  Ending ending;
  if (read(report[0], &ending.changes, sizeof ending.changes) != sizeof ending.changes)
    ending.changes = 0;
  close(report[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  if (WIFEXITED(raw)) ending.status = WEXITSTATUS(raw);
  return ending;
}

// A hidden temporary ".NAME.kpx-XXXXXX" of one of these names.
bool IsTemporaryOf(const std::string& file, const Files& names) {
  if (file.size() < 12 || file[0] != '.' || file.compare(file.size() - 11, 5, ".kpx-") != 0)
    return false;
  return names.count(file.substr(1, file.size() - 12)) > 0;
}

struct KillCase {
  const char* label;
  std::vector<std::string> options;
  std::vector<std::string> earlierOptions;  // the run whose files are there before
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.label;
}

class KilledRun : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledRun, EveryNameHoldsTheEarlierOrTheNewWholeFile) {
  const KillCase& c = GetParam();
  std::string pattern = (fs::temp_directory_path() / "kpx_kill_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path dir = root / "run";
  const testing::Bytes bmp = testing::MakeVariedBmp(280, 192);
  const Files input = {{"scene.bmp", std::string(bmp.begin(), bmp.end())}};

  Fill(dir, input);
  ASSERT_EQ(RunInChild(dir, c.earlierOptions, 0).status, 0);
  const Files earlier = FilesIn(dir);
  Fill(dir, input);
  const Ending clean = RunInChild(dir, c.options, 0);
  ASSERT_EQ(clean.status, 0);
  const Files fresh = FilesIn(dir);
  ASSERT_GT(clean.changes, 0u);

  Files names = earlier;
  names.insert(fresh.begin(), fresh.end());
  for (uint64_t n = 1; n <= clean.changes; ++n) {
    SCOPED_TRACE(std::string(c.label) + ": killed at change " + std::to_string(n) + " of " +
                 std::to_string(clean.changes));
    Fill(dir, earlier);
    ASSERT_EQ(RunInChild(dir, c.options, n).status, kKilled);
    const Files got = FilesIn(dir);
    EXPECT_EQ(got.at("scene.bmp"), input.at("scene.bmp")) << "input changed";
    for (const auto& [name, bytes] : names) {
      const auto found = got.find(name);
      const bool wasThere = earlier.count(name) > 0;
      if (found == got.end()) {
        EXPECT_FALSE(wasThere) << name << " lost";
        continue;
      }
      EXPECT_TRUE((wasThere && found->second == earlier.at(name)) ||
                  (fresh.count(name) && found->second == fresh.at(name)))
          << name << " is neither the earlier nor the new whole file";
    }
    for (const auto& [name, bytes] : got) {
      EXPECT_TRUE(names.count(name) || IsTemporaryOf(name, names)) << "unexpected " << name;
    }
    if (HasFailure()) break;
  }
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KilledRun,
    ::testing::Values(KillCase{"D1 V vbmp S", {"D1", "V", "vbmp", "S"}, {"V", "vbmp"}},
                      KillCase{"A V", {"A", "V"}, {"A", "V", "D1"}}),
    [](const ::testing::TestParamInfo<KillCase>& info) {
      std::string name;
      for (char ch : std::string(info.param.label)) {
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      }
      return name;
    });

}  // namespace
}  // namespace kpx
