/*
 * Redirects each file opened for writing to a temporary beside its target and records the pair in
 * outputs_ until Commit or Discard. Create makes the temporary and wraps it in an OutputFile,
 * which notes any failed step and reports through Finished when it is closed or destroyed.
 * Finished then marks the entry whole or drops it with its temporary, and Commit renames only
 * whole entries. The files handed out refer back to the set, so they must be gone before it is,
 * and must be closed before Commit if they are to be put in place.
 */
#include "core/output_set.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kpx {
namespace {

// Names taken by other files are passed over; past this many the directory
// is taken to refuse new files.
constexpr int kCreateAttempts = 64;
// Counted in bytes and for the last part of the path only, the usual limit for one file name.
constexpr size_t kLongestNamePart = 255;
constexpr char kMarker[] = ".kpx-";
constexpr int kUniqueLength = 6;

// One step of the SplitMix64 generator: the state moves on by a fixed constant, and the result is
// a mixed copy of it.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A file being written under a temporary name: every step is checked, and
// the set learns at the close whether the file is whole.
class OutputFile : public File {
 public:
  OutputFile(OutputSet& set, uint64_t id, std::unique_ptr<File> inner)
      : set_(set), id_(id), inner_(std::move(inner)) {}
  // A file destroyed without Close counts as not whole, even if its writes all worked. The error
  // is read while the inner file still exists, and the inner file is closed before Finished
  // removes its temporary.
  ~OutputFile() override {
    if (open_) {
      const int error = inner_->Error();
      inner_.reset();
      set_.Finished(id_, false, error);
    }
  }

  size_t Read(void* buffer, size_t size) override { return open_ ? inner_->Read(buffer, size) : 0; }
  size_t Write(const void* buffer, size_t size) override {
    if (!open_) return 0;
    const size_t written = inner_->Write(buffer, size);
    // Once set it stays set: a later successful write cannot make up for a short one.
    spoiled_ = spoiled_ || written != size;
    return written;
  }
  bool Seek(uint64_t offset) override { return Check(open_ && inner_->Seek(offset)); }
  bool Flush() override { return Check(open_ && inner_->Flush()); }
  bool Close() override {
    if (!open_) return false;
    // Cleared first so that the destructor does not report the same file a second time.
    open_ = false;
    const bool closed = inner_->Close();
    // An earlier failed step makes the file not whole even when the close itself works. Close then
    // still returns true, although Finished has dropped the output.
    set_.Finished(id_, closed && !spoiled_, inner_->Error());
    return closed;
  }

 private:
  bool Check(bool ok) {
    spoiled_ = spoiled_ || !ok;
    return ok;
  }

  OutputSet& set_;
  uint64_t id_;
  std::unique_ptr<File> inner_;
  bool open_ = true;
  bool spoiled_ = false;
};

}  // namespace

OutputSet::OutputSet(FileSystem& inner) : inner_(inner) {
  // Unique among the runs of this moment: the process, the time, the place.
  random_ = static_cast<uint64_t>(getpid()) << 32 ^
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<uintptr_t>(this);
}

OutputSet::~OutputSet() {
  Discard();
}

std::string OutputSet::TemporaryName(const std::string& name, const std::string& unique) {
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // With the 5 characters of the marker, 6 unique ones and the leading dot, 243 bytes of the name
  // remain; a longer name is cut there. For example, "out/rose.png" with "abc123" becomes
  // "out/.rose.png.kpx-abc123".
  const size_t room = kLongestNamePart - 1 - (sizeof kMarker - 1) - unique.size();
  return name.substr(0, start) + "." + name.substr(start, room) + kMarker + unique;
}

std::string OutputSet::UniquePart() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t bits = SplitMix(random_);
  std::string unique(kUniqueLength, 'x');
  for (char& c : unique) {
    // Takes the number apart in base 62, one digit for each letter; the subtraction leaves out the
    // terminating null of the array.
    c = kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  return unique;
}

std::unique_ptr<File> OutputSet::Open(const std::string& name, OpenMode mode) {
  if (mode == OpenMode::kWriteBinary || mode == OpenMode::kReadWriteBinary) return Create(name);
  // Names are compared as text, and the temporary is read even while its writer is still open.
  for (auto it = outputs_.rbegin(); it != outputs_.rend(); ++it) {
    if (it->name == name) return inner_.Open(it->temporary, mode);
  }
  return inner_.Open(name, mode);
}

