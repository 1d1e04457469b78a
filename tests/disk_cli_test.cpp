// The real kpx program putting screens onto disk images in a fresh folder
// of real files: the images are read back by the test side's own reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/bmp_writer.h"
#include "testing/disk_reader.h"
#include "testing/kpx_runner.h"

namespace {

namespace fs = std::filesystem;
using kpx::testing::Bytes;

using kpx::testing::ShellQuote;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DiskCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kpx_disk_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    const Bytes picture = kpx::testing::MakeVariedBmp(140, 192);
    std::ofstream(work_ / "scene.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()),
               static_cast<std::streamsize>(picture.size()));
  }
  void TearDown() override { fs::remove_all(work_); }

  // Runs kpx in the folder with SOURCE_DATE_EPOCH set; the exit status.
  int Kpx(const std::vector<std::string>& args) {
    std::string command = "cd ";
    command += ShellQuote(work_.string());
    command += " && SOURCE_DATE_EPOCH=0 ";
    command += ShellQuote(KPX_BINARY);
    for (const std::string& arg : args) {
      command += ' ';
      command += ShellQuote(arg);
    }
    command += " >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  fs::path work_;
};

TEST_F(DiskCliTest, ScreensGoOntoImagesOfRealFilesAndAFullOneStaysAsItWas) {
  ASSERT_EQ(Kpx({"scene", "--disk=big.po", "--disk-size=32M"}), 0);
  ASSERT_EQ(Kpx({"scene", "H", "--disk=big.po", "--disk-dir=/HGR"}), 0);
  const kpx::testing::ReadImage big = kpx::testing::ReadProdosImage(ReadAll(work_ / "big.po"));
  ASSERT_EQ(big.fault, "");
  EXPECT_EQ(big.total, 65535u);
  EXPECT_EQ(big.free, 65513u - 33 - 1 - 17);  // the screen, the folder, the hi-res page
  ASSERT_TRUE(big.Find("/SCENE.2FC") && big.Find("/HGR/SCENE"));
  EXPECT_EQ(big.Find("/SCENE.2FC")->data, ReadAll(work_ / "SCENE.2FC"));
  EXPECT_EQ(big.Find("/HGR/SCENE")->data, ReadAll(work_ / "SCENE"));
  EXPECT_EQ(big.Find("/SCENE.2FC")->created, 70 << 9 | 1 << 5 | 1);  // 1970-01-01

  // Seven double hi-res screens fill a DOS 3.3 disk (66 of its 496 free
  // sectors each); the eighth is refused and the image stays as it was.
  for (char i = '1'; i <= '8'; ++i) {
    fs::copy_file(work_ / "scene.bmp", work_ / (std::string("p") + i + ".bmp"));
  }
  for (char i = '1'; i <= '7'; ++i) {
    ASSERT_EQ(Kpx({std::string("p") + i, "--disk=pics.dsk"}), 0);
  }
  const Bytes full = ReadAll(work_ / "pics.dsk");
  const kpx::testing::ReadImage dos = kpx::testing::ReadDosImage(full);
  ASSERT_EQ(dos.fault, "");
  EXPECT_EQ(dos.files.size(), 7u);
  EXPECT_EQ(dos.free, 496u - 7 * 66);
  EXPECT_EQ(Kpx({"p8", "--disk=pics.dsk"}), 1);
  EXPECT_EQ(ReadAll(work_ / "pics.dsk"), full);
  EXPECT_TRUE(fs::exists(work_ / "P8.2FC"));
}

}  // namespace
