#include "app/batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/argument_check.h"
#include "app/command_line.h"
#include "app/disk_output.h"
#include "app/long_options.h"
#include "app/run.h"
#include "app/run_names_builder.h"
#include "convert/conversion.h"
#include "core/file_reason.h"
#include "core/output_set.h"

namespace kpx {
namespace {

// A list of names larger than this is refused rather than held.
constexpr size_t kMaxListBytes = size_t{64} << 20;

struct BatchPlan {
  std::vector<std::string> options;  // handed to every picture's run
  std::vector<std::string> pictures;
  int jobs = 0;
  bool quiet = false;
  // The "--" options as every run reads them: --disk and its company name
  // the batch's one image.
  LongOptions longOptions;
};

// Refusals of the batch's arguments, as a single run refuses its own.
constexpr int kUsageMistake = 2;

// The option's name as the option reader matches it: lower case, without
// its value.
std::string OptionName(std::string_view argument) {
  std::string name(argument.substr(0, argument.find('=')));
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

// Splits the arguments after "--batch": the batch's own options, the
// options of every run, and the pictures after "--". Every "--" option is
// checked here, once for all pictures. Returns the exit status of a
// refusal, or nothing.
std::optional<int> ReadArguments(const std::vector<std::string>& args, BatchEnvironment& env,
                                 BatchPlan& plan, std::string& listName) {
  bool pictures = false;
  bool anyPictures = false;
  LongOptions read;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (pictures) {
      plan.pictures.push_back(argument);
      continue;
    }
    if (argument == "--") {
      pictures = anyPictures = true;
      continue;
    }
    if (IsLongOption(argument)) {
      const std::string mistake = ReadLongOption(argument, read);
      if (!mistake.empty()) {
        env.err.Write(mistake);
        return kUsageMistake;
      }
      const std::string name = OptionName(argument);
      if (name == "--jobs" || name == "--files-from" || name == "--batch") continue;
    }
    plan.options.push_back(argument);
  }
  plan.jobs = read.jobs;
  plan.quiet = read.quiet;
  plan.longOptions = read;
  listName = read.filesFrom;
  if (!anyPictures && listName.empty()) {
    env.err.Print("kpx: --batch converts the pictures named after --, or in --files-from=LIST\n");
    return kUsageMistake;
  }
  return std::nullopt;
}

// Adds the names of the list, one a line; empty lines are passed over and
// a carriage return before a line end is dropped.
bool ReadList(const std::string& listName, BatchEnvironment& env,
              std::vector<std::string>& pictures) {
  std::unique_ptr<File> opened;
  File* list = &env.standardInput;
  if (listName != "-") {
    opened = env.files.Open(listName, OpenMode::kReadBinary);
    if (!opened) {
      env.err.Print("kpx: could not read the list %s\n", listName.c_str());
      return false;
    }
    list = opened.get();
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    const size_t got = list->Read(chunk, sizeof chunk);
    if (got == 0) break;
    if (text.size() + got > kMaxListBytes) {
      env.err.Print("kpx: the list %s is larger than kpx reads (%zu MB)\n", listName.c_str(),
                    kMaxListBytes >> 20);
      return false;
    }
    text.append(chunk, got);
  }
  if (opened) opened->Close();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) pictures.emplace_back(line);
    start = end + 1;
  }
  return true;
}

// The arguments of one picture's run: as if typed `kpx PICTURE OPTION...`.
std::vector<std::string> RunArguments(const std::string& program, const std::string& picture,
                                      const std::vector<std::string>& options) {
  std::vector<std::string> args;
  args.reserve(options.size() + 2);
  args.push_back(program);
  args.push_back(picture);
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

// The path with "." parts and doubled "/" left out, so that ./a//rose and
// a/rose are seen as the same name.
std::string TidyPath(const std::string& path) {
  std::string tidy = path.starts_with('/') ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != ".") {
      if (!tidy.empty() && tidy.back() != '/') tidy += '/';
      tidy.append(part);
    }
    start = end + 1;
  }
  return tidy;
}

