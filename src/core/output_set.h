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
// What is not committed is removed by Discard or when the set goes; a run
// killed from outside leaves at most its own hidden temporaries. Files are
// not synced to the disk before they are renamed (see the README).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"

namespace kpx {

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

  // Called by the files it hands out when they are closed or destroyed.
  void Finished(uint64_t id, bool whole);

 private:
  struct Output {
    uint64_t id;
    std::string name;
    std::string temporary;
    bool whole = false;
  };

  std::unique_ptr<File> Create(const std::string& name);
  std::string UniquePart();
  // Removes the temporary of outputs_[index] and forgets it.
  void Drop(size_t index);

  FileSystem& inner_;
  std::vector<Output> outputs_;
  uint64_t nextId_ = 1;
  uint64_t random_;
};

}  // namespace kpx
