#include "core/text/text_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace trelun {
namespace {

uint32_t Checksum(const std::string& text) {
  return GetTextChecksum(text.data(), static_cast<int32_t>(text.size()));
}

TEST(TextChecksumTest, WordsRotatedByTheirIndex) {
  EXPECT_EQ(Checksum(""), 0u);
  EXPECT_EQ(GetTextChecksum("abc", -1), 0u);
  EXPECT_EQ(Checksum("abcd"), 0x64636261u);
  EXPECT_EQ(Checksum("select 1"), 0xC7AD4E39u);
  EXPECT_EQ(Checksum("SELECT * FROM t WHERE a = 1;"), 0xD737A62Au);
  // 128 words: the rotation wraps after 30.
  std::string bytes;
  for (int i = 0; i < 512; ++i) bytes.push_back(static_cast<char>(i & 0xFF));
  EXPECT_EQ(Checksum(bytes), 0x191C1EE0u);
  // The trailing bytes count, each in its place.
  EXPECT_NE(Checksum("select 1a"), Checksum("select 1b"));
  EXPECT_NE(Checksum("ab"), Checksum("ba"));
}

TEST(HashStringToBucketTest, BucketsOfNames) {
  struct Case {
    const char* name;
    uint32_t buckets[5];
  };
  const uint32_t counts[5] = {256, 1000, 1u << 24, (1u << 31) + 11, 0xFFFFFFFFu};
  const Case cases[] = {
      {"admin", {189, 941, 4024977, 1765632646, 3913116305u}},
      {"root", {37, 53, 5519409, 861157414, 3008641073u}},
      {"user_1", {252, 876, 3874335, 893066772, 3040550431u}},
      {"", {115, 851, 2108486, 1394617403, 3542101062u}},
      {"a", {199, 527, 10905132, 61236769, 2208720428u}},
      {"\xE5\xBC\xA0\xE4\xB8\x89", {59, 379, 2862001, 1194044337, 1194044337}},  // UTF-8 bytes count as bytes
      {"session42", {95, 55, 2172934, 1411459067, 3558942726u}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(HashStringToBucket(c.name, counts[i]), c.buckets[i]) << c.name << " " << counts[i];
  }
}

TEST(HashStringToBucketTest, IgnoresCaseAndStaysBelowTheCount) {
  EXPECT_EQ(HashStringToBucket("admin", 0), 0u);
  EXPECT_EQ(HashStringToBucket("ADMIN", 1000), HashStringToBucket("admin", 1000));
  EXPECT_EQ(HashStringToBucket("Session_Z9", 1u << 30), HashStringToBucket("sESSION_z9", 1u << 30));
  EXPECT_NE(HashStringToBucket("admin1", 1u << 30), HashStringToBucket("admin2", 1u << 30));
  std::string name;
  for (int i = 0; i < 2000; ++i) {
    name = "user" + std::to_string(i * 7919);
    ASSERT_LT(HashStringToBucket(name.c_str(), 256), 256u);
    ASSERT_LT(HashStringToBucket(name.c_str(), 7), 7u);
  }
}

}  // namespace
}  // namespace trelun
