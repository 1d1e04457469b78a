/*
 * Gives each test a throwaway folder and runs the program there through the shell. Files are put
 * into the work folder, a run starts inside it, and its captured output is read back along with
 * whatever files it left. Captured output goes to the folder above the work folder, so the listing
 * of files shows none of it. The folders last as long as the workspace object.
 */
#include "testing/kpx_runner.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

namespace kpx::testing {
namespace fs = std::filesystem;

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
  // escaped quote and reopens: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

KpxWorkspace::KpxWorkspace(std::string binary) : binary_(std::move(binary)) {
  std::string pattern = (fs::temp_directory_path() / "kpx_ws_XXXXXX").string();
  // Overwrites the six X's in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) return;
  root_ = pattern;
  work_ = root_ / "work";
  fs::create_directory(work_);
}

KpxWorkspace::~KpxWorkspace() {
  std::error_code ignored;
  // The error_code form reports failure without throwing a filesystem_error out of the destructor.
  fs::remove_all(root_, ignored);
}

KpxResult RunKpxIn(const std::string& binary, const fs::path& dir, const fs::path& scratch,
                   const std::vector<std::string>& args) {
  // Appended piece by piece: "literal" + std::string trips a false
  // -Wrestrict warning of g++ 12 in optimised builds.
  std::string command = "cd ";
  command += ShellQuote(dir.string());
  command += " && ";
  command += ShellQuote(binary);
  for (const std::string& arg : args) {
    command += ' ';
    command += ShellQuote(arg);
  }
  command += " >";
  // The shell opens this path after the cd, while ReadWholeFile opens it from the caller's own
  // folder, so scratch must be absolute for both to agree.
  command += ShellQuote((scratch / "stdout").string());
  command += " 2>";
  command += ShellQuote((scratch / "stderr").string());
  const int raw = std::system(command.c_str());
  KpxResult result;
  // Status stays -1 when the shell could not be started or did not exit normally.
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadWholeFile(scratch / "stdout");
  result.err = ReadWholeFile(scratch / "stderr");
  return result;
}

KpxResult KpxWorkspace::Run(const std::vector<std::string>& args) const {
  return RunKpxIn(binary_, work_, root_, args);
}

void KpxWorkspace::Put(const std::string& name, const Bytes& bytes) const {
  Put(name, std::string(bytes.begin(), bytes.end()));
}

void KpxWorkspace::Put(const std::string& name, const std::string& text) const {
  fs::create_directories((work_ / name).parent_path());
  std::ofstream file(work_ / name, std::ios::binary);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::map<std::string, std::string> KpxWorkspace::Files() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(work_)) {
    // is_regular_file follows links, so the second test is what keeps links to files out.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[fs::relative(entry.path(), work_).string()] = ReadWholeFile(entry.path());
    }
  }
  return files;
}

void KpxWorkspace::Clear() const {
  for (const auto& entry : fs::directory_iterator(work_)) {
    // Removing a folder's contents needs write and search rights on it, which a test may have
    // taken away.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(entry.path());
  }
}

}  // namespace kpx::testing
