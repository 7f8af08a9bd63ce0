// The configuration file as the settings dialog writes it reads back to the same settings.
#include <gtest/gtest.h>

#include "app/config.h"
#include "app/config_write.h"

namespace umbrex {
namespace {

Settings Sample(int which) {
  Settings s;
  switch (which) {
    case 0: break;  // the defaults: nothing but the comment
    case 1:
      s.gifs = {"C:\\Users\\Zoë\\Pictures\\cat.gif", " spaced at both ends "};
      s.folders = {"D:\\GIFs \"quoted\""};
      s.changeEverySeconds = 15;
      s.shuffle = true;
      s.scale = Scale::Stretch;
      s.scaling = Scaling::Sharp;
      break;
    case 2:
      s.folders = {"/home/u/gifs"};
      s.changeEverySeconds = 86400;
      s.scaling = Scaling::Smooth;
      break;
  }
  return s;
}

TEST(FormatConfig, WhatItWritesReadsBackTheSame) {
  for (const char* newline : {"\n", "\r\n"})
    for (int which = 0; which < 3; ++which) {
      SCOPED_TRACE(testing::Message() << "sample " << which << (newline[0] == '\r' ? " CRLF" : " LF"));
      const Settings want = Sample(which);
      std::string text, error;
      ASSERT_TRUE(FormatConfig(want, newline, &text, &error)) << error;
      const ConfigFile got = ParseConfig(text, "");
      EXPECT_TRUE(got.problems.empty()) << got.problems.front().message;
      EXPECT_EQ(got.settings.gifs, want.gifs);
      EXPECT_EQ(got.settings.folders, want.folders);
      EXPECT_EQ(got.settings.changeEverySeconds, want.changeEverySeconds);
      EXPECT_EQ(got.settings.shuffle, want.shuffle);
      EXPECT_EQ(got.settings.scale, want.scale);
      EXPECT_EQ(got.settings.scaling, want.scaling);
    }
}

TEST(FormatConfig, APathWithALineBreakIsRefusedAndNamed) {
  for (const char* path : {"a\nb.gif", "a\rb.gif"}) {
    Settings s;
    s.gifs = {path};
    std::string text = "unchanged", error;
    EXPECT_FALSE(FormatConfig(s, "\n", &text, &error));
    EXPECT_EQ(text, "unchanged");
    EXPECT_NE(error.find("line break"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace umbrex
