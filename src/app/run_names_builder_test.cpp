/*
 * Checks the names built for a run as plain strings; no file is opened or has to exist. A table of
 * arguments covers how the base name, input, screen file and prefix are cut and cased. The other
 * tests cover the full set of names for one argument, the extensions chosen by the output
 * settings, and a very long name.
 */
#include "app/run_names_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kpx {
namespace {

// One argument with the "base" setting and the four names expected from it; the screen file stands
// for the output base, since it is that base plus an extension.
struct NameCase {
  std::string argument;
  bool strip;
  std::string baseName;
  std::string input;
  std::string screenFile;
  std::string prefix;
};

// Two rows are worth tracing. "..\pic" has no "/", so its last dot, at index 1, cuts it to ".";
// adding ".bmp" gives "..bmp", and the prefix turns the dot into "_". "scene.280.bmp" loses ".bmp"
// and then "280", which leaves "SCENE." and so two dots in "SCENE..2FC".
TEST(RunNamesTest, BaseNameOutputBaseAndPrefix) {
  const std::vector<NameCase> cases = {
      {"picture.bmp", false, "picture", "picture.bmp", "PICTURE.2FC", "PICTURE"},
      {"picture", false, "picture", "picture.bmp", "PICTURE.2FC", "PICTURE"},
      {"Scene.BMP", false, "Scene", "Scene.bmp", "SCENE.2FC", "SCENE"},
      {"pic.old.bmp", false, "pic.old", "pic.old.bmp", "PIC.OLD.2FC", "PIC_OLD"},
      // Only the last path component is cut and upper-cased.
      {"pics/scene", false, "pics/scene", "pics/scene.bmp", "pics/SCENE.2FC", "SCENE"},
      {"../pic", false, "../pic", "../pic.bmp", "../PIC.2FC", "PIC"},
      {"dir.v2/pic", false, "dir.v2/pic", "dir.v2/pic.bmp", "dir.v2/PIC.2FC", "PIC"},
      {"dir.v2/pic.x.bmp", false, "dir.v2/pic.x", "dir.v2/pic.x.bmp", "dir.v2/PIC.X.2FC", "PIC_X"},
      // "\" is an ordinary character.
      {"..\\pic", false, ".", "..bmp", "..2FC", "_"},
      // The size number goes only with "base", and only from a component
      // longer than three characters; the prefix keeps it.
      {"scene640", true, "scene640", "scene640.bmp", "SCENE.2FC", "SCENE640"},
      {"scene640", false, "scene640", "scene640.bmp", "SCENE640.2FC", "SCENE640"},
      {"scene6400", true, "scene6400", "scene6400.bmp", "SCENE6.2FC", "SCENE6400"},
      {"pic140140", true, "pic140140", "pic140140.bmp", "PIC140.2FC", "PIC140140"},
      {"scene123", true, "scene123", "scene123.bmp", "SCENE123.2FC", "SCENE123"},
      {"384", true, "384", "384.bmp", "384.2FC", "_384"},
      {"a384", true, "a384", "a384.bmp", "A.2FC", "A384"},
      {"sub/384", true, "sub/384", "sub/384.bmp", "sub/384.2FC", "_384"},
      {"pics280/scene", true, "pics280/scene", "pics280/scene.bmp", "pics280/SCENE.2FC", "SCENE"},
      {"scene.280.bmp", true, "scene.280", "scene.280.bmp", "SCENE..2FC", "SCENE_280"},
      {"640pic", false, "640pic", "640pic.bmp", "640PIC.2FC", "_640PIC"},
      {"my-pic 2", false, "my-pic 2", "my-pic 2.bmp", "MY-PIC 2.2FC", "MY_PIC_2"},
      {"a_b", false, "a_b", "a_b.bmp", "A_B.2FC", "A_B"},
  };
  for (const NameCase& c : cases) {
    RunSettings settings;
    settings.stripSizeSuffix = c.strip;
    // Only the strip setting differs from the defaults, so no output folder is meant to play a
    // part and the names stay beside the argument.
    const RunNames names = BuildRunNames(c.argument, settings);
    EXPECT_EQ(names.baseName, c.baseName) << c.argument;
    EXPECT_EQ(names.input, c.input) << c.argument;
    EXPECT_EQ(names.screenFile, c.screenFile) << c.argument;
    EXPECT_EQ(names.identifierPrefix, c.prefix) << c.argument;
  }
}

// With the size number stripped, the two families of names part: work files keep "scene640" as
// typed, while result files use "SCENE". The folder "pics" stays in lower case in both, and the
// identifier prefix has no folder but keeps the 640.
TEST(RunNamesTest, EveryNameOfTheRun) {
  const RunNames names = BuildRunNames("pics/scene640.bmp", [] {
    RunSettings s;
    s.stripSizeSuffix = true;
    return s;
  }());
  EXPECT_EQ(names.outputBase, "pics/SCENE");
  EXPECT_EQ(names.input, "pics/scene640.bmp");
  EXPECT_EQ(names.smoothed, "pics/scene640.dib");
  EXPECT_EQ(names.preview, "pics/scene640.pmp");
  EXPECT_EQ(names.rescaled, "pics/scene640.smp");
  EXPECT_EQ(names.expanded, "pics/scene640.rmp");
  EXPECT_EQ(names.screenPreview, "pics/scene640.vmp");
  EXPECT_EQ(names.overlayText, "pics/scene640.txt");
  EXPECT_EQ(names.screenFile, "pics/SCENE.2FC");
  EXPECT_EQ(names.auxFile, "pics/SCENE.AUX");
  EXPECT_EQ(names.binFile, "pics/SCENE.BIN");
  EXPECT_EQ(names.hiresFile, "pics/SCENE");
  EXPECT_EQ(names.spriteFile, "pics/SCENE.DHR");
  EXPECT_EQ(names.spriteMaskFile, "pics/SCENE.DHM");
  EXPECT_EQ(names.identifierPrefix, "SCENE640");
}

TEST(RunNamesTest, OutputKindChoosesExtensions) {
  // The three settings that choose an extension, and the two names they affect.
  struct Case {
    bool mono, plain, hires;
    std::string screenFile, spriteFile;
  };
  // Monochrome changes the screen file to ".2FM" unless plain names are asked for, and plain names
  // alone change nothing. Hires leaves the screen file as it is and changes the sprite file to
  // ".RAG".
  const std::vector<Case> cases = {
      {false, false, false, "PIC.2FC", "PIC.DHR"}, {true, false, false, "PIC.2FM", "PIC.DHR"},
      {true, true, false, "PIC.2FC", "PIC.DHR"},   {false, true, false, "PIC.2FC", "PIC.DHR"},
      {false, false, true, "PIC.2FC", "PIC.RAG"},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.outputMono = c.mono;
    settings.plainNames = c.plain;
    settings.outputHires = c.hires;
    const RunNames names = BuildRunNames("pic", settings);
    // The three flags are printed as digits, so a failure showing 110 is the row with mono and
    // plain set.
    EXPECT_EQ(names.screenFile, c.screenFile) << c.mono << c.plain << c.hires;
    EXPECT_EQ(names.spriteFile, c.spriteFile) << c.mono << c.plain << c.hires;
    // The hires file is the bare output base in every row, without an extension.
    EXPECT_EQ(names.hiresFile, "PIC");
  }
}

// A component of 300 characters must come through without being cut short, in the input name as
// typed and in the screen file upper-cased after an unchanged "dir/".
TEST(RunNamesTest, LongNamesAreKeptWhole) {
  const std::string stem = "dir/" + std::string(300, 'p');
  const RunNames names = BuildRunNames(stem + ".bmp", RunSettings{});
  EXPECT_EQ(names.input, stem + ".bmp");
  EXPECT_EQ(names.screenFile, "dir/" + std::string(300, 'P') + ".2FC");
}

}  // namespace
}  // namespace kpx
