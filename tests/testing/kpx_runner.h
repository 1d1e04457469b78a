// Runs the real program in a private folder of its own and tells what it
// printed, its status and what files it left, for the end-to-end tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/bmp_writer.h"

namespace kpx::testing {

struct KpxResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The text quoted for the shell.
std::string ShellQuote(const std::string& text);
// A file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// Runs `binary` with these arguments inside `dir`, its standard output and
// error caught in files under `scratch`.
KpxResult RunKpxIn(const std::string& binary, const std::filesystem::path& dir,
                   const std::filesystem::path& scratch, const std::vector<std::string>& args);

class KpxWorkspace {
 public:
  // A new empty folder under the system's temporary folder.
  explicit KpxWorkspace(std::string binary);
  ~KpxWorkspace();
  KpxWorkspace(const KpxWorkspace&) = delete;
  KpxWorkspace& operator=(const KpxWorkspace&) = delete;

  // Runs the program with these arguments inside the folder.
  KpxResult Run(const std::vector<std::string>& args) const;

  void Put(const std::string& name, const Bytes& bytes) const;
  void Put(const std::string& name, const std::string& text) const;
  // Every regular file below the folder, by its relative name, with its bytes.
  std::map<std::string, std::string> Files() const;
  // Empties the folder.
  void Clear() const;

  const std::filesystem::path& Dir() const { return work_; }

 private:
  std::string binary_;
  std::filesystem::path root_;
  std::filesystem::path work_;
};

}  // namespace kpx::testing
