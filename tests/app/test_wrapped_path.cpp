// Paths that XScreenSaver folded when it wrapped its settings file find the folder or
// file the user chose, and never another one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/wrapped_path.h"

namespace umbrex {
namespace {

namespace fs = std::filesystem;

// What a break leaves in place of the whitespace it fell on: padding to the backslash,
// then the next line's indent, as XScreenSaver 6 writes them.
constexpr const char* kFold = "\t      \t\t\t\t  ";

class UnfoldWrappedPathTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("umbrex-wrapped-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* folder : {"My GIFs", "My GIFs/old ones", "two  spaces", "A B", "A\tB", "Tab\there"})
      fs::create_directories(root_ / folder);
    std::ofstream(root_ / "My GIFs" / "a cat.gif") << "GIF89a";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string At(const std::string& rest) const { return root_.string() + "/" + rest; }
  fs::path root_;
};

TEST_F(UnfoldWrappedPathTest, AFoldedPathFindsWhatTheUserChose) {
  const std::string fold = kFold;
  struct Case {
    std::string given, want;
  } cases[] = {
      {At("My" + fold + "GIFs"), At("My GIFs")},
      {At("My" + fold + "GIFs/"), At("My GIFs/")},
      {At("My" + fold + "GIFs/old" + fold + "ones"), At("My GIFs/old ones")},
      {At("My" + fold + "GIFs/a" + fold + "cat.gif"), At("My GIFs/a cat.gif")},
      // A break on two spaces leaves no trace of how many there were: the one entry
      // with blanks there.
      {At("two" + fold + "spaces"), At("two  spaces")},
      // A name that really has a tab, not folded: as it is.
      {At("Tab\there"), At("Tab\there")},
  };
  for (const Case& c : cases) EXPECT_EQ(UnfoldWrappedPath(c.given), c.want) << c.given;
}

TEST_F(UnfoldWrappedPathTest, AnythingElseIsGivenBackAsItIs) {
  const std::string fold = kFold;
  for (const std::string& given : {
           At("A\tB"),                       // exists as given, though "A B" does too
           At("missing" + fold + "folder"),  // nothing there to stand for
           At("My GIFs/none.gif"),           // missing, but nothing folded
           At("Tab" + fold + "nothere"),     // the folder fits, nothing in it does
           At("My" + fold + "GIFs/none" + fold + "such.gif"),
           std::string("https://example.org/a") + fold + "b.gif",
       })
    EXPECT_EQ(UnfoldWrappedPath(given), given);
  // "A  B" is neither: one space finds "A B", which wins over "A\tB" as the likely one.
  EXPECT_EQ(UnfoldWrappedPath(At("A" + fold + "B")), At("A B"));
  fs::remove(root_ / "A B");
  fs::create_directories(root_ / "A  B");
  // Now "A  B" and "A\tB" both fit: neither is taken.
  EXPECT_EQ(UnfoldWrappedPath(At("A" + fold + "B")), At("A" + fold + "B"));
}

TEST_F(UnfoldWrappedPathTest, RelativePathsAreFoundFromTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  EXPECT_EQ(UnfoldWrappedPath(std::string("My") + kFold + "GIFs"), "My GIFs");
  fs::current_path(before);
}

}  // namespace
}  // namespace umbrex
