/*
 * Keeps named files as shared byte vectors in one map, next to the counters and limits that a test
 * sets. The file system object and the files it opens share that one State record, so a capacity
 * or a planned failure applies to writes through files that are already open. Counted operations
 * pass through State::Fails before they touch stored bytes, which means an injected failure leaves
 * the contents as they were. Identify, MakeDirectory and the helpers for setting up and inspecting
 * files are not counted, so they never shift the number of the operation that is to fail.
 */
#include "core/memory_file_system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

namespace kpx {

struct MemoryFileSystem::State {
  // Shared ownership lets an open file go on using its bytes after its name has been removed,
  // renamed or replaced.
  std::map<std::string, std::shared_ptr<Bytes>> files;
  uint64_t count = 0;
  uint64_t failAt = 0;  // 0: never
  std::optional<FileOperation> only;
  bool failed = false;
  std::optional<size_t> capacity;
  // Weak, so that the bytes vanish with the file that holds them; an expired entry stays in the
  // list and adds nothing to BytesHeld.
  std::vector<std::weak_ptr<Bytes>> anonymous;
  std::set<std::string> readOnly;
  bool caseFolding = false;
  int lastError = 0;

  using Files = std::map<std::string, std::shared_ptr<Bytes>>;
  // The file a name finds: its own, or with case folding one whose name
  // differs only in case.
  Files::iterator Find(const std::string& name) {
    // An exact match wins even with case folding on, since the map may hold two names that differ
    // only in case if they were added before folding was switched on.
    auto found = files.find(name);
    if (found != files.end() || !caseFolding) return found;
    for (auto it = files.begin(); it != files.end(); ++it) {
      if (SameFolded(it->first, name)) return it;
    }
    return files.end();
  }
  // Puts bytes under a name, in place of the file the name finds.
  void Put(const std::string& name, std::shared_ptr<Bytes> bytes) {
    // Erasing the found entry first makes the new spelling the key: with folding on, putting
    // "rose.png" over "ROSE.png" leaves only "rose.png".
    auto found = Find(name);
    if (found != files.end()) files.erase(found);
    files[name] = std::move(bytes);
  }
  static bool SameFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      // The cast is needed because tolower is undefined for negative values, which a plain char
      // may hold.
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    }
    return true;
  }
  // Returns false so that a caller can record the reason and fail in a single return statement.
  bool Error(int error) {
    lastError = error;
    return false;
  }

  // Counts one operation; true when it is the one that must fail.
  bool Fails(FileOperation op) {
    // Operations of another kind neither fail nor advance the count. The test for equality below
    // makes a planned failure strike once: with failAt 3 the third operation fails and the fourth
    // works again.
    if (only && *only != op) return false;
    ++count;
    if (failAt != 0 && count == failAt) {
      failed = true;
      lastError = EIO;
      return true;
    }
    return false;
  }

  // Bytes of open anonymous files count too, but a named file that was removed while open no
  // longer does.
  size_t BytesHeld() const {
    size_t total = 0;
    for (const auto& [name, bytes] : files) total += bytes->size();
    for (const auto& weak : anonymous) {
      if (auto bytes = weak.lock()) total += bytes->size();
    }
    return total;
  }
};

