// The property store's rules and its binary form.
#include <gtest/gtest.h>

#include "host/picture/picture.h"
#include "host/props/property_store.h"

namespace {

using namespace host::props;

// The three-argument write takes a default and stores only a value that differs from it. Here
// "Delay" 50 and "Enabled" true equal their defaults and are dropped, "Stretch" 10 differs from 1
// and is kept, and the two-argument write of "GIF" is kept, so keys() lists the names lowercased
// in the order they were written.
TEST(PropertyStore, DefaultsAreNotStoredAndKeysIgnoreCase) {
  PropertyStore s;
  s.write("Delay", int16_t{50}, int16_t{50});
  s.write("Stretch", int32_t{10}, int32_t{1});
  s.write("Enabled", true, true);
  s.write("GIF", ByteArray{1, {1, 2, 3}});
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"stretch", "gif"}));
  EXPECT_EQ(s.readInt32("STRETCH", 1), 10);
  // An absent key reads as the default the caller passes, 77 here, not the default given to write.
  EXPECT_EQ(s.readInt16("delay", 77), 77) << "not stored: the reader's default";
  EXPECT_TRUE(s.readBool("enabled", true));
  s.write("stretch", int32_t{1}, int32_t{1});
  EXPECT_FALSE(s.contains("Stretch")) << "writing the default removes a stored value";
}

// Reads widen or narrow to the width asked for, whatever width was written.
TEST(PropertyStore, ReadingConvertsToTheFieldWidth) {
  PropertyStore s;
  s.write("small", int16_t{-5});
  s.write("big", int32_t{40000});
  s.write("flag", true);
  EXPECT_EQ(s.readInt32("small", 0), -5);
  EXPECT_EQ(s.readInt16("flag", 0), -1) << "true reads as -1";
  try {
    // 40000 is past the int16 maximum of 32767, so the read throws with kErrOverflow instead of
    // wrapping.
    s.readInt16("big", 0);
    FAIL() << "no overflow";
  } catch (const host::Error& e) {
    EXPECT_EQ(e.number(), host::kErrOverflow);
  }
  // Asking for bytes from an integer entry throws rather than converting.
  EXPECT_THROW(s.readBytes("small", {}), host::Error);
}

// The extremes of each width, an empty byte array that keeps a lower bound of 1, and a null
// picture must all survive the trip; writing the result again must give the same bytes.
TEST(PropertyStore, SerializationRoundTripsEveryValue) {
  PropertyStore s;
  s.write("a", int16_t{-32768});
  s.write("b", int32_t{INT32_MIN});
  s.write("c", false);
  s.write("d", ByteArray{0, {9, 8, 7}});
  s.write("e", ByteArray{1, {}});
  s.write("f", PicturePtr{});
  const auto bytes = s.serialize();
  const PropertyStore t = PropertyStore::deserialize(bytes);
  EXPECT_EQ(t.keys(), s.keys());
  EXPECT_EQ(t.readInt16("a", 0), -32768);
  EXPECT_EQ(t.readInt32("b", 0), INT32_MIN);
  EXPECT_FALSE(t.readBool("c", true));
  EXPECT_EQ(t.readBytes("d", {}), (ByteArray{0, {9, 8, 7}}));
  EXPECT_EQ(t.readBytes("e", {}).lowerBound, 1);
  EXPECT_EQ(t.readPicture("f", nullptr), nullptr);
  EXPECT_EQ(t.serialize(), bytes);
}

// Bytes an earlier build wrote: the binary form, its checksum included, must stay
// readable and be written again the same.
TEST(PropertyStore, AStoreWrittenBeforeReadsBackAndIsWrittenTheSame) {
  // Each entry is a 32-bit little-endian name length, the name, a type byte (1 to 4 as noted),
  // then the value; a byte array is its 32-bit lower bound, its 32-bit length, then the data.
  const std::vector<uint8_t> stored = {
      'U', 'M', 'P', 'S', 1, 4, 0, 0, 0,                       // magic, version, 4 entries
      5, 0, 0, 0, 'd', 'e', 'l', 'a', 'y', 1, 75, 0, 0, 0,     // "delay": 16 bits, 75
      5, 0, 0, 0, 'l', 'o', 'o', 'p', 's', 2, 3, 0, 0, 0,      // "loops": 32 bits, 3
      7, 0, 0, 0, 'e', 'n', 'a', 'b', 'l', 'e', 'd', 3, 0,     // "enabled": false
      3, 0, 0, 0, 'g', 'i', 'f', 4, 0, 0, 0, 0, 3, 0, 0, 0,    // "gif": bytes from 0, 3 of them
      'G', 'I', 'F',
      0xeb, 0xcb, 0x81, 0x14, 0x94, 0xe5, 0x23, 0x53};          // checksum
  const PropertyStore s = PropertyStore::deserialize(stored);
  EXPECT_EQ(s.readInt16("Delay", 0), 75);
  EXPECT_EQ(s.readInt32("Loops", 0), 3);
  EXPECT_FALSE(s.readBool("Enabled", true));
  EXPECT_EQ(s.readBytes("GIF", {}), (ByteArray{0, {'G', 'I', 'F'}}));
  // Equal output means serialize keeps the stored entry order and computes the same checksum.
  EXPECT_EQ(s.serialize(), stored);
}

TEST(PropertyStore, DamagedDataIsRefusedWithAClearError) {
  PropertyStore s;
  s.write("gif", ByteArray{1, std::vector<uint8_t>(40, 0x47)});
  s.write("delay", int16_t{75});
  const auto good = s.serialize();
  // Every strict prefix, from the empty one to all but the last byte, must be refused.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    EXPECT_THROW(PropertyStore::deserialize(cut), host::Error) << "cut at " << n;
  }
  // Flipping bit 4 of any byte, checksum bytes included, must be refused with an error whose text
  // mentions "property".
  for (size_t i = 0; i < good.size(); ++i) {
    auto bad = good;
    bad[i] ^= 0x10;
    try {
      PropertyStore::deserialize(bad);
      ADD_FAILURE() << "flip at " << i << " accepted";
    } catch (const host::Error& e) {
      EXPECT_NE(std::string(e.what()).find("property"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
