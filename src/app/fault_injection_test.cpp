// Whole conversions with one file operation made to fail, for every
// operation a run performs: the N-th operation of each kind (open, read,
// write, seek, flush, close, remove, and the check, exclusive create and
// rename that replace an output) for N = 1, 2, ... until the run no longer
// reaches it; counting all kinds together reaches exactly those operations.
// Then the same runs on a full disk in memory, with the room left stepped so
// that each write in turn falls short.
//
// The expectations are rules that hold for any failing operation, judged
// against the undisturbed run of the same arguments:
// - nothing is left but the inputs (unchanged) and files of the undisturbed
//   run, each of its full size, and no hidden temporary but one whose own
//   removal failed; a file left is byte-identical to the undisturbed one
//   unless the failure hit something the program reads (short reads of
//   picture rows and overlay lines are taken as they come);
// - the exit status is 1 exactly when a screen, sprite or lo-res file of the
//   undisturbed run is missing; then no such file is left but lo-res page
//   images already reported saved (a failed pair leaves neither file);
// - a failing write, flush, close or seek of a file being written gives
//   "Error Writing %s!\n" (or the header message) with that file's name, as
//   does a file that cannot be renamed into place, and a file that cannot be
//   created gives the "for writing" message (lo-res files are refused
//   silently);
// - no file is reported created or saved that is not there at the end,
//   unless an error for it was printed afterwards;
// - a failure on the reading side that stops the run says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "app/run.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::Bytes;
using Files = std::map<std::string, Bytes>;

// One counted file operation of the undisturbed run: what it was and the
// file it touched.
struct Operation {
  FileOperation kind;
  std::string file;        // the name, or "" for an anonymous work file
  bool writing;            // the file is being written (an anonymous one until rewound)
  size_t size = 0;         // bytes asked for, for a write
  bool temporary = false;  // on the hidden file that stands for `file`
};

// Whether a name is a hidden temporary ".NAME.kpx-XXXXXX" of the run's.
bool IsTemporary(const std::string& name) {
  return name.size() > 12 && name[0] == '.' && name.compare(name.size() - 11, 5, ".kpx-") == 0;
}

// The name a hidden temporary stands for; other names as they are.
std::string FinalName(const std::string& name) {
  return IsTemporary(name) ? name.substr(1, name.size() - 12) : name;
}

// Records every operation in the order MemoryFileSystem counts them, so
// that "the N-th operation" of a disturbed run can be named.
class RecordingFileSystem : public FileSystem {
 public:
  explicit RecordingFileSystem(MemoryFileSystem& inner) : inner_(inner) {}

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override {
    const bool writing = mode == OpenMode::kWriteBinary || mode == OpenMode::kReadWriteBinary;
    log.push_back({FileOperation::kOpen, FinalName(name), writing});
    auto file = inner_.Open(name, mode);
    if (!file) return nullptr;
    return std::make_unique<RecordingFile>(*this, std::move(file), FinalName(name), writing);
  }
  std::unique_ptr<File> OpenAnonymous() override {
    log.push_back({FileOperation::kOpen, "", true});
    auto file = inner_.OpenAnonymous();
    if (!file) return nullptr;
    return std::make_unique<RecordingFile>(*this, std::move(file), "", true);
  }
  bool Remove(const std::string& name) override {
    log.push_back({FileOperation::kRemove, FinalName(name), true, 0, IsTemporary(name)});
    return inner_.Remove(name);
  }
  ReplaceCheck CheckReplace(const std::string& name) override {
    log.push_back({FileOperation::kCheck, name, true});
    return inner_.CheckReplace(name);
  }
  CreatedFile CreateExclusive(const std::string& name, std::optional<uint32_t> mode) override {
    log.push_back({FileOperation::kCreate, FinalName(name), true, 0, true});
    CreatedFile created = inner_.CreateExclusive(name, mode);
    if (created.file) {
      created.file =
          std::make_unique<RecordingFile>(*this, std::move(created.file), FinalName(name), true);
    }
    return created;
  }
  bool Rename(const std::string& from, const std::string& to) override {
    log.push_back({FileOperation::kRename, to, true, 0, true});
    return inner_.Rename(from, to);
  }

  std::vector<Operation> log;

