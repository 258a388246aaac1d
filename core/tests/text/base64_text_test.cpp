// TO_BASE64 and FROM_BASE64's codec: MySQL's line breaks, white space
// skipped, padding only at the end, and every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/base64_text.h"

namespace trelun {
namespace {

std::string Encoded(const std::string& data) {
  // The encoder gets a bare pointer and no room, so the string has to have its final size
  // beforehand. It is returned whole: a size counted too large would leave "?" at the end and fail
  // the comparison.
  std::string text(Base64EncodedSize(data.size()), '?');
  Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), text.data());
  return text;
}

// The decoded bytes, or "refused".
std::string Decoded(const std::string& text) {
  // The vector has an upper bound's size, and the decoder reports the real length in size. For
  // "YQ==" just one byte is kept; the rest of the vector is cut off below.
  std::vector<unsigned char> out(Base64DecodedBound(text.size()));
  size_t size = 0;
  if (!Base64Decode(text.data(), text.size(), out.data(), size)) return "refused";
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
}

TEST(Base64Text, EncodesAsMySqlWithALineBreakEvery76Characters) {
  EXPECT_EQ(Encoded(""), "");
  EXPECT_EQ(Encoded("a"), "YQ==");
  EXPECT_EQ(Encoded("ab"), "YWI=");
  EXPECT_EQ(Encoded("abc"), "YWJj");
  EXPECT_EQ(Encoded(std::string("\0\xff", 2)), "AP8=");
  const std::string line(57, 'x');  // 76 characters exactly: no break
  EXPECT_EQ(Encoded(line).find('\n'), std::string::npos);
  const std::string longer = Encoded(std::string(58, 'x'));
  // 58 bytes make 20 groups, the last one padded: 80 characters, and one line break after the 76th
  // gives 81.
  ASSERT_EQ(longer.size(), 81u);
  EXPECT_EQ(longer[76], '\n');
  EXPECT_EQ(Decoded(longer), std::string(58, 'x'));
}

TEST(Base64Text, DecodesAndRefuses) {
  struct Case {
    const char* text;
    std::string decoded;
  };
  const Case cases[] = {
      {"YWJj", "abc"},       {"YWI=", "ab"},          {"YQ==", "a"},        {"", ""},
      {" YW\tJj\n", "abc"},  {"YWJjYWJj", "abcabc"}, {"YQ", "refused"},    // a group cut short
      {"YQ=", "refused"},    {"Y===", "refused"},     {"YQ=a", "refused"},  {"YQ==YQ==", "refused"},
      {"!!!!", "refused"},   {"YW-j", "refused"},     {"Y", "refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace trelun