namespace {

class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::State> state,
             std::shared_ptr<MemoryFileSystem::Bytes> data, bool canRead, bool canWrite)
      : state_(std::move(state)), data_(std::move(data)), canRead_(canRead), canWrite_(canWrite) {}

  size_t Read(void* buffer, size_t size) override {
    if (!open_) return 0;
    // Asked before the access check, so a read on a write-only file is still counted; one on a
    // closed file is not.
    if (state_->Fails(FileOperation::kRead)) return Failed(EIO);
    if (!canRead_) return 0;
    // A seek may have gone past the end; returning here also keeps the subtraction below from
    // wrapping around.
    if (position_ >= data_->size()) return 0;
    const size_t n = std::min<size_t>(size, data_->size() - position_);
    if (n > 0) std::memcpy(buffer, data_->data() + position_, n);
    position_ += n;
    return n;
  }

  size_t Write(const void* buffer, size_t size) override {
    if (!open_) return 0;
    if (state_->Fails(FileOperation::kWrite)) return Failed(EIO);
    if (!canWrite_) return 0;
    size_t n = size;
    if (state_->capacity) {
      const size_t end = position_ + size;
      // Only bytes beyond the present end need room, so overwriting works even when the capacity
      // is used up. Writing 10 bytes at position 8 of a 10-byte file grows it by 8; with room for
      // 2, the first 4 bytes are stored.
      const size_t growth = end > data_->size() ? end - data_->size() : 0;
      const size_t held = state_->BytesHeld();
      // The capacity may have been set below what is already held, in which case the room is 0 and
      // not a wrapped difference.
      const size_t room = held >= *state_->capacity ? 0 : *state_->capacity - held;
      if (growth > room) {
        n = size - (growth - room);
        Failed(ENOSPC);
      }
    }
    // After a seek past the end, resize fills the gap with zeros.
    if (position_ + n > data_->size()) data_->resize(position_ + n);
    if (n > 0) std::memcpy(data_->data() + position_, buffer, n);
    position_ += n;
    return n;
  }

  bool Seek(uint64_t offset) override {
    if (!open_) return false;
    // Failed returns 0, so the comparison yields false while the reason is recorded on the way;
    // Flush and Close use the same form.
    if (state_->Fails(FileOperation::kSeek)) return Failed(EIO) != 0;
    position_ = offset;
    return true;
  }

  bool Flush() override {
    return open_ && (!state_->Fails(FileOperation::kFlush) || Failed(EIO) != 0);
  }

  bool Close() override {
    if (!open_) return false;
    // Cleared before the failure check, so a second Close returns false without being counted.
    open_ = false;
    return !state_->Fails(FileOperation::kClose) || Failed(EIO) != 0;
  }

  int Error() const override { return error_; }

 private:
  // Keeps the first failure's reason; transfers nothing.
  size_t Failed(int error) {
    if (error_ == 0) error_ = error;
    return 0;
  }

  int error_ = 0;
  // Keeps the shared record alive even if the file system object goes before this file does.
  std::shared_ptr<MemoryFileSystem::State> state_;
  std::shared_ptr<MemoryFileSystem::Bytes> data_;
  bool canRead_;
  bool canWrite_;
  bool open_ = true;
  uint64_t position_ = 0;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state_(std::make_shared<State>()) {}
MemoryFileSystem::~MemoryFileSystem() = default;

// Opening for writing puts a fresh vector under the name instead of emptying the old one, so a
// file opened earlier for reading keeps seeing the old contents.
std::unique_ptr<File> MemoryFileSystem::Open(const std::string& name, OpenMode mode) {
  if (state_->Fails(FileOperation::kOpen)) return nullptr;
  auto found = state_->Find(name);
  switch (mode) {
    case OpenMode::kReadBinary:
    case OpenMode::kReadText:
      if (found == state_->files.end()) {
        state_->Error(ENOENT);
        return nullptr;
      }
      return std::make_unique<MemoryFile>(state_, found->second, true, false);
    case OpenMode::kWriteBinary:
    case OpenMode::kReadWriteBinary: {
      auto bytes = std::make_shared<Bytes>();
      state_->Put(name, bytes);
      return std::make_unique<MemoryFile>(state_, bytes, mode == OpenMode::kReadWriteBinary, true);
    }
  }
  return nullptr;
}

std::unique_ptr<File> MemoryFileSystem::OpenAnonymous() {
  if (state_->Fails(FileOperation::kOpen)) return nullptr;
  auto bytes = std::make_shared<Bytes>();
  state_->anonymous.push_back(bytes);
  return std::make_unique<MemoryFile>(state_, bytes, true, true);
}

bool MemoryFileSystem::Remove(const std::string& name) {
  if (state_->Fails(FileOperation::kRemove)) return false;
  auto found = state_->Find(name);
  if (found == state_->files.end()) return state_->Error(ENOENT);
  state_->files.erase(found);
  return true;
}