 private:
  class RecordingFile : public File {
   public:
    RecordingFile(RecordingFileSystem& owner, std::unique_ptr<File> inner, std::string name,
                  bool writing)
        : owner_(owner), inner_(std::move(inner)), name_(std::move(name)), writing_(writing) {}
    size_t Read(void* buffer, size_t size) override {
      Note(FileOperation::kRead);
      return inner_->Read(buffer, size);
    }
    size_t Write(const void* buffer, size_t size) override {
      Note(FileOperation::kWrite, size);
      return inner_->Write(buffer, size);
    }
    bool Seek(uint64_t offset) override {
      Note(FileOperation::kSeek);
      // An anonymous work file is written, then rewound and read back.
      if (name_.empty()) writing_ = false;
      return inner_->Seek(offset);
    }
    bool Flush() override {
      Note(FileOperation::kFlush);
      return inner_->Flush();
    }
    bool Close() override {
      Note(FileOperation::kClose);
      closed_ = true;
      return inner_->Close();
    }

   private:
    // A closed memory file counts nothing more.
    void Note(FileOperation kind, size_t size = 0) {
      if (!closed_) owner_.log.push_back({kind, name_, writing_, size});
    }
    RecordingFileSystem& owner_;
    std::unique_ptr<File> inner_;
    std::string name_;
    bool writing_;
    bool closed_ = false;
  };

  MemoryFileSystem& inner_;
};

struct Outcome {
  int status = 0;
  std::string text;
  Files files;
};

Files FilesOf(const MemoryFileSystem& files) {
  Files all;
  for (const auto& name : files.FileNames()) all[name] = files.FileContents(name);
  return all;
}

void Install(MemoryFileSystem& files, const Files& inputs) {
  for (const auto& [name, bytes] : inputs) files.SetFile(name, bytes);
}

std::vector<std::string> Arguments(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"kpx", "scene"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

Outcome RunIn(FileSystem& fileSystem, const MemoryFileSystem& memory,
              const std::vector<std::string>& options) {
  CapturedOutput out;
  Conversion run(fileSystem, out);
  Outcome outcome;
  outcome.status = RunKpx(Arguments(options), run);
  outcome.text = out.Text();
  outcome.files = FilesOf(memory);
  return outcome;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Previews and work files; everything else a run writes is its result.
bool IsSideOutput(const std::string& name) {
  for (const char* extension : {".pmp", ".vmp", ".rmp", ".smp", ".dib"}) {
    const std::string e = extension;
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
      return true;
  }
  return false;
}

bool IsLoresFile(const std::string& name) {
  for (const char* extension : {".SLO", ".STO", ".DLO", ".DTO", ".DL1", ".DL2", ".SL2"}) {
    if (name.size() > 4 && name.substr(name.size() - 4) == extension) return true;
  }
  return false;
}

constexpr const char* kWorkFiles[] = {"scene.rmp", "scene.smp", "scene.dib"};

// Files named in success lines ("%s created!\n", "Preview file %s created!\n",
// "%s Saved!"), each with the position of its line.
std::vector<std::pair<std::string, size_t>> ReportedFiles(const std::string& text) {
  std::vector<std::pair<std::string, size_t>> reported;
  for (const std::string marker : {" created!", " Saved!"}) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      size_t start = text.find_last_of("\n!", at == 0 ? 0 : at - 1);
      start = start == std::string::npos ? 0 : start + 1;
      std::string name = text.substr(start, at - start);
      const std::string preview = "Preview file ";
      if (name.rfind(preview, 0) == 0) name = name.substr(preview.size());
      reported.emplace_back(name, at);
    }
  }
  return reported;
}

// The messages by which a file being written reports its failure.
std::vector<std::string> WriteFailureMessages(const std::string& name) {
  return {"Error Writing " + name + "!\n", "Error writing header to " + name + "!\n",
          "Error Opening " + name + " for writing!\n", "Error opening " + name + " for writing!\n"};
}

bool ReportsFailureOf(const std::string& text, const std::string& name, size_t after = 0) {
  for (const auto& message : WriteFailureMessages(name)) {
    if (text.find(message, after) != std::string::npos) return true;
  }
  return false;
}

struct RunCase {
  const char* label;
  std::vector<std::string> options;
  Files inputs;
  // Options of a run whose files are also acceptable where the disturbed
  // run legitimately falls back to it: the conversion without smoothing
  // (its work file could not be made) or without the overlay (the rewritten
  // preview could not be created, so the pipeline's own one stays).
  std::optional<std::vector<std::string>> fallbackOptions = std::nullopt;
  Files fallbackInputs = {};
  bool quiet = false;  // messages off (Q with sprite output)
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.label;
}

// The undisturbed run of a case, with the operations it performs, and the
// fallback run where the case has one.
struct Reference {
  Outcome clean;
  std::vector<Operation> log;
  std::optional<Outcome> fallback;
};