// The file of a run that tells a clash best: its screen, sprite or lo-res
// files, as the options choose them.
std::string MainFileName(const RunNames& n, const RunSettings& s) {
  if (s.outputLores) return n.outputBase + ".*";
  if (s.outputLayout == 2) return s.spriteMask ? n.spriteMaskFile : n.spriteFile;
  if (s.outputHires) return n.hiresFile;
  if (s.auxBinPair) return n.auxFile;
  return n.screenFile;
}

// The refusal of each picture whose output names another picture before
// it has already (empty for the others). The names come from the options
// as every run reads them, so a batch that reads a custom dither or
// palette file reads it once more here.
std::vector<std::string> FindClashes(const std::string& program, const BatchPlan& plan,
                                     FileSystem& files) {
  DiscardOutput none;
  Conversion probe(files, none, none);
  ParseCommandLine(RunArguments(program, "picture", plan.options), probe);
  std::vector<std::string> refusals(plan.pictures.size());
  std::map<std::string, size_t> owners;
  for (size_t i = 0; i < plan.pictures.size(); ++i) {
    const RunNames names = BuildRunNames(plan.pictures[i], probe.settings);
    const auto [owner, added] = owners.emplace(TidyPath(names.outputBase), i);
    if (added) continue;
    refusals[i] = plan.pictures[i] + ": not converted: its files (" +
                  MainFileName(names, probe.settings) + ") would replace those of " +
                  plan.pictures[owner->second] + "\n";
  }
  return refusals;
}

// What one picture's run printed, in the order it printed it: runs of text
// for standard output and standard error, so that the two streams read
// together (2>&1) come out as the single run's would.
struct Printed {
  bool toErrors = false;
  std::string text;
};

// The two sinks of one run, writing into one list.
class Capture {
 public:
  OutputSink& Out() { return out_; }
  OutputSink& Err() { return err_; }
  std::vector<Printed> Take() { return std::exchange(printed_, {}); }

 private:
  class Stream : public OutputSink {
   public:
    Stream(std::vector<Printed>& printed, bool toErrors) : printed_(printed), toErrors_(toErrors) {}
    void Write(std::string_view text) override {
      if (text.empty()) return;
      if (printed_.empty() || printed_.back().toErrors != toErrors_) {
        printed_.push_back({toErrors_, {}});
      }
      printed_.back().text.append(text);
    }

   private:
    std::vector<Printed>& printed_;
    bool toErrors_;
  };
  std::vector<Printed> printed_;
  Stream out_{printed_, false};
  Stream err_{printed_, true};
};

// The files a run hands over for the batch's image.
class HeldDiskFiles : public DiskHandOff {
 public:
  void Take(std::vector<DiskBoundFile> files) override { files_ = std::move(files); }
  std::optional<std::vector<DiskBoundFile>> Files() { return std::exchange(files_, std::nullopt); }

 private:
  std::optional<std::vector<DiskBoundFile>> files_;
};

struct Outcome {
  std::vector<Printed> printed;
  bool failed = false;
  bool ready = false;
  // With --disk: the files for the image, when the run got that far.
  std::optional<std::vector<DiskBoundFile>> disk;
};

// The runs' outcomes as the workers hand them in, by picture: the order of
// the pictures, whatever order the runs end in.
class Outcomes {
 public:
  explicit Outcomes(size_t count) : outcomes_(count) {}
  void Put(size_t index, Outcome outcome) {
    {
      std::lock_guard lock(mutex_);
      outcomes_[index] = std::move(outcome);
      outcomes_[index].ready = true;
    }
    changed_.notify_one();
  }
  // The outcome of picture `index`, once in; nothing when it is not in
  // after `wait`.
  std::optional<Outcome> Take(size_t index, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait, [&] { return outcomes_[index].ready; })) return std::nullopt;
    return std::move(outcomes_[index]);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
};