ReplaceCheck MemoryFileSystem::CheckReplace(const std::string& name) {
  // Fails has already set lastError; the reason is repeated in the result because callers read it
  // from there.
  if (state_->Fails(FileOperation::kCheck)) return {false, std::nullopt, EIO};
  if (state_->readOnly.count(name) > 0) {
    state_->Error(EACCES);
    return {false, std::nullopt, EACCES};
  }
  // An existing file has permission bits, as a real one would.
  if (state_->Find(name) != state_->files.end()) return {true, 0644};
  return {};
}

// The permission bits are ignored. An injected failure returns no file with nameTaken false, which
// lets a caller tell it from a name in use and not try another.
CreatedFile MemoryFileSystem::CreateExclusive(const std::string& name, std::optional<uint32_t>) {
  if (state_->Fails(FileOperation::kCreate)) return {};
  if (state_->Find(name) != state_->files.end()) {
    state_->Error(EEXIST);
    return {nullptr, true};
  }
  auto bytes = std::make_shared<Bytes>();
  state_->files[name] = bytes;
  return {std::make_unique<MemoryFile>(state_, bytes, true, true), false};
}

bool MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  if (state_->Fails(FileOperation::kRename)) return false;
  auto found = state_->Find(from);
  if (found == state_->files.end()) return state_->Error(ENOENT);
  // The bytes are taken and the old entry erased before Put runs, because Put may erase the same
  // entry when both names are equal or differ only in case. The file then survives under the new
  // spelling.
  std::shared_ptr<Bytes> bytes = found->second;
  state_->files.erase(found);
  state_->Put(to, std::move(bytes));
  // The mark belonged to the file that was replaced, not to the one now under this name.
  state_->readOnly.erase(to);
  return true;
}

std::optional<FileIdentity> MemoryFileSystem::Identify(const std::string& name) {
  auto found = state_->Find(name);
  if (found == state_->files.end()) {
    state_->Error(ENOENT);
    return std::nullopt;
  }
  // The address of the bytes serves as the inode, so a file keeps its identity through a rename.
  return FileIdentity{1, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(found->second.get()))};
}

int MemoryFileSystem::LastError() const {
  return state_->lastError;
}

void MemoryFileSystem::SetCaseFolding(bool folding) {
  state_->caseFolding = folding;
}

// Files are kept by their whole names: every folder stands already.
bool MemoryFileSystem::MakeDirectory(const std::string& name) {
  // Fails only where a file already has that very name.
  return state_->Find(name) == state_->files.end();
}

void MemoryFileSystem::SetFile(const std::string& name, Bytes contents) {
  state_->Put(name, std::make_shared<Bytes>(std::move(contents)));
}

void MemoryFileSystem::SetFile(const std::string& name, const std::string& contents) {
  SetFile(name, Bytes(contents.begin(), contents.end()));
}

bool MemoryFileSystem::HasFile(const std::string& name) const {
  return state_->Find(name) != state_->files.end();
}

MemoryFileSystem::Bytes MemoryFileSystem::FileContents(const std::string& name) const {
  auto found = state_->Find(name);
  return found == state_->files.end() ? Bytes() : *found->second;
}

std::vector<std::string> MemoryFileSystem::FileNames() const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : state_->files) names.push_back(name);
  return names;
}

void MemoryFileSystem::SetReadOnly(const std::string& name) {
  state_->readOnly.insert(name);
}

// Counting starts afresh, so number 1 is the next matching operation. With number 0 nothing fails
// but counting goes on, so one such run gives the range of numbers worth failing in later runs.
void MemoryFileSystem::FailOperation(uint64_t number, std::optional<FileOperation> only) {
  state_->failAt = number;
  state_->only = only;
  state_->count = 0;
  state_->failed = false;
}

// Nothing already stored is cut; passing no value lifts the limit.
void MemoryFileSystem::SetCapacity(std::optional<size_t> bytes) {
  state_->capacity = bytes;
}

uint64_t MemoryFileSystem::OperationCount() const {
  return state_->count;
}

bool MemoryFileSystem::FailureHappened() const {
  return state_->failed;
}

}  // namespace kpx
