/*
 * Drives the library through its C calls as a client would: put files or pixels into a session,
 * run or view, then fetch the results. Many tests run two sessions side by side or one session
 * several times, since the results of a run must depend on its input and not on what an earlier
 * run left. Session wraps the calls and copies what they hand out, so the values outlast the next
 * call.
 */
#include <gtest/gtest.h>
#include <kpx.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "convert/conversion.h"
#include "core/colour.h"
#include "core/memory_file_system.h"
#include "input/pixel_file.h"
#include "testing/bmp_writer.h"

namespace {

using kpx::Rgb;
using kpx::testing::Bytes;

// Owns one session for the length of a test. The helpers return copies, because the library's own
// buffers change with later calls.
struct Session {
  Session() { EXPECT_EQ(kpx_session_new(&session), KPX_OK); }
  ~Session() { kpx_session_free(session); }
  kpx_session* session = nullptr;

  // Expects the call itself to succeed and returns the program's exit status, so a test can expect
  // 1 from a run that was carried out. The -1 remains if nothing was run.
  int Run(std::vector<const char*> args) {
    int status = -1;
    EXPECT_EQ(kpx_run(session, static_cast<int>(args.size()), args.data(), &status), KPX_OK);
    return status;
  }
  Bytes File(const char* name) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // A missing file and an empty one both come back as no bytes.
    if (kpx_get_file(session, name, &bytes, &size) != KPX_OK) return {};
    return Bytes(bytes, bytes + size);
  }
  std::vector<std::string> Written() {
    size_t count = 0;
    kpx_written_count(session, &count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
      const char* name = nullptr;
      kpx_written_name(session, i, &name);
      names.emplace_back(name);
    }
    return names;
  }
  std::string Text(int (*get)(kpx_session*, const char**, size_t*)) {
    const char* text = nullptr;
    size_t length = 0;
    get(session, &text, &length);
    return std::string(text, length);
  }
};

// Each channel changes differently with x and y, so swapped rows, columns or colours would show.
// The casts wrap at 256: at y = 19 green is 200 - 209 = -9, stored as 247.
Rgb Varied(int x, int y) {
  return Rgb{static_cast<uint8_t>(x * 23 + y * 5), static_cast<uint8_t>(200 - y * 11),
             static_cast<uint8_t>((x * y * 7) & 255)};
}

std::vector<uint8_t> Rgba(int width, int height, Rgb (*colour)(int, int), uint8_t alpha = 255) {
  std::vector<uint8_t> rgba;
  // The top row comes first, as kpx_set_pixels takes it; MakeBmp24 gets the same x and y and
  // stores its rows bottom first.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      rgba.insert(rgba.end(), {c.red, c.green, c.blue, alpha});
    }
  }
  return rgba;
}

