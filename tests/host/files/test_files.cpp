// Whole-file reads under names in any script, and the conversions the Windows side makes
// between the program's UTF-8 and the system's UTF-16.
#include <gtest/gtest.h>

#include "host/files/files.h"
#include "host/files/utf16.h"
#include "support/temp_dir.h"

namespace {

using host::files::ReadError;
using host::files::ReadWholeFile;
using host::files::Utf16FromUtf8;
using host::files::Utf8FromUtf16;

std::string Utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

TEST(Files, ReadsNamesInAnyScript) {
  test_support::TempDir dir;
  // A folder and a file named in Greek, Cyrillic, CJK and beyond the BMP (an emoji).
  const std::string folder = "\xCE\xB5\xCE\xB9\xCE\xBA\xCF\x8C\xCE\xBD\xCE\xB5\xCF\x82 \xD0\xB3\xD0\xB8\xD1\x84";
  const std::string name = "\xE5\x8B\x95\xE7\x94\xBB \xF0\x9F\x8E\x9E.gif";
  std::filesystem::create_directory(dir / folder);
  const std::vector<uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
  dir.write(folder + "/" + name, bytes);
  const auto r = ReadWholeFile(Utf8(dir.path) + "/" + folder + "/" + name, 1 << 20);
  EXPECT_EQ(r.error, ReadError::None);
  EXPECT_EQ(r.bytes, bytes);
}

TEST(Files, SaysWhyAFileIsNotRead) {
  test_support::TempDir dir;
  dir.write("empty", {});
  dir.write("big", std::vector<uint8_t>(101, 7));
  const std::string at = Utf8(dir.path) + "/";
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  const std::pair<std::string, ReadError> cases[] = {
      {at + "missing", ReadError::NotFound}, {"", ReadError::NotFound},       {at, ReadError::NotRegular},
      {device, ReadError::NotRegular},       {at + "empty", ReadError::Empty}, {at + "big", ReadError::TooLarge},
  };
  for (const auto& [path, want] : cases) {
    const auto r = ReadWholeFile(path, 100);
    EXPECT_EQ(r.error, want) << "have " << host::files::Describe(r.error) << " for \"" << path << "\"";
    EXPECT_TRUE(r.bytes.empty()) << path;
  }
}

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // A é € 😀 z
  const std::u16string wide = Utf16FromUtf8(text);
  EXPECT_EQ(wide, (std::u16string{u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(Utf8FromUtf16(wide), text);
}

// Bytes that are not UTF-8 never pass as another character: each becomes U+FFFD, and a
// valid character after them is kept.
TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"\x80x", u"\xFFFDx"},                      // a stray continuation byte
      {"\xC0\xAFx", u"\xFFFD\xFFFDx"},            // an overlong '/'
      {"\xED\xA0\x80x", u"\xFFFD\xFFFD\xFFFDx"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
      {"\xE2\x82", u"\xFFFD\xFFFD"},              // cut short at the end
      {"\xE2(x", u"\xFFFD(x"},                    // cut short by another character
      {"\xFFx", u"\xFFFDx"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(Utf16FromUtf8(bytes), want) << testing::PrintToString(bytes);
  EXPECT_EQ(Utf8FromUtf16(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b") << "a lone high surrogate";
  EXPECT_EQ(Utf8FromUtf16(u"\xDC00"), "\xEF\xBF\xBD") << "a lone low surrogate";
}

}  // namespace
