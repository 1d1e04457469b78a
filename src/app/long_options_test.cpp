#include "app/long_options.h"

#include <gtest/gtest.h>

namespace kpx {
namespace {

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
  EXPECT_TRUE(ParseLongOption("--monitor=rgb", o));
  EXPECT_EQ(o.monitor, LongOptions::Monitor::kRgb);
  EXPECT_EQ(o.tint, LongOptions::Tint::kWhite);
  EXPECT_TRUE(ParseLongOption("--scale=3", o));
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(ParseLongOption("--kind=hgr", o));
  EXPECT_EQ(o.kind, "hgr");
  EXPECT_TRUE(ParseLongOption("--out=pic=1.png", o));
  EXPECT_EQ(o.out, "pic=1.png");
  EXPECT_TRUE(ParseLongOption("--png", o));
  EXPECT_TRUE(ParseLongOption("--quality", o));
  EXPECT_TRUE(ParseLongOption("--quiet", o));
  EXPECT_TRUE(o.png && o.quality && o.quiet);
}

TEST(LongOptionsTest, LeavesTheOptionsAloneForWhatItDoesNotKnow) {
  const char* const kRefused[] = {"--fit=wide", "--png=1",  "--monitor",  "--monitor=pal",
                                  "--scale=4",  "--scale=", "--scale=12", "--nothing",
                                  "-png",       "png",      "--",         "--quiet=yes",
                                  "--kind",     "--kind=",  "--out"};
  for (const char* argument : kRefused) {
    LongOptions o;
    EXPECT_FALSE(ParseLongOption(argument, o)) << argument;
    EXPECT_EQ(o.fit, LongOptions::Fit::kNone) << argument;
    EXPECT_EQ(o.monitor, LongOptions::Monitor::kNtsc) << argument;
    EXPECT_EQ(o.scale, 0) << argument;
    EXPECT_TRUE(o.kind.empty() && o.out.empty()) << argument;
    EXPECT_FALSE(o.png || o.quality || o.quiet) << argument;
  }
}

}  // namespace
}  // namespace kpx