Reference RunUndisturbed(const RunCase& c) {
  Reference reference;
  MemoryFileSystem cleanFiles;
  Install(cleanFiles, c.inputs);
  RecordingFileSystem recording(cleanFiles);
  reference.clean = RunIn(recording, cleanFiles, c.options);
  reference.log = recording.log;
  if (c.fallbackOptions) {
    MemoryFileSystem fallbackFiles;
    Install(fallbackFiles, c.fallbackInputs.empty() ? c.inputs : c.fallbackInputs);
    reference.fallback = RunIn(fallbackFiles, fallbackFiles, *c.fallbackOptions);
  }
  return reference;
}

bool IsReadBack(const Operation& op) {
  // Reopening a named work file, or rewinding an anonymous one to read it.
  return (op.kind == FileOperation::kOpen && !op.writing && !op.file.empty() &&
          op.file != "scene.bmp" && op.file.find(".txt") == std::string::npos) ||
         (op.file.empty() && op.kind == FileOperation::kSeek);
}

// Checks the rules of the file comment for one disturbed run.
void CheckOne(const RunCase& c, const Reference& ref, const Operation& op, const Outcome& got) {
  const Outcome& clean = ref.clean;
  // Content may differ only where the failure hit what the program reads,
  // or where the run falls back to the conversion without a stage.
  const bool readSide = !op.writing || op.kind == FileOperation::kRead || IsReadBack(op);

  // Inputs untouched; nothing but files of the undisturbed run; each whole.
  for (const auto& [name, bytes] : c.inputs) {
    ASSERT_TRUE(got.files.count(name)) << name;
    EXPECT_EQ(got.files.at(name), bytes) << name << " changed";
  }
  for (const auto& [name, bytes] : got.files) {
    if (c.inputs.count(name)) continue;
    if (IsTemporary(name)) {
      EXPECT_TRUE(op.kind == FileOperation::kRemove && op.temporary && FinalName(name) == op.file)
          << "temporary " << name << " left";
      continue;
    }
    ASSERT_TRUE(clean.files.count(name)) << "unexpected file " << name;
    const Bytes& expected = clean.files.at(name);
    const Bytes* alternative = nullptr;
    if (ref.fallback && ref.fallback->files.count(name))
      alternative = &ref.fallback->files.at(name);
    if (bytes == expected || (alternative != nullptr && bytes == *alternative)) continue;
    EXPECT_TRUE(readSide) << name << " differs from the undisturbed run";
    EXPECT_TRUE(bytes.size() == expected.size() ||
                (alternative != nullptr && bytes.size() == alternative->size()))
        << name << " is not whole";
  }

  // Exit status 1 exactly when a result file is missing.
  bool resultMissing = false;
  for (const auto& [name, bytes] : clean.files) {
    if (!c.inputs.count(name) && !IsSideOutput(name) && !got.files.count(name))
      resultMissing = true;
  }
  EXPECT_EQ(got.status, resultMissing ? 1 : 0);
  // A file that could not be renamed into place does not take the others
  // of its run with it.
  if (got.status == 1 && op.kind != FileOperation::kRename) {
    for (const auto& [name, bytes] : got.files) {
      if (c.inputs.count(name) || IsSideOutput(name) || IsTemporary(name)) continue;
      // Only lo-res page images written before the failure may stay.
      EXPECT_TRUE(IsLoresFile(name) && Contains(got.text, name + " Saved!"))
          << name << " left by a failed run";
    }
  }

  // Nothing reported made that is not there, unless it failed afterwards.
  for (const auto& [name, at] : ReportedFiles(got.text)) {
    EXPECT_TRUE(got.files.count(name) || ReportsFailureOf(got.text, name, at))
        << name << " reported made but missing";
  }
  // A preview of the undisturbed run that is missing from a successful run
  // says why.
  for (const auto& [name, bytes] : clean.files) {
    if (IsSideOutput(name) && !got.files.count(name) && !c.inputs.count(name) && got.status == 0) {
      EXPECT_TRUE(ReportsFailureOf(got.text, name)) << name << " missing without a message";
    }
  }

  // The message for a failing file that was being written.
  if (op.writing && op.kind != FileOperation::kRemove && op.kind != FileOperation::kRead &&
      !IsReadBack(op)) {
    std::vector<std::string> names;
    if (op.file.empty() || op.file == "?") {
      names.assign(std::begin(kWorkFiles), std::end(kWorkFiles));
    }
    if (op.file == "?") {
      for (const auto& [name, bytes] : clean.files) names.push_back(name);
    } else if (!op.file.empty()) {
      names.push_back(op.file);
    }
    // Lo-res files that cannot be created are refused silently, and with
    // messages off a result file's failure prints nothing.
    const bool quietResult = c.quiet && !IsSideOutput(op.file) && !op.file.empty();
    const bool refused = op.kind == FileOperation::kCheck || op.kind == FileOperation::kCreate;
    const bool silent = (refused && IsLoresFile(op.file)) || quietResult;
    bool reported = false;
    for (const auto& name : names) reported = reported || ReportsFailureOf(got.text, name);
    EXPECT_TRUE(reported || silent) << "no message for the failing file";
    if (quietResult) {
      EXPECT_FALSE(ReportsFailureOf(got.text, op.file)) << "message while quiet";
    }
  }
  // A reading failure that stops the run says why.
  if (got.status == 1 && readSide) {
    bool explained = false;
    for (const std::string message :
         {"Error Opening scene.bmp for reading!\n", "Error Reading scene.bmp!\n",
          "scene.bmp is in the wrong format!\n", "scene.bmp is not a supported size!\n",
          "Invalid size for Monochrome conversion!\n"}) {
      explained = explained || Contains(got.text, message);
    }
    for (const char* work : kWorkFiles) {
      explained =
          explained || Contains(got.text, std::string("Error Opening ") + work + " for reading!\n");
    }
    EXPECT_TRUE(explained) << "the run stopped without saying why";
  }
}

}  // namespace