std::unique_ptr<File> OutputSet::Create(const std::string& name) {
  // Checked before anything is created, so a clash leaves no temporary behind.
  if (std::string input = ProtectedFileAt(name); !input.empty()) {
    clashes_.push_back({name, std::move(input)});
    return nullptr;
  }
  const ReplaceCheck check = inner_.CheckReplace(name);
  if (!check.allowed) {
    Fail(name, check.error);
    return nullptr;
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string temporary = TemporaryName(name, UniquePart());
    CreatedFile created = inner_.CreateExclusive(temporary, check.mode);
    // An earlier output under this name is dropped only once the new temporary exists, so a failed
    // attempt to open it again leaves that output in the set.
    if (created.file) {
      // Opened again: what the run wrote under the name before goes, as a
      // file emptied by "wb" would.
      Remove(name);
      // An id and not an index, since dropping an entry shifts those after it. A writer whose
      // entry was dropped meanwhile finds no match in Finished and changes nothing.
      const uint64_t id = nextId_++;
      outputs_.push_back(Output{id, name, std::move(temporary)});
      return std::make_unique<OutputFile>(*this, id, std::move(created.file));
    }
    // Another name would not help here, so only a taken name leads to a new attempt.
    if (!created.nameTaken) {
      Fail(name, inner_.LastError());
      return nullptr;
    }
  }
  Fail(name, EEXIST);
  return nullptr;
}

void OutputSet::Fail(const std::string& name, int error) {
  failures_.push_back({name, error});
}

void OutputSet::Protect(const std::string& name) {
  // The identity is taken once, now; a name that reaches nothing yet is not protected.
  if (const std::optional<FileIdentity> identity = inner_.Identify(name)) {
    protected_.push_back({name, *identity});
  }
}

std::string OutputSet::ProtectedFileAt(const std::string& output) {
  if (protected_.empty()) return {};
  const std::optional<FileIdentity> identity = inner_.Identify(output);
  // An output that does not exist yet cannot reach a protected file.
  if (!identity) return {};
  for (const Protected& p : protected_) {
    if (p.identity == *identity) return p.name;
  }
  return {};
}

void OutputSet::Finished(uint64_t id, bool whole, int error) {
  const auto found =
      std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.id == id; });
  if (found == outputs_.end()) return;
  if (whole) {
    found->whole = true;
  } else {
    // The failure is recorded before Drop, which erases the entry that holds the name.
    if (error != 0) Fail(found->name, error);
    Drop(static_cast<size_t>(found - outputs_.begin()));
  }
}

bool OutputSet::Remove(const std::string& name) {
  bool removed = false;
  // Runs backwards so that erasing an entry does not move those still to be looked at.
  for (size_t i = outputs_.size(); i-- > 0;) {
    if (outputs_[i].name == name) {
      Drop(i);
      removed = true;
    }
  }
  return removed;
}

void OutputSet::Drop(size_t index) {
  inner_.Remove(outputs_[index].temporary);
  outputs_.erase(outputs_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool OutputSet::Holds(const std::string& name) const {
  return std::any_of(outputs_.begin(), outputs_.end(),
                     [&](const Output& o) { return o.whole && o.name == name; });
}

std::vector<std::string> OutputSet::Commit() {
  std::vector<std::string> failed;
  for (const Output& output : outputs_) {
    // A failed rename does not stop the loop: later files are still put in place, and earlier ones
    // stay there.
    if (output.whole && inner_.Rename(output.temporary, output.name)) continue;
    if (output.whole) {
      failed.push_back(output.name);
      // The reason must be read before the temporary is removed below, as that call may overwrite
      // it.
      Fail(output.name, inner_.LastError());
    }
    inner_.Remove(output.temporary);
  }
  // With the list empty, the Discard in the destructor has nothing left to remove.
  outputs_.clear();
  return failed;
}

void OutputSet::Discard() {
  for (const Output& output : outputs_) inner_.Remove(output.temporary);
  outputs_.clear();
}

// Passed straight on, like the calls below: what is made or renamed through them is not recorded,
// so Commit and Discard leave it alone.
std::unique_ptr<File> OutputSet::OpenAnonymous() {
  return inner_.OpenAnonymous();
}

ReplaceCheck OutputSet::CheckReplace(const std::string& name) {
  return inner_.CheckReplace(name);
}

CreatedFile OutputSet::CreateExclusive(const std::string& name, std::optional<uint32_t> mode) {
  return inner_.CreateExclusive(name, mode);
}

bool OutputSet::Rename(const std::string& from, const std::string& to) {
  return inner_.Rename(from, to);
}

std::optional<FileIdentity> OutputSet::Identify(const std::string& name) {
  return inner_.Identify(name);
}

int OutputSet::LastError() const {
  return inner_.LastError();
}

bool OutputSet::MakeDirectory(const std::string& name) {
  return inner_.MakeDirectory(name);
}

}  // namespace kpx
