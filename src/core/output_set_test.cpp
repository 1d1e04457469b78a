/*
 * Checks that output written through an OutputSet stays under a temporary name until Commit
 * renames it, so that a user's earlier file survives anything incomplete. Tests that commit run on
 * a MemoryFileSystem, where a chosen write or rename can be made to fail and the names and
 * contents left behind can be read back. They open through the set, write, close and commit, then
 * look at the files and at Failures. The last test runs RealFileSystem in a fresh temporary
 * directory.
 */
#include "core/output_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_file_system.h"
#include "core/real_file_system.h"

namespace kpx {
namespace {

using Bytes = MemoryFileSystem::Bytes;

bool WriteText(File& file, const std::string& text) {
  return WriteExactly(file, text.data(), text.size());
}

std::string Text(const MemoryFileSystem& files, const std::string& name) {
  const Bytes bytes = files.FileContents(name);
  return std::string(bytes.begin(), bytes.end());
}

// What a writer does to an output, and what stands under its name after
// the commit: the user's earlier "old" or the new "new".
TEST(OutputSet, OnlyWholeFilesReplaceTheirNameAtTheCommit) {
  // Each row starts from a fresh file system where `a` holds "old". Handles opened by `write` are
  // locals of the lambda, so they are gone before the commit runs.
  struct Case {
    const char* label;
    std::function<void(OutputSet&, MemoryFileSystem&)> write;
    const char* after;
  } cases[] = {
      {"written and closed",
       [](OutputSet& set, MemoryFileSystem&) {
         auto file = set.Open("a", OpenMode::kWriteBinary);
         WriteText(*file, "new");
         EXPECT_TRUE(file->Close());
       },
       "new"},
      {"a write fell short, closed as if nothing happened",
       [](OutputSet& set, MemoryFileSystem& files) {
         // Armed before the open, so the first write is the one that fails. Close still returns
         // true, so the set itself has to remember the short write.
         files.FailOperation(1, FileOperation::kWrite);
         auto file = set.Open("a", OpenMode::kWriteBinary);
         WriteText(*file, "new");
         EXPECT_TRUE(file->Close());
       },
       "old"},
      {"never closed",
       [](OutputSet& set, MemoryFileSystem&) {
         auto file = set.Open("a", OpenMode::kWriteBinary);
         WriteText(*file, "new");
       },
       "old"},
      {"removed by its writer after the close",
       [](OutputSet& set, MemoryFileSystem&) {
         auto file = set.Open("a", OpenMode::kWriteBinary);
         WriteText(*file, "new");
         file->Close();
         // Remove succeeds because the set wrote `a`; it takes back the pending content and leaves
         // the user's file alone.
         EXPECT_TRUE(set.Remove("a"));
       },
       "old"},
      {"written twice: the second open drops the first",
       [](OutputSet& set, MemoryFileSystem&) {
         auto first = set.Open("a", OpenMode::kWriteBinary);
         WriteText(*first, "first");
         first->Close();
         // `first` is still in scope here, already closed; its temporary must go too, as the check
         // of the file names shows.
         auto second = set.Open("a", OpenMode::kReadWriteBinary);
         WriteText(*second, "new");
         second->Close();
       },
       "new"},
      {"read back before the commit",
       [](OutputSet& set, MemoryFileSystem&) {
         auto file = set.Open("a", OpenMode::kWriteBinary);
         WriteText(*file, "new");
         file->Close();
         // Reading through the set finds the pending content, while the file system itself still
         // shows "old" under `a`.
         auto reader = set.Open("a", OpenMode::kReadBinary);
         char text[3];
         ASSERT_TRUE(ReadExactly(*reader, text, 3));
         EXPECT_EQ(std::string(text, 3), "new");
       },
       "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileSystem files;
    files.SetFile("a", std::string("old"));
    {
      // The inner scope destroys the set before the last checks, so they cover what its destructor
      // leaves behind as well.
      OutputSet set(files);
      c.write(set, files);
      EXPECT_EQ(Text(files, "a"), "old") << "replaced before the commit";
      // Empty even for the rows that keep "old": an unfinished file is not reported as a failed
      // rename.
      EXPECT_TRUE(set.Commit().empty());
    }
    EXPECT_EQ(Text(files, "a"), c.after);
    EXPECT_EQ(files.FileNames(), std::vector<std::string>{"a"}) << "a temporary was left";
  }
}

TEST(OutputSet, RefusedNamesAndFailedRenames) {
  MemoryFileSystem files;
  files.SetFile("ro", std::string("mine"));
  files.SetReadOnly("ro");
  OutputSet set(files);
  EXPECT_EQ(set.Open("ro", OpenMode::kWriteBinary), nullptr);
  EXPECT_FALSE(set.Remove("ro")) << "a file the run did not write";
  EXPECT_TRUE(files.HasFile("ro"));

  auto file = set.Open("b", OpenMode::kWriteBinary);
  ASSERT_NE(file, nullptr);
  file->Close();
  // Armed after the open and close, so the rename it breaks is the one made by Commit.
  files.FailOperation(1, FileOperation::kRename);
  EXPECT_EQ(set.Commit(), std::vector<std::string>{"b"});
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"ro"});