// A picture handed over as pixels converts as the BMP of the same pixels
// does, for every output kind and for pictures that need --fit.
TEST(KpxApi, PixelsConvertAsTheBmpOfTheSamePixels) {
  struct Case {
    int width, height;
    std::vector<const char*> options;
    const char* file;
  };
  const Case cases[] = {
      {280, 192, {}, "PIC.2FC"},
      {280, 192, {"D1"}, "PIC.2FC"},
      {280, 192, {"H", "D2"}, "PIC"},
      {280, 192, {"mono"}, "PIC"},
      {80, 48, {"DL"}, "PIC.DLO"},
      {280, 192, {"--quality"}, "PIC.2FC"},
      {301, 211, {"--fit=crop", "L"}, "PIC.SLO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + (c.options.empty() ? "" : c.options[0]));
    Session bmp;
    const Bytes picture =
        kpx::testing::MakeBmp24(kpx::testing::LayoutOf(c.width, c.height), Varied);
    ASSERT_EQ(kpx_set_file(bmp.session, "pic.bmp", picture.data(), picture.size()), KPX_OK);
    std::vector<const char*> args = {"kpx", "pic"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(bmp.Run(args), 0) << bmp.Text(kpx_stderr);

    Session pixels;
    const std::vector<uint8_t> rgba = Rgba(c.width, c.height, Varied);
    ASSERT_EQ(kpx_set_pixels(pixels.session, "pic.png", rgba.data(), c.width, c.height), KPX_OK);
    // The BMP is found by its bare name, while the pixel file is named in full.
    args[1] = "pic.png";
    ASSERT_EQ(pixels.Run(args), 0) << pixels.Text(kpx_stderr);

    // This also guards the next comparison, in which two missing files would be equal.
    EXPECT_EQ(pixels.Written(), std::vector<std::string>{c.file});
    EXPECT_EQ(pixels.File(c.file), bmp.File(c.file));
    EXPECT_EQ(pixels.Text(kpx_stdout), bmp.Text(kpx_stdout));
  }
}

// Transparency is laid over the background colour (B15, white):
// 200, 100, 50 at alpha 128 gives (c * 128 + 255 * 127 + 127) / 255 each.
TEST(KpxApi, TransparencyIsLaidOverTheBackground) {
  std::vector<uint8_t> rgba = Rgba(
      140, 192,
      [](int, int) {
        return Rgb{200, 100, 50};
      },
      128);
  // Only the alpha of the first 140 pixels is cleared. Their colour stays 200, 100, 50 and must
  // have no effect.
  for (size_t i = 0; i < 140 * 4; i += 4) rgba[i + 3] = 0;  // the top row shows the background
  Session pixels;
  ASSERT_EQ(kpx_set_pixels(pixels.session, "see.png", rgba.data(), 140, 192), KPX_OK);
  ASSERT_EQ(pixels.Run({"kpx", "see.png", "B15"}), 0);

  Session bmp;
  // The same picture blended beforehand. For red, 25,600 + 32,385 + 127 = 58,112, and divided by
  // 255 that is 227; green and blue give 177 and 152 in the same way. A clear pixel gives 255 in
  // each channel.
  const Bytes picture = kpx::testing::MakeBmp24(kpx::testing::LayoutOf(140, 192), [](int, int y) {
    return y == 0 ? Rgb{255, 255, 255} : Rgb{227, 177, 152};
  });
  kpx_set_file(bmp.session, "see.bmp", picture.data(), picture.size());
  ASSERT_EQ(bmp.Run({"kpx", "see", "B15"}), 0);
  EXPECT_EQ(pixels.File("SEE.2FC"), bmp.File("SEE.2FC"));
}

// Pixel files are the library's: the command line takes one for no picture.
TEST(KpxApi, TheCommandLineReadsNoPixelFiles) {
  // The bytes are a valid pixel file and the Conversion is made directly, without the setting that
  // kpx_run turns on, so that setting alone decides the refusal.
  kpx::MemoryFileSystem files;
  files.SetFile("a.png", kpx::PixelFileOf(Rgba(140, 192, Varied), 140, 192));
  kpx::CapturedOutput out;
  kpx::CapturedOutput err;
  kpx::Conversion run(files, out, err);
  EXPECT_EQ(kpx::RunKpx({"kpx", "a.png"}, run), 1);
  EXPECT_EQ(err.Text(), "a.png: not a picture kpx can read (PNG, JPEG, GIF or BMP)\n");
}

TEST(KpxApi, RefusesPixelsOfNoConvertibleSize) {
  Session s;
  const uint8_t pixel[4] = {1, 2, 3, 4};
  // `pixel` holds just one pixel, so these sizes have to be refused before any pixel is read:
  // 16385 x 1 alone would need 65,540 bytes.
  EXPECT_EQ(kpx_set_pixels(s.session, "a.png", pixel, 0, 1), KPX_RANGE);
  EXPECT_EQ(kpx_set_pixels(s.session, "a.png", pixel, 16385, 1), KPX_RANGE);
  EXPECT_EQ(kpx_set_pixels(s.session, "a.png", pixel, 65536, 65536), KPX_RANGE);

  // A pixel file cut short is refused with its reason.
  ASSERT_EQ(kpx_set_pixels(s.session, "a.png", pixel, 1, 1), KPX_OK);
  Bytes file = s.File("a.png");
  // Three of the four pixel bytes are left. kpx_set_file stores them unchecked, and the fault
  // shows when the run reads the file.
  file.pop_back();
  kpx_set_file(s.session, "a.png", file.data(), file.size());
  EXPECT_EQ(s.Run({"kpx", "a.png"}), 1);
  EXPECT_EQ(s.Text(kpx_stderr),
            "a.png: the pixel file is cut short or corrupt (it ends before its pixels do)\n");
  EXPECT_TRUE(s.Written().empty());
}

// The picture of a screen file as --view shows it: a white picture is a
// white screen, all 560 x 384 dots white on the rgb monitor, twice the size
// with --scale=2.
TEST(KpxApi, ViewRendersAScreenFileIntoPixels) {
  Session s;
  const Bytes white = kpx::testing::MakeFlatBmp24(140, 192, Rgb{255, 255, 255});
  kpx_set_file(s.session, "w.bmp", white.data(), white.size());
  ASSERT_EQ(s.Run({"kpx", "w"}), 0);

  const char* args[] = {"kpx", "--view", "W.2FC", "--monitor=rgb", "--scale=2"};
  const uint8_t* rgba = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(kpx_view(s.session, 5, args, &rgba, &width, &height), KPX_OK);
  ASSERT_EQ(width, 1120u);
  ASSERT_EQ(height, 768u);
  // Copied at once, because the second view below clears the session's picture.
  const std::vector<uint8_t> pixels(rgba, rgba + size_t{width} * height * 4);
  // The alpha bytes are compared too and must be 255 like the colours.
  EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 255));
  // The run above wrote W.2FC; the view has emptied that list.
  EXPECT_TRUE(s.Written().empty());

  // The file exists in the session but is a picture to convert, not a screen file, so the view
  // reports it on the error text.
  const char* other[] = {"kpx", "--view", "w.bmp"};
  EXPECT_EQ(kpx_view(s.session, 3, other, &rgba, &width, &height), KPX_NOPICTURE);
  EXPECT_NE(s.Text(kpx_stderr).find("kpx: w.bmp is no screen file kpx writes"), std::string::npos);
}

