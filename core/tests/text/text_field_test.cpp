// Fixed-size text fields: a text as wide as its field fills it with no
// terminator and is read whole; a shorter one ends at its first NUL.
#include "core/text/text_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace trelun {
namespace {

using namespace std::string_view_literals;

TEST(TextField, ReadsUpToTheFirstNulOrTheWholeField) {
  const struct {
    const char* name;
    std::string_view bytes;  // the field's 8 bytes
    std::string_view text;
  } cases[] = {
      {"full, no terminator", "abcdefgh"sv, "abcdefgh"sv},
      {"one short", "abcdefg\0"sv, "abcdefg"sv},
      {"padded", "ab\0\0\0\0\0\0"sv, "ab"sv},
      {"empty", "\0\0\0\0\0\0\0\0"sv, ""sv},
      {"bytes after the first NUL", "ab\0cd\0\0\0"sv, "ab"sv},
  };
  for (const auto& c : cases) {
    char field[8];
    ASSERT_EQ(c.bytes.size(), sizeof field) << c.name;
    std::memcpy(field, c.bytes.data(), sizeof field);
    EXPECT_EQ(ReadTextField(field), c.text) << c.name;
    EXPECT_EQ(ReadTextField(field, sizeof field), c.text) << c.name;
    // The same text with a terminator after it, also for a full field.
    const TerminatedField terminated(field);
    EXPECT_EQ(terminated.view(), c.text) << c.name;
    EXPECT_EQ(std::strlen(terminated.c_str()), c.text.size()) << c.name;
  }
}

TEST(TextField, FillPadsWithZerosAndRefusesWhatAReaderWouldSeeOtherwise) {
  const struct {
    const char* name;
    std::string_view text;
    bool written;
    std::string_view bytes;  // the field after the write
  } cases[] = {
      {"fills the field", "abcdefgh"sv, true, "abcdefgh"sv},
      {"shorter, padded", "abc"sv, true, "abc\0\0\0\0\0"sv},
      {"empty", ""sv, true, "\0\0\0\0\0\0\0\0"sv},
      {"empty view without a pointer", std::string_view(), true, "\0\0\0\0\0\0\0\0"sv},
      {"one too long", "abcdefghi"sv, false, "\0\0\0\0\0\0\0\0"sv},
      {"holds a NUL", "ab\0c"sv, false, "\0\0\0\0\0\0\0\0"sv},
  };
  for (const auto& c : cases) {
    char field[8];
    std::memset(field, 'x', sizeof field);  // what a reused field held before
    EXPECT_EQ(FillTextField(field, c.text), c.written) << c.name;
    EXPECT_EQ(std::string_view(field, sizeof field), c.bytes) << c.name;
    if (c.written) {
      EXPECT_EQ(ReadTextField(field), c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace trelun