  // Each failure is kept with its reason, for the run to tell.
  ASSERT_EQ(set.Failures().size(), 2u);
  // Failures stand in the order they happened; the refused Remove added none.
  EXPECT_EQ(set.Failures()[0].name, "ro");
  EXPECT_EQ(set.Failures()[0].error, EACCES);
  EXPECT_EQ(set.Failures()[1].name, "b");
  EXPECT_EQ(set.Failures()[1].error, EIO);
}

TEST(OutputSet, AFullDiskIsTheReasonOfAFileCutShort) {
  MemoryFileSystem files;
  files.SetCapacity(4);
  OutputSet set(files);
  auto file = set.Open("big", OpenMode::kWriteBinary);
  ASSERT_NE(file, nullptr);
  // The text is 14 bytes against a capacity of 4, so the write falls short and ENOSPC becomes the
  // recorded reason, though the writer ignores what Close returns.
  EXPECT_FALSE(WriteText(*file, "more than four"));
  file->Close();
  EXPECT_TRUE(set.Commit().empty()) << "a file that is not whole is never put in place";
  ASSERT_EQ(set.Failures().size(), 1u);
  EXPECT_EQ(set.Failures()[0].name, "big");
  EXPECT_EQ(set.Failures()[0].error, ENOSPC);
}

TEST(MemoryFileSystem, CaseFoldingFindsAndReplacesTheFileOfAnyCase) {
  MemoryFileSystem files;
  files.SetFile("Rose.png", std::string("rose"));
  EXPECT_FALSE(files.Identify("ROSE.PNG"));
  EXPECT_EQ(files.LastError(), ENOENT);
  files.SetCaseFolding(true);
  EXPECT_EQ(files.Identify("ROSE.PNG"), files.Identify("Rose.png"));
  EXPECT_NE(files.Open("rose.PNG", OpenMode::kReadBinary), nullptr);
  // Old and new name mean the same file here, so the rename must change the spelling and not lose
  // the file.
  ASSERT_TRUE(files.Rename("Rose.png", "ROSE.png"));
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"ROSE.png"});
  files.SetFile("rose.png", std::string("new"));
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"rose.png"});
}

TEST(OutputSet, TemporaryNamesAreHiddenBesideTheirNameAndFitTheDirectory) {
  EXPECT_EQ(OutputSet::TemporaryName("SCENE.2FC", "Ab12yZ"), ".SCENE.2FC.kpx-Ab12yZ");
  EXPECT_EQ(OutputSet::TemporaryName("pics.v2/SCENE", "Ab12yZ"), "pics.v2/.SCENE.kpx-Ab12yZ");
  // A 255-character name leaves no room for additions, so the name is shortened and the suffix
  // kept whole: 1 dot, 243 x's and 11 characters of suffix make 255, after the 2 of `d/`.
  const std::string longest = OutputSet::TemporaryName("d/" + std::string(255, 'x'), "Ab12yZ");
  EXPECT_EQ(longest.size(), 2u + 255u);
  EXPECT_EQ(longest.substr(longest.size() - 11), ".kpx-Ab12yZ");
}

// The real seam: an exclusive create never goes through a link or over a
// file, gets 0666 less the umask or the bits asked for; a directory is never
// opened as a file and cannot be replaced; a link can, and a rename
// replaces the link, not what it points to.
TEST(RealFileSystem, ExclusiveCreateCheckAndRename) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kpx_seam_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  RealFileSystem fs;
  std::ofstream(dir + "/target") << "target";
  std::filesystem::create_symlink(dir + "/target", dir + "/link");
  std::filesystem::create_symlink(dir + "/nowhere", dir + "/dangling");
  std::filesystem::create_directory(dir + "/sub");

  EXPECT_TRUE(fs.CreateExclusive(dir + "/target", std::nullopt).nameTaken);
  EXPECT_TRUE(fs.CreateExclusive(dir + "/dangling", std::nullopt).nameTaken);
  // Creating through the dangling link would have made its target.
  EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere"));

  // With umask 027 a plain create gives 0666 & ~027 = 0640. The mask would cut 0604 to 0600, so
  // seeing 0604 shows that requested bits are set in full. The mask belongs to the whole process
  // and is restored before an assertion can return early.
  const mode_t old = umask(027);
  auto fresh = fs.CreateExclusive(dir + "/fresh", std::nullopt);
  auto kept = fs.CreateExclusive(dir + "/kept", 0604);
  umask(old);
  ASSERT_NE(fresh.file, nullptr);
  ASSERT_NE(kept.file, nullptr);
  struct stat info;
  ASSERT_EQ(stat((dir + "/fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ASSERT_EQ(stat((dir + "/kept").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);
  EXPECT_TRUE(WriteText(*fresh.file, "fresh"));
  EXPECT_TRUE(fresh.file->Close());

  EXPECT_FALSE(fs.CheckReplace(dir + "/sub").allowed);
  // POSIX lets a directory be opened for reading, so the refusal has to be made explicitly.
  EXPECT_EQ(fs.Open(dir + "/sub", OpenMode::kReadBinary), nullptr);
  EXPECT_EQ(fs.Open(dir + "/sub", OpenMode::kReadText), nullptr);
  const ReplaceCheck link = fs.CheckReplace(dir + "/link");
  EXPECT_TRUE(link.allowed);
  EXPECT_FALSE(link.mode) << "a link's replacement is a new file";
  EXPECT_EQ(fs.CheckReplace(dir + "/kept").mode, std::optional<uint32_t>(0604));
  EXPECT_TRUE(fs.CheckReplace(dir + "/absent").allowed);

  EXPECT_EQ(fs.CheckReplace(dir + "/sub").error, EISDIR);
  EXPECT_EQ(fs.Open(dir + "/absent", OpenMode::kReadBinary), nullptr);
  EXPECT_EQ(fs.LastError(), ENOENT);
  EXPECT_EQ(fs.Identify(dir + "/link"), fs.Identify(dir + "/target")) << "links are followed";
  EXPECT_NE(fs.Identify(dir + "/kept"), fs.Identify(dir + "/target"));
  EXPECT_FALSE(fs.Identify(dir + "/dangling"));

  ASSERT_TRUE(fs.Rename(dir + "/fresh", dir + "/link"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir + "/link"));
  std::ifstream target(dir + "/target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "target");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kpx