// The run's files are those it put in place, work files it removed not;
// the files put in stay out.
TEST(KpxApi, WrittenFilesAreThoseTheRunPutInPlace) {
  Session s;
  const Bytes picture = kpx::testing::MakeFlatBmp24(140, 192, Rgb{0, 0, 255});
  kpx_set_file(s.session, "b.bmp", picture.data(), picture.size());
  const uint8_t stale[3] = {1, 2, 3};
  // A file of the output's name is already there. It must be replaced, hence the check of its size
  // below, and be listed although the name is not new.
  kpx_set_file(s.session, "B.2FC", stale, sizeof stale);
  ASSERT_EQ(s.Run({"kpx", "b", "V"}), 0);
  EXPECT_EQ(s.Written(), (std::vector<std::string>{"B.2FC", "b.pmp"}));
  EXPECT_EQ(s.File("B.2FC").size(), 16384u);
  EXPECT_EQ(s.Text(kpx_stdout).find("Error"), std::string::npos);
  // The same run again writes the same files; rescaling's work file goes.
  ASSERT_EQ(s.Run({"kpx", "b", "V"}), 0);
  // The list is made anew for each run: the files of the first run are named once, not added up.
  EXPECT_EQ(s.Written(), (std::vector<std::string>{"B.2FC", "b.pmp"}));
  // 320 x 200 has to be rescaled, which needs a work file. It is listed only when "debug" keeps
  // it, as c.smp.
  const Bytes large = kpx::testing::MakeFlatBmp24(320, 200, Rgb{0, 0, 255});
  kpx_set_file(s.session, "c.bmp", large.data(), large.size());
  ASSERT_EQ(s.Run({"kpx", "c"}), 0);
  EXPECT_EQ(s.Written(), std::vector<std::string>{"C.2FC"});
  ASSERT_EQ(s.Run({"kpx", "c", "debug"}), 0);
  EXPECT_EQ(s.Written(), (std::vector<std::string>{"C.2FC", "c.smp"}));
  EXPECT_EQ(kpx_remove_file(s.session, "b.bmp"), KPX_OK);
  // The picture was taken out of the session, so the program fails with 1 while the call itself
  // still succeeds.
  EXPECT_EQ(s.Run({"kpx", "b"}), 1);
  EXPECT_NE(s.Text(kpx_stdout).find("Error Opening b.bmp for reading!\n"), std::string::npos);
}

TEST(KpxApi, MisuseGivesAStatus) {
  Session s;
  int status = 0;
  const char* args[] = {"kpx", nullptr};
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  const char* name = nullptr;
  EXPECT_EQ(kpx_session_new(nullptr), KPX_MISUSE);
  EXPECT_EQ(kpx_run(nullptr, 1, args, &status), KPX_MISUSE);
  // The second argument is null, so the call is refused before anything runs.
  EXPECT_EQ(kpx_run(s.session, 2, args, &status), KPX_MISUSE);
  // Null bytes of size 0 would be accepted, so the empty name is what is refused here.
  EXPECT_EQ(kpx_set_file(s.session, "", bytes, 0), KPX_MISUSE);
  EXPECT_EQ(kpx_get_file(s.session, "none", &bytes, &size), KPX_NOTFOUND);
  EXPECT_EQ(kpx_remove_file(s.session, "none"), KPX_NOTFOUND);
  // Nothing has been run yet, so even index 0 is past the end of the list.
  EXPECT_EQ(kpx_written_name(s.session, 0, &name), KPX_NOTFOUND);
  EXPECT_STREQ(kpx_status_text(KPX_NOTFOUND), "no such file or index");
  // No arguments: the usage, status 1, as the command line.
  EXPECT_EQ(s.Run({"kpx"}), 1);
  EXPECT_NE(s.Text(kpx_stdout), "");
  EXPECT_EQ(s.Run({"kpx", "--version"}), 0);
  EXPECT_EQ(s.Text(kpx_stdout), std::string(kpx_version()) + "\n");
}

}  // namespace