const char* KindName(FileOperation kind) {
  static constexpr const char* kKinds[] = {"open",  "read",   "write", "seek",   "flush",
                                           "close", "remove", "check", "create", "rename"};
  return kKinds[static_cast<int>(kind)];
}

// How the test parameters print.
void PrintTo(FileOperation kind, std::ostream* os) {
  *os << KindName(kind);
}

namespace {

// One case with the N-th operation of one kind failing, for every N.
class FaultInjection : public ::testing::TestWithParam<std::tuple<RunCase, FileOperation>> {};

TEST_P(FaultInjection, EveryFailingOperationLeavesOnlyWholeFiles) {
  const auto& [c, kind] = GetParam();
  const Reference ref = RunUndisturbed(c);
  ASSERT_EQ(ref.clean.status, 0) << ref.clean.text;
  if (ref.fallback) {
    ASSERT_EQ(ref.fallback->status, 0) << ref.fallback->text;
  }

  std::vector<Operation> counted;
  for (const auto& op : ref.log) {
    if (op.kind == kind) counted.push_back(op);
  }
  for (uint64_t n = 1;; ++n) {
    MemoryFileSystem files;
    Install(files, c.inputs);
    files.FailOperation(n, kind);
    const Outcome got = RunIn(files, files, c.options);
    if (!files.FailureHappened()) {
      // Every operation of this kind was reached, and no other.
      EXPECT_EQ(n, counted.size() + 1);
      break;
    }
    ASSERT_LE(n, counted.size()) << "more operations than the undisturbed run";
    const Operation& op = counted[n - 1];
    SCOPED_TRACE(std::string(c.label) + ": failing " + KindName(kind) + " #" + std::to_string(n) +
                 " (of " + (op.file.empty() ? std::string("an anonymous work file") : op.file) +
                 ")\nprinted:\n" + got.text);
    CheckOne(c, ref, op, got);
    // The first broken rule is enough to go on with.
    if (HasFailure()) return;
  }
}

// Counting all operations together reaches exactly the operations the runs
// of each kind reach: the first failure past the last one never happens.
class FaultInjectionCount : public ::testing::TestWithParam<RunCase> {};

TEST_P(FaultInjectionCount, AnyOperationCountsOnce) {
  const RunCase& c = GetParam();
  const Reference ref = RunUndisturbed(c);
  const uint64_t total = ref.log.size();
  for (const uint64_t n : {total, total + 1}) {
    MemoryFileSystem files;
    Install(files, c.inputs);
    files.FailOperation(n);
    RunIn(files, files, c.options);
    EXPECT_EQ(files.FailureHappened(), n == total) << c.label << " operation " << n;
  }
}

// A full disk, in memory: the capacity stepped so that each write of the
// undisturbed run in turn falls short (by one byte, and by all of it). The
// files left follow the same rules; a write cut short is a failing write.
class FullMemoryDisk : public ::testing::TestWithParam<RunCase> {};

TEST_P(FullMemoryDisk, EveryShortWriteLeavesOnlyWholeFiles) {
  const RunCase& c = GetParam();
  const Reference ref = RunUndisturbed(c);
  ASSERT_EQ(ref.clean.status, 0) << ref.clean.text;
  size_t inputBytes = 0;
  for (const auto& [name, bytes] : c.inputs) inputBytes += bytes.size();
  std::vector<size_t> capacities;
  size_t written = 0;
  for (const auto& op : ref.log) {
    if (op.kind != FileOperation::kWrite) continue;
    capacities.push_back(inputBytes + written);
    written += op.size;
    capacities.push_back(inputBytes + written - 1);
  }
  std::sort(capacities.begin(), capacities.end());
  capacities.erase(std::unique(capacities.begin(), capacities.end()), capacities.end());
  for (const size_t capacity : capacities) {
    MemoryFileSystem files;
    Install(files, c.inputs);
    files.SetCapacity(capacity);
    const Outcome got = RunIn(files, files, c.options);
    // Work files freed on the way may leave room after all.
    if (got.text == ref.clean.text && got.files == ref.clean.files) continue;
    SCOPED_TRACE(std::string(c.label) + ": room for " + std::to_string(capacity - inputBytes) +
                 " bytes\nprinted:\n" + got.text);
    // Which write fell short is not known here: judge it as a failing write
    // of a file being written.
    CheckOne(c, ref, Operation{FileOperation::kFlush, "?", true}, got);
    if (HasFailure()) return;
  }
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::vector<RunCase> Cases() {
  const Files small = {{"scene.bmp", testing::MakeVariedBmp(20, 12)}};
  const Files mono = {{"scene.bmp", testing::MakeVariedBmp(280, 192)}};
  const Files withText = {{"scene.bmp", testing::MakeVariedBmp(20, 12)},
                          {"scene.txt", Text("HI\n\nTWO\n")}};
  return {
      {"default", {}, small},
      {"A", {"A"}, small},
      {"BIN", {"BIN"}, small},
      {"H", {"H", "D1"}, small},
      {"mono", {"mono"}, mono},
      {"mono previews", {"mono", "V", "vbmp"}, mono},
      {"L", {"L"}, {{"scene.bmp", testing::MakeVariedBmp(40, 48)}}},
      {"DL with A", {"DL", "A"}, {{"scene.bmp", testing::MakeVariedBmp(80, 48)}}},
      {"TOP", {"TOP"}, {{"scene.bmp", testing::MakeVariedBmp(80, 40)}}},
      {"F", {"F"}, small},
      {"FM", {"FM"}, small},
      {"F with H", {"F", "H"}, small},
      {"F quiet", {"F", "Q", "V"}, small, std::nullopt, {}, true},
      {"V", {"V", "D1"}, small},
      {"V with overlay", {"V"}, withText, std::vector<std::string>{"V"}, small},
      {"vbmp", {"vbmp"}, small},
      {"E with debug", {"E", "debug", "V"}, small, std::vector<std::string>{"debug", "V"}},
      // Files of the user's that bear work file names stay untouched.
      {"E",
       {"E4"},
       {{"scene.bmp", testing::MakeVariedBmp(20, 12)}, {"scene.dib", Text("mine")}},
       std::vector<std::string>{}},
      {"8-bit",
       {},
       {{"scene.bmp", testing::MakeVariedBmp(20, 12, 8)}, {"scene.rmp", Text("mine")}}},
      {"8-bit with debug", {"debug"}, {{"scene.bmp", testing::MakeVariedBmp(20, 12, 8)}}},
      {"classic size",
       {"J"},
       {{"scene.bmp", testing::MakeVariedBmp(320, 200, 4)},
        {"scene.rmp", Text("a")},
        {"scene.smp", Text("b")}}},
  };
}

std::string NameOf(const RunCase& c) {
  std::string name;
  for (char ch : std::string(c.label)) {
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultInjection,
    ::testing::Combine(::testing::ValuesIn(Cases()),
                       ::testing::Values(FileOperation::kOpen, FileOperation::kRead,
                                         FileOperation::kWrite, FileOperation::kSeek,
                                         FileOperation::kFlush, FileOperation::kClose,
                                         FileOperation::kRemove, FileOperation::kCheck,
                                         FileOperation::kCreate, FileOperation::kRename)),
    [](const ::testing::TestParamInfo<std::tuple<RunCase, FileOperation>>& info) {
      return NameOf(std::get<0>(info.param)) + "_" + KindName(std::get<1>(info.param));
    });

INSTANTIATE_TEST_SUITE_P(Runs, FullMemoryDisk, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return NameOf(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Runs, FaultInjectionCount, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return NameOf(info.param);
                         });

}  // namespace
}  // namespace kpx
