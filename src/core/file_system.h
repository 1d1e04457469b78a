// The one seam through which the program touches files.
//
// Every read and write of a picture, work file, preview, screen file, palette,
// dither, mask or overlay file goes through a FileSystem. The real one wraps
// the C library's files (real_file_system.h); the memory one (memory_file_system.h) keeps
// files in memory and can be told to make the N-th operation fail, so that
// every "could not write, file deleted" path can be tested. A run writes
// through an OutputSet (output_set.h), which turns every file opened for
// writing into a hidden temporary that replaces its name only when the run
// has written all its files whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kpx {

// The open modes the program uses: "rb", "wb", "wb+" and "r". A directory
// is no file: opening one for reading fails.
enum class OpenMode {
  kReadBinary,       // "rb": existing file, read only
  kWriteBinary,      // "wb": created or emptied, write only
  kReadWriteBinary,  // "wb+": created or emptied, read and write
  kReadText,         // "r": existing file, read only, as text lines
};

// What stands under a name that a run is about to replace.
struct ReplaceCheck {
  // False for a directory, or an existing file (not a link) that the user
  // may not write: writing it in place would fail, so replacing it must too.
  bool allowed = true;
  // The permission bits of an existing regular file, which its replacement
  // keeps as writing it in place would; none for anything else.
  std::optional<uint32_t> mode;
  // Why it is not allowed, an errno value (EISDIR, EACCES).
  int error = 0;
};

// What a name reaches, following links: two names reach the same file when
// their identities are equal (a hard link, a link, or on a folder that
// ignores case, "ROSE.png" beside "rose.png").
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One open file. Results are returned as values; nothing throws.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `size` bytes; returns how many were read (fewer at the end).
  virtual size_t Read(void* buffer, size_t size) = 0;
  // Writes `size` bytes; returns how many were written.
  virtual size_t Write(const void* buffer, size_t size) = 0;
  // Moves to an absolute offset; false on failure. Seeking past the end is
  // allowed (a later read returns nothing).
  virtual bool Seek(uint64_t offset) = 0;
  // Pushes buffered writes out; false on failure.
  virtual bool Flush() = 0;
  // Closes the file; false when buffered data could not be stored. A file
  // is closed at most once; destroying an open file closes it silently.
  virtual bool Close() = 0;
  // Why its first failed step failed, an errno value (ENOSPC, EIO); 0 when
  // none has, or when it was the end of the file.
  virtual int Error() const { return 0; }
};

// A file made by CreateExclusive: null with `nameTaken` when something,
// even a dangling link, already has the name.
struct CreatedFile {
  std::unique_ptr<File> file;
  bool nameTaken = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens a file by name; null when it cannot be opened.
  virtual std::unique_ptr<File> Open(const std::string& name, OpenMode mode) = 0;
  // Opens a new anonymous read-write file that no name refers to and that
  // vanishes when closed. Used for work files that must never touch a file
  // of the user's. Null when none can be had.
  virtual std::unique_ptr<File> OpenAnonymous() = 0;
  // Deletes a file by name; false when it could not be deleted (also when
  // it does not exist).
  virtual bool Remove(const std::string& name) = 0;

  // Looks at what stands under a name without following a link.
  virtual ReplaceCheck CheckReplace(const std::string& name) = 0;
  // Creates a new file for reading and writing that no name referred to
  // before, never through a link; with `mode` it gets those permission bits,
  // otherwise those of any new file (0666 less the umask).
  virtual CreatedFile CreateExclusive(const std::string& name, std::optional<uint32_t> mode) = 0;
  // Gives the file `from` the name `to` in one step, replacing whatever had
  // that name (a file, a link, a pipe: never what a link points to).
  virtual bool Rename(const std::string& from, const std::string& to) = 0;

  // The file a name reaches, following links; none when it reaches nothing.
  virtual std::optional<FileIdentity> Identify(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
  // Why the last call that failed did, an errno value (ENOENT, EISDIR,
  // EACCES); 0 when it cannot tell.
  virtual int LastError() const { return 0; }
  // Makes the folder `name` and every missing folder above it; true when it
  // stands as a folder afterwards (also when it already did). A file system
  // without folders cannot make one.
  virtual bool MakeDirectory(const std::string& name) {
    (void)name;
    return false;
  }
};

// Reads exactly `size` bytes; false when fewer could be had.
inline bool ReadExactly(File& file, void* buffer, size_t size) {
  return file.Read(buffer, size) == size;
}

// Writes exactly `size` bytes; false when fewer were stored.
inline bool WriteExactly(File& file, const void* buffer, size_t size) {
  return file.Write(buffer, size) == size;
}

}  // namespace kpx
