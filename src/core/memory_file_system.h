// A FileSystem that keeps its files in memory, for tests, fuzzing and
// benchmarks. It counts every file operation (open, read, write, seek,
// flush, close, remove, and the looking, exclusive creating and renaming
// that replace an output) and can be told to make the N-th one fail, so
// that each failure path of a conversion can be walked through in turn.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"

namespace kpx {

enum class FileOperation {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kFlush,
  kClose,
  kRemove,
  kCheck,   // CheckReplace; failing, it refuses the name
  kCreate,  // CreateExclusive
  kRename,
};

class MemoryFileSystem : public FileSystem {
 public:
  using Bytes = std::vector<uint8_t>;

  MemoryFileSystem();
  ~MemoryFileSystem() override;

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> OpenAnonymous() override;
  bool Remove(const std::string& name) override;
  ReplaceCheck CheckReplace(const std::string& name) override;
  CreatedFile CreateExclusive(const std::string& name, std::optional<uint32_t> mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  // Names that reach the same file have the same identity.
  std::optional<FileIdentity> Identify(const std::string& name) override;
  int LastError() const override;

  // Makes names match regardless of case, as on the folders of some
  // systems: a name finds the existing file whose name differs only in
  // case, and writing or renaming onto it replaces that file.
  void SetCaseFolding(bool folding);
  bool MakeDirectory(const std::string& name) override;

  // Files by name, as they stand now (data written through an open file is
  // visible at once).
  void SetFile(const std::string& name, Bytes contents);
  void SetFile(const std::string& name, const std::string& contents);
  bool HasFile(const std::string& name) const;
  // The contents of a file; empty when there is none.
  Bytes FileContents(const std::string& name) const;
  std::vector<std::string> FileNames() const;
  // Marks a file as one the user may not write: CheckReplace refuses it.
  void SetReadOnly(const std::string& name);

  // Makes the operation with this 1-based number fail; when `only` is given
  // only operations of that kind are counted. A failing read or write
  // transfers nothing; a failing close still closes.
  void FailOperation(uint64_t number, std::optional<FileOperation> only = std::nullopt);
  // Limits the bytes that all files together may hold, as a full disk does:
  // a write that would go past it stores what fits and reports the rest lost.
  void SetCapacity(std::optional<size_t> bytes);
  // Operations counted so far (of the kind given to FailOperation, if any).
  uint64_t OperationCount() const;
  // Whether the injected failure was reached.
  bool FailureHappened() const;

  // Used by the files it opens.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kpx