// One worker: takes the next picture until none is left.
void Work(const std::string& program, const BatchPlan& plan,
          const std::vector<std::string>& refusals, FileSystem& files, std::atomic<size_t>& next,
          Outcomes& outcomes) {
  std::vector<std::string> args = RunArguments(program, "", plan.options);
  Capture capture;
  for (;;) {
    const size_t index = next.fetch_add(1);
    if (index >= plan.pictures.size()) return;
    Outcome outcome;
    if (!refusals[index].empty()) {
      capture.Err().Write(refusals[index]);
      outcome.failed = true;
    } else {
      args[1] = plan.pictures[index];
      try {
        HeldDiskFiles held;
        Conversion run(files, capture.Out(), capture.Err());
        run.diskHandOff = &held;
        outcome.failed = RunKpx(args, run) != 0;
        outcome.disk = held.Files();
      } catch (const std::bad_alloc&) {
        capture.Out().Write("No memory...\n");
        outcome.failed = true;
      }
    }
    outcome.printed = capture.Take();
    outcomes.Put(index, std::move(outcome));
  }
}

// The updating line on a terminal: pictures done of all, failures, rate,
// time left.
class Progress {
 public:
  Progress(bool shown, size_t total, OutputSink& err)
      : shown_(shown), total_(total), err_(err), start_(std::chrono::steady_clock::now()) {}
  // Draws the line, at most ten times a second.
  void Show(size_t done, size_t failed) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (everDrawn_ && now - drawnAt_ < std::chrono::milliseconds(100)) return;
    everDrawn_ = true;
    drawnAt_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char left[32] = "";
    if (rate > 0) {
      const long remaining = std::lround(static_cast<double>(total_ - done) / rate);
      std::snprintf(left, sizeof left, ", %ld:%02ld left", remaining / 60, remaining % 60);
    }
    err_.Print("\rkpx: %zu of %zu done, %zu failed, %.1f a second%s\033[K", done, total_, failed,
               rate, left);
    drawn_ = true;
  }
  // Takes the line away before other text goes to standard error.
  void Clear() {
    if (drawn_) err_.Write("\r\033[K");
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
  bool everDrawn_ = false;
  size_t total_;
  OutputSink& err_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawnAt_;
};

// The batch's one image (--disk), filled when every run is done: opened
// once, each picture's files added, all or none, in the order given, then
// written once, and what each picture got told in that order: its files
// added, or why it is not on the image.
class BatchImage {
 public:
  BatchImage(FileSystem& files, const LongOptions& options) : files_(files), options_(options) {}

  // The picture's files; `failed`: the picture counts as failed already.
  void Offer(const std::string& picture, const std::vector<DiskBoundFile>& files, bool failed) {
    if (!opened_) {
      opened_ = true;
      image_.emplace();
      if (!image_->Open(files_, options_, refusal_)) image_.reset();
    }
    Picture p{failed, false, {}};
    if (image_) {
      const std::string reason = image_->Add(files);
      p.added = reason.empty();
      CapturedOutput told;
      if (!p.added) {
        told.Print("kpx: %s: not on %s: %s\n", picture.c_str(), image_->Name().c_str(),
                   reason.c_str());
      } else if (!options_.quiet) {
        image_->NoteAdded(files, told);
      }
      p.told = told.Text();
    }
    pictures_.push_back(std::move(p));
  }

  // Writes the image, when any picture was added, and tells what each
  // picture got; the pictures that fail here (not before).
  size_t Finish(OutputSink& err) {
    size_t failed = 0;
    const auto fail = [&](Picture& p) {
      failed += p.failed ? 0 : 1;
      p.failed = true;
    };
    if (opened_ && !image_) {
      // Refused as a whole, once: no picture goes on it.
      err.Write(refusal_.Text());
      for (Picture& p : pictures_) fail(p);
      return failed;
    }
    const bool any =
        std::any_of(pictures_.begin(), pictures_.end(), [](const Picture& p) { return p.added; });
    const bool written = !any || Write(err);
    for (Picture& p : pictures_) {
      // Its notes would tell of an image that is not there.
      if (p.added && !written) {
        fail(p);
        continue;
      }
      if (!p.added) fail(p);
      err.Write(p.told);
    }
    if (any && written && !options_.quiet) image_->NoteMade(err);
    image_.reset();
    return failed;
  }

