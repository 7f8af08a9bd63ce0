// The window ids screen-saver daemons hand over in XSCREENSAVER_WINDOW.
#include <gtest/gtest.h>

#include "host/display/display.h"

namespace {

TEST(ParseWindowId, ReadsDecimalAndHexAndRefusesAnythingElse) {
  struct Case { const char* text; bool ok; uint32_t id; } cases[] = {
      {"4194305", true, 4194305},       // as one daemon writes it
      {"0x400001", true, 0x400001},     // as another does
      {"0X1a2B", true, 0x1A2B},
      {"007", true, 7},                 // decimal, not octal
      {"4294967295", true, 0xFFFFFFFF},
      {"0xFFFFFFFF", true, 0xFFFFFFFF},
      {"4294967296", false, 0},         // more than 32 bits
      {"0x100000000", false, 0},
      {"0", false, 0},                  // names no window
      {"0x0", false, 0},
      {"", false, 0},
      {"0x", false, 0},
      {"-5", false, 0},
      {" 12", false, 0},
      {"12 ", false, 0},
      {"12abc", false, 0},
      {"0x12g", false, 0},
      {"abc", false, 0},                // hex without its prefix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t id = 0xDEADBEEF;
    EXPECT_EQ(host::display::ParseWindowId(c.text, &id), c.ok);
    EXPECT_EQ(id, c.ok ? c.id : 0xDEADBEEF) << "untouched on failure";
  }
}

}  // namespace
