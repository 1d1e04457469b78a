#include "core/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kpx {

struct MemoryFileSystem::State {
  std::map<std::string, std::shared_ptr<Bytes>> files;
  uint64_t count = 0;
  uint64_t failAt = 0;  // 0: never
  std::optional<FileOperation> only;
  bool failed = false;
  std::optional<size_t> capacity;
  std::vector<std::weak_ptr<Bytes>> anonymous;
  std::set<std::string> readOnly;

  // Counts one operation; true when it is the one that must fail.
  bool Fails(FileOperation op) {
    if (only && *only != op) return false;
    ++count;
    if (failAt != 0 && count == failAt) {
      failed = true;
      return true;
    }
    return false;
  }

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
    if (!open_ || state_->Fails(FileOperation::kRead) || !canRead_) return 0;
    if (position_ >= data_->size()) return 0;
    const size_t n = std::min<size_t>(size, data_->size() - position_);
    if (n > 0) std::memcpy(buffer, data_->data() + position_, n);
    position_ += n;
    return n;
  }

  size_t Write(const void* buffer, size_t size) override {
    if (!open_ || state_->Fails(FileOperation::kWrite) || !canWrite_) return 0;
    size_t n = size;
    if (state_->capacity) {
      const size_t end = position_ + size;
      const size_t growth = end > data_->size() ? end - data_->size() : 0;
      const size_t held = state_->BytesHeld();
      const size_t room = held >= *state_->capacity ? 0 : *state_->capacity - held;
      if (growth > room) n = size - (growth - room);
    }
    if (position_ + n > data_->size()) data_->resize(position_ + n);
    if (n > 0) std::memcpy(data_->data() + position_, buffer, n);
    position_ += n;
    return n;
  }

  bool Seek(uint64_t offset) override {
    if (!open_ || state_->Fails(FileOperation::kSeek)) return false;
    position_ = offset;
    return true;
  }

  bool Flush() override { return open_ && !state_->Fails(FileOperation::kFlush); }

  bool Close() override {
    if (!open_) return false;
    open_ = false;
    return !state_->Fails(FileOperation::kClose);
  }

 private:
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

std::unique_ptr<File> MemoryFileSystem::Open(const std::string& name, OpenMode mode) {
  if (state_->Fails(FileOperation::kOpen)) return nullptr;
  auto found = state_->files.find(name);
  switch (mode) {
    case OpenMode::kReadBinary:
    case OpenMode::kReadText:
      if (found == state_->files.end()) return nullptr;
      return std::make_unique<MemoryFile>(state_, found->second, true, false);
    case OpenMode::kWriteBinary:
    case OpenMode::kReadWriteBinary: {
      auto bytes = std::make_shared<Bytes>();
      state_->files[name] = bytes;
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
  return state_->files.erase(name) > 0;
}

ReplaceCheck MemoryFileSystem::CheckReplace(const std::string& name) {
  if (state_->Fails(FileOperation::kCheck) || state_->readOnly.count(name) > 0)
    return {false, std::nullopt};
  return {};
}

CreatedFile MemoryFileSystem::CreateExclusive(const std::string& name, std::optional<uint32_t>) {
  if (state_->Fails(FileOperation::kCreate)) return {};
  if (state_->files.count(name) > 0) return {nullptr, true};
  auto bytes = std::make_shared<Bytes>();
  state_->files[name] = bytes;
  return {std::make_unique<MemoryFile>(state_, bytes, true, true), false};
}

bool MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  if (state_->Fails(FileOperation::kRename)) return false;
  auto found = state_->files.find(from);
  if (found == state_->files.end()) return false;
  std::shared_ptr<Bytes> bytes = found->second;
  state_->files.erase(found);
  state_->files[to] = std::move(bytes);
  state_->readOnly.erase(to);
  return true;
}

// Files are kept by their whole names: every folder stands already.
bool MemoryFileSystem::MakeDirectory(const std::string& name) {
  return state_->files.count(name) == 0;
}

void MemoryFileSystem::SetFile(const std::string& name, Bytes contents) {
  state_->files[name] = std::make_shared<Bytes>(std::move(contents));
}

void MemoryFileSystem::SetFile(const std::string& name, const std::string& contents) {
  SetFile(name, Bytes(contents.begin(), contents.end()));
}

bool MemoryFileSystem::HasFile(const std::string& name) const {
  return state_->files.count(name) > 0;
}

MemoryFileSystem::Bytes MemoryFileSystem::FileContents(const std::string& name) const {
  auto found = state_->files.find(name);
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

void MemoryFileSystem::FailOperation(uint64_t number, std::optional<FileOperation> only) {
  state_->failAt = number;
  state_->only = only;
  state_->count = 0;
  state_->failed = false;
}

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