 private:
  struct Picture {
    bool failed;
    bool added;
    std::string told;  // its notes or its refusal
  };

  // Written whole under a hidden name and renamed over the image, as a
  // run's files are; the image file read is closed before.
  bool Write(OutputSink& err) {
    OutputSet outputs(files_);
    const bool written = image_->Write(outputs, err);
    image_.reset();
    std::vector<std::string> unplaced;
    if (written) unplaced = outputs.Commit();
    for (const std::string& name : unplaced) err.Print("Error Writing %s!\n", name.c_str());
    // Why, once a file, as a run tells it.
    std::string last;
    for (const FileFailure& failure : outputs.Failures()) {
      if (failure.name != last) err.Write(FileFailureLine(failure.name, failure.error));
      last = failure.name;
    }
    return written && unplaced.empty();
  }

  FileSystem& files_;
  const LongOptions& options_;
  bool opened_ = false;
  std::optional<ImageUpdate> image_;
  CapturedOutput refusal_;
  std::vector<Picture> pictures_;
};

}  // namespace

bool IsBatch(const std::vector<std::string>& args) {
  return args.size() >= 2 && args[1] == "--batch";
}

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int RunBatch(const std::vector<std::string>& args, BatchEnvironment& env) {
  // --help, -h and --version among the options answer as in a single run.
  const std::vector<std::string> options(args.begin(), std::find(args.begin(), args.end(), "--"));
  if (AnswerEarly(options, env.out)) return 0;
  BatchPlan plan;
  std::string listName;
  if (const std::optional<int> refused = ReadArguments(args, env, plan, listName)) return *refused;
  if (!listName.empty() && !ReadList(listName, env, plan.pictures)) return 1;

  const std::vector<std::string> refusals = FindClashes(args[0], plan, env.files);
  const size_t count = plan.pictures.size();
  const size_t wanted = static_cast<size_t>(plan.jobs > 0 ? plan.jobs : env.cores);
  const size_t workers = std::min(count, wanted);
  std::atomic<size_t> next{0};
  Outcomes outcomes(count);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t i = 0; i < workers; ++i) {
    try {
      threads.emplace_back(Work, std::cref(args[0]), std::cref(plan), std::cref(refusals),
                           std::ref(env.files), std::ref(next), std::ref(outcomes));
    } catch (const std::system_error&) {
      break;  // as many workers as the system gives
    }
  }
  // None at all: this thread converts every picture first.
  if (threads.empty() && count > 0) Work(args[0], plan, refusals, env.files, next, outcomes);

  // Each picture's lines in the order given, as soon as every one before
  // it is printed.
  Progress progress(env.progressLine && !plan.quiet, count, env.err);
  struct ForImage {
    size_t index;
    std::vector<DiskBoundFile> files;
    bool failed;
  };
  std::vector<ForImage> forImage;
  size_t failed = 0;
  for (size_t i = 0; i < count; ++i) {
    std::optional<Outcome> outcome;
    while (!(outcome = outcomes.Take(i, std::chrono::milliseconds(200)))) progress.Show(i, failed);
    // The progress line shares the terminal with both streams.
    if (!outcome->printed.empty()) progress.Clear();
    for (const Printed& printed : outcome->printed) {
      (printed.toErrors ? env.err : env.out).Write(printed.text);
    }
    if (outcome->failed) ++failed;
    if (outcome->disk) forImage.push_back({i, std::move(*outcome->disk), outcome->failed});
    progress.Show(i + 1, failed);
  }
  for (std::thread& thread : threads) thread.join();
  progress.Clear();
  // The image once every run is done: it is read and written by this
  // thread alone.
  BatchImage image(env.files, plan.longOptions);
  for (const ForImage& picture : forImage) {
    image.Offer(plan.pictures[picture.index], picture.files, picture.failed);
  }
  failed += image.Finish(env.err);
  env.err.Print("kpx: %zu converted, %zu failed\n", count - failed, failed);
  return failed > 0 ? 1 : 0;
}

}  // namespace kpx
