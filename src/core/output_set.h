// The files one run writes, kept out of sight until the run is done.
//
// An OutputSet is the FileSystem a run works through. A file the run opens
// for writing ("wb" or "wb+") is not the named file but a new hidden one in
// the same directory, ".NAME.kpx-XXXXXX", created exclusively and never
// through a link, with the permission bits writing NAME in place would give.
// Only Commit renames it over NAME. So:
// - under NAME there is only ever the user's earlier whole file or the run's
//   new whole file, never a part of either;
// - a link, a hard link or a pipe at NAME is replaced, never written
//   through, and no file but the names the run prints is touched;
// - the files of one run appear together when it is done, none while any
//   is still being written (AUX beside BIN, a screen file beside its
//   previews); a file its writer took back (AUX when BIN failed) never.
//
// Every write, seek, flush and close of such a file is checked: only a file
// whose every step worked and that was closed is whole and put in place.
// Removing a name, or opening it for writing again, forgets what the run
// wrote under it before (its temporary goes); a name the run has not written
// is never removed. Reading a name the run has written reads the run's new
// file. A name that cannot be written in
// place (a directory, a file the user may not write) cannot be opened for
// writing either.
//
// A file the run reads can be protected: a name that reaches it (the same
// file by device and inode, through a link, or on a folder that ignores
// case) is then refused for writing, and the set keeps the clash so that
// the run can say so and commit nothing.
//
// Every failed step of making, writing or putting a file in place is kept
// with the system's reason, for the run to report.
//
// What is not committed is removed by Discard or when the set goes; a run
// killed from outside leaves at most its own hidden temporaries. Files are
// not synced to the disk before they are renamed (see doc/DEVELOPING.md).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"

namespace kpx {

// A file that could not be written or put in place, and why (an errno
// value).
struct FileFailure {
  std::string name;
  int error = 0;
};

// An output name that reaches a file the run reads.
struct InputClash {
  std::string output;
  std::string input;
};

class OutputSet : public FileSystem {
 public:
  explicit OutputSet(FileSystem& inner);
  // Discards what was not committed. Every file it handed out must be closed
  // or destroyed before.
  ~OutputSet() override;
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> OpenAnonymous() override;
  bool Remove(const std::string& name) override;
  ReplaceCheck CheckReplace(const std::string& name) override;
  CreatedFile CreateExclusive(const std::string& name, std::optional<uint32_t> mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  std::optional<FileIdentity> Identify(const std::string& name) override;
  int LastError() const override;

  // Keeps the file `name` reaches now (if any) from being written by the
  // run.
  void Protect(const std::string& name);
  // The protected name whose file `output` reaches; empty when none.
  std::string ProtectedFileAt(const std::string& output);
  // The outputs refused because they reach a protected file.
  const std::vector<InputClash>& Clashes() const { return clashes_; }
  // The steps that failed, in order.
  const std::vector<FileFailure>& Failures() const { return failures_; }

  // Whether the run has written a whole file under `name` that is still to
  // be put in place.
  bool Holds(const std::string& name) const;
  bool MakeDirectory(const std::string& name) override;

  // Renames every whole file over its name, in the order they were opened,
  // and removes every other temporary. Returns the names of the files that
  // could not be put in place (their temporaries removed, their earlier
  // files left as they were).
  std::vector<std::string> Commit();
  // Removes every temporary: nothing the run wrote is put in place.
  void Discard();

  // The hidden name ".NAME.kpx-" plus `unique` beside `name`, at most 255
  // characters in its last part.
  static std::string TemporaryName(const std::string& name, const std::string& unique);

  // Called by the files it hands out when they are closed or destroyed;
  // `error` is why a file that is not whole failed, when the system said.
  void Finished(uint64_t id, bool whole, int error = 0);

 private:
  struct Output {
    uint64_t id;
    std::string name;
    std::string temporary;
    bool whole = false;
  };

  struct Protected {
    std::string name;
    FileIdentity identity;
  };

  std::unique_ptr<File> Create(const std::string& name);
  std::string UniquePart();
  void Fail(const std::string& name, int error);
  // Removes the temporary of outputs_[index] and forgets it.
  void Drop(size_t index);

  FileSystem& inner_;
  std::vector<Output> outputs_;
  std::vector<Protected> protected_;
  std::vector<InputClash> clashes_;
  std::vector<FileFailure> failures_;
  uint64_t nextId_ = 1;
  uint64_t random_;
};

}  // namespace kpx
