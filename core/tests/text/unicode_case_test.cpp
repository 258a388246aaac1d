#include <gtest/gtest.h>

#include <string>

#include "core/text/unicode_case.h"

namespace trelun {
namespace {

std::string Changed(const std::string& text, TextCase to) {
  std::string out(CaseChangedSize(text, to), '\0');
  out.resize(WriteCaseChanged(text, to, out.data()));
  return out;
}

// Pairs in both directions, characters without a simple mapping, a
// four-byte character, a titlecase letter, and bytes that are no character.
TEST(UnicodeCase, SimpleMappingsBothWays) {
  const struct {
    const char* lower;
    const char* upper;
  } pairs[] = {
      {"abc", "ABC"},
      {"\xC3\xA9", "\xC3\x89"},          // é É
      {"\xC7\x86", "\xC7\x84"},          // ǆ Ǆ
      {"\xCF\x83", "\xCE\xA3"},          // σ Σ
      {"\xD0\xB6", "\xD0\x96"},          // ж Ж
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // U+10428 U+10400 (Deseret)
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(Changed(p.lower, TextCase::kUpper), p.upper) << p.lower;
    EXPECT_EQ(Changed(p.upper, TextCase::kLower), p.lower) << p.upper;
  }
  EXPECT_EQ(Changed("stra\xC3\x9F" "e", TextCase::kUpper), "STRA\xC3\x9F" "E");  // ß has no simple upper case
  EXPECT_EQ(Changed("\xC7\x85", TextCase::kLower), "\xC7\x86");                 // ǅ to ǆ
  EXPECT_EQ(Changed("\xC7\x85", TextCase::kUpper), "\xC7\x84");                 // ǅ to Ǆ
  EXPECT_EQ(Changed("a\x80" "b\xC3", TextCase::kUpper), "A\x80" "B\xC3");        // stray bytes copied
  EXPECT_EQ(Changed("\xED\xA0\x80x", TextCase::kUpper), "\xED\xA0\x80X");       // a surrogate is three bytes
}

// The byte count may change while the character count stays.
TEST(UnicodeCase, SizeFollowsTheMappedCharacters) {
  EXPECT_EQ(Changed("\xC8\xBA", TextCase::kLower), "\xE2\xB1\xA5");  // Ⱥ (2 bytes) to ⱥ (3 bytes)
  EXPECT_EQ(Changed("\xC5\xBF", TextCase::kUpper), "S");              // ſ to S
  EXPECT_EQ(CaseChangedSize("", TextCase::kUpper), 0U);
}

}  // namespace
}  // namespace trelun
