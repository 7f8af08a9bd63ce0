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

// A hand-edited file keeps what the dialog does not edit: comments, blank lines, lines
// of unknown keys and other text, in their places; the settings' own lines, a bad one
// included, give way to the dialog's settings where the first of them was.
TEST(UpdateConfig, KeepsWhatTheDialogDoesNotEdit) {
  const std::string original =
      "\xEF\xBB\xBF# my saver\r\n"
      "\r\n"
      "gif = /a.gif\r\n"
      "# the second one is for evenings\r\n"
      "GIF=/b.gif\r\n"
      "colour = red\r\n"
      "change-every = soon\r\n"
      "  Stretch\r\n"
      "just a note";
  Settings s;
  s.gifs = {"/a.gif", "/b.gif"};
  s.changeEverySeconds = 30;
  s.scaling = Scaling::Sharp;
  std::string text, error;
  ASSERT_TRUE(UpdateConfig(original, s, "\r\n", &text, &error)) << error;
  EXPECT_EQ(text,
            "\xEF\xBB\xBF# my saver\r\n"
            "\r\n"
            "gif = \"/a.gif\"\r\n"
            "gif = \"/b.gif\"\r\n"
            "change-every = 30\r\n"
            "scaling = sharp\r\n"
            "# the second one is for evenings\r\n"
            "colour = red\r\n"
            "just a note");
  const ConfigFile back = ParseConfig(text, "");
  EXPECT_EQ(back.settings.gifs, s.gifs);
  EXPECT_EQ(back.settings.changeEverySeconds, 30);
  EXPECT_EQ(back.settings.scale, Scale::Fit);
  EXPECT_EQ(back.settings.scaling, Scaling::Sharp);
  ASSERT_EQ(back.problems.size(), 2u) << "the unknown key and the note stay, and are still named";

  // A file without settings' lines gets them at its end; an empty one is written afresh.
  ASSERT_TRUE(UpdateConfig("# mine\nnote", s, "\n", &text, &error));
  EXPECT_EQ(text, "# mine\nnote\ngif = \"/a.gif\"\ngif = \"/b.gif\"\nchange-every = 30\nscaling = sharp\n");
  std::string fresh;
  ASSERT_TRUE(FormatConfig(s, "\n", &fresh, &error));
  ASSERT_TRUE(UpdateConfig("", s, "\n", &text, &error));
  EXPECT_EQ(text, fresh);
}

}  // namespace
}  // namespace umbrex
