/*
 * Checks the option reader from both sides: which arguments it accepts and what they store, and
 * which it refuses and with what text. Tests use ParseLongOption where only the outcome and the
 * fields matter, and ReadLongOption where the exact line does. Refused arguments each start from a
 * fresh LongOptions, so that a change to any checked field shows against its default.
 */
#include "app/long_options.h"

#include <gtest/gtest.h>

#include <utility>

namespace kpx {
namespace {

// One LongOptions is carried through all the steps, so each argument must also replace what an
// earlier one of the same name stored.
TEST(LongOptionsTest, ReadsEachOptionAndItsValues) {
  LongOptions o;
  EXPECT_TRUE(ParseLongOption("--fit", o));
  EXPECT_EQ(o.fit, LongOptions::Fit::kContain);
  EXPECT_TRUE(ParseLongOption("--fit=crop", o));
  EXPECT_EQ(o.fit, LongOptions::Fit::kCrop);
  EXPECT_TRUE(ParseLongOption("--fit=stretch", o));
  EXPECT_EQ(o.fit, LongOptions::Fit::kStretch);
  EXPECT_TRUE(ParseLongOption("--monitor=mono=amber", o));
  EXPECT_EQ(o.monitor, LongOptions::Monitor::kMono);
  EXPECT_EQ(o.tint, LongOptions::Tint::kAmber);
  // Follows mono=amber on purpose: the tint has to return to white and not stay amber.
  EXPECT_TRUE(ParseLongOption("--monitor=rgb", o));
  EXPECT_EQ(o.monitor, LongOptions::Monitor::kRgb);
  EXPECT_EQ(o.tint, LongOptions::Tint::kWhite);
  EXPECT_TRUE(ParseLongOption("--scale=3", o));
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(ParseLongOption("--kind=hgr", o));
  EXPECT_EQ(o.kind, "hgr");
  // The value itself holds an "=", which must stay in it, as only the first one separates name and
  // value.
  EXPECT_TRUE(ParseLongOption("--out=pic=1.png", o));
  EXPECT_EQ(o.out, "pic=1.png");
  EXPECT_TRUE(ParseLongOption("--png", o));
  EXPECT_TRUE(ParseLongOption("--quality", o));
  EXPECT_TRUE(ParseLongOption("--quiet", o));
  EXPECT_TRUE(o.png && o.quality && o.quiet);
}

TEST(LongOptionsTest, LeavesTheOptionsAloneForWhatItDoesNotKnow) {
  // Covers each way to be refused: a wrong word, a value where none belongs, a missing or empty
  // value, an unknown name, and text that does not start with "--" and a word. "--scale=12" starts
  // with a valid digit and fails by its length.
  const char* const kRefused[] = {"--fit=wide", "--png=1",  "--monitor",  "--monitor=pal",
                                  "--scale=4",  "--scale=", "--scale=12", "--nothing",
                                  "-png",       "png",      "--",         "--quiet=yes",
                                  "--kind",     "--kind=",  "--out"};
  for (const char* argument : kRefused) {
    LongOptions o;
    EXPECT_FALSE(ParseLongOption(argument, o)) << argument;
    // These are the defaults of LongOptions, so a change of a default has to be made here too.
    EXPECT_EQ(o.fit, LongOptions::Fit::kNone) << argument;
    EXPECT_EQ(o.monitor, LongOptions::Monitor::kNtsc) << argument;
    EXPECT_EQ(o.scale, 0) << argument;
    EXPECT_TRUE(o.kind.empty() && o.out.empty()) << argument;
    EXPECT_FALSE(o.png || o.quality || o.quiet) << argument;
  }
}

TEST(LongOptionsTest, NamesAndWordValuesMatchInAnyCase) {
  LongOptions o;
  EXPECT_TRUE(ParseLongOption("--FIT=Crop", o));
  EXPECT_EQ(o.fit, LongOptions::Fit::kCrop);
  EXPECT_TRUE(ParseLongOption("--Monitor=RGB", o));
  EXPECT_EQ(o.monitor, LongOptions::Monitor::kRgb);
  EXPECT_TRUE(ParseLongOption("--OUT=Pic.png", o));
  EXPECT_EQ(o.out, "Pic.png");  // a name keeps its case
}

TEST(LongOptionsTest, EachMistakeIsNamedWithWhatWouldBeRight) {
  struct Case {
    const char* argument;
    const char* line;
  };
  // "--qui" is suggested only by the rule for prefixes, since it is two edits from "quiet".
  // "--HGR" shows that the hint keeps the case as typed, and "--zebra" that nothing near gives the
  // general line. "--quiet=" has no value to quote, so its line ends early.
  const Case kCases[] = {
      {"--fitt", "kpx: unknown option --fitt (did you mean --fit?)\n"},
      {"--qualty", "kpx: unknown option --qualty (did you mean --quality?)\n"},
      {"--moniter=rgb", "kpx: unknown option --moniter (did you mean --monitor?)\n"},
      {"--qui", "kpx: unknown option --qui (did you mean --quiet?)\n"},
      {"--mono", "kpx: unknown option --mono (did you mean mono, with no dashes?)\n"},
      {"--HGR", "kpx: unknown option --HGR (did you mean HGR, with no dashes?)\n"},
      {"--hgrsclip", "kpx: unknown option --hgrsclip (did you mean hgrsclip, with no dashes?)\n"},
      {"--D1", "kpx: unknown option --D1 (did you mean D1, with no dashes?)\n"},
      {"--R-50", "kpx: unknown option --R-50 (did you mean R-50, with no dashes?)\n"},
      {"--debug", "kpx: unknown option --debug (did you mean debug, with no dashes?)\n"},
      {"--zebra", "kpx: unknown option --zebra (kpx --help lists the options)\n"},
      {"--fit=wrong", "kpx: --fit takes crop or stretch, not wrong\n"},
      {"--scale=9", "kpx: --scale takes 1, 2 or 3, not 9\n"},
      {"--scale=", "kpx: --scale takes 1, 2 or 3, not an empty value\n"},
      {"--monitor", "kpx: --monitor needs a value: ntsc, rgb, mono, mono=green or mono=amber\n"},
      {"--out", "kpx: --out needs a value: a file name\n"},
      {"--png=yes", "kpx: --png takes no value, not yes\n"},
      {"--quiet=", "kpx: --quiet takes no value\n"},
  };
  for (const Case& c : kCases) {
    LongOptions o;
    EXPECT_EQ(ReadLongOption(c.argument, o), c.line);
  }
}

TEST(LongOptionsTest, QualityTakesBestAndTheLookaheadOneToTwelve) {
  LongOptions o;
  EXPECT_TRUE(ParseLongOption("--quality", o));
  EXPECT_TRUE(o.quality && !o.qualityBest);
  // The lookahead has a default of its own, 8, which --quality must not change.
  EXPECT_EQ(o.lookahead, 8);
  EXPECT_TRUE(ParseLongOption("--quality=best", o));
  EXPECT_TRUE(o.quality && o.qualityBest);
  // Both ends of the accepted range.
  for (const auto& [argument, n] : {std::pair{"--lookahead=1", 1}, {"--lookahead=12", 12}}) {
    EXPECT_TRUE(ParseLongOption(argument, o)) << argument;
    EXPECT_EQ(o.lookahead, n) << argument;
  }
  // The refused lookaheads fail for different reasons: "0" and "08" by the leading zero, "13" by
  // the range, "-1" and "4x" by a character that is no digit, and "100" by its length.
  for (const char* argument :
       {"--quality=good", "--quality=", "--lookahead", "--lookahead=0", "--lookahead=13",
        "--lookahead=08", "--lookahead=-1", "--lookahead=4x", "--lookahead=100"}) {
    LongOptions fresh;
    EXPECT_FALSE(ParseLongOption(argument, fresh)) << argument;
    EXPECT_FALSE(fresh.quality) << argument;
    EXPECT_EQ(fresh.lookahead, 8) << argument;
  }
}

}  // namespace
}  // namespace kpx
