/*
 * Checks conversion between UTF-8 and other character sets through the one-call functions, the
 * reusable CharsetConverter and the lookup of charsets by name. A shared table pairs encoded bytes
 * with their UTF-8 form and feeds both the two-way test and the capacity test, so a row added
 * there is run in both directions. A converter is opened for one charset and one direction before
 * it is given texts. Outputs are prefilled where a test has to prove that they were cleared or
 * left alone.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace trelun::platform {
namespace {

struct Sample {
  Charset charset;
  std::string encoded;
  std::string utf8;
};

// A row must be reversible, since it is converted both ways and compared exactly. It must also be
// non-empty, because the capacity test expects a capacity of 0 to be too small for it. The Latin1
// row shows that this charset does not simply take the byte value as the code point: 0x80 is
// expected as the three bytes E2 82 AC.
const Sample kSamples[] = {
    {Charset::kGbk, "a\xD6\xD0\xCE\xC4", "a\xE4\xB8\xAD\xE6\x96\x87"},            // a中文
    {Charset::kGb2312, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
    {Charset::kGb18030, "\xD6\xD0\x94\x39\xFC\x36", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},  // 中😀
    {Charset::kGbk, "\x80", "\xE2\x82\xAC"},                                    // the euro sign
    {Charset::kLatin1, "caf\xE9 \x80 \x81\x9F", "caf\xC3\xA9 \xE2\x82\xAC \xC2\x81\xC5\xB8"},
    {Charset::kUtf8, "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
    {Charset::kBinary, "\xFF\x00", "\xFF\x00"},
};

TEST(Charset, ConvertsBothWays) {
  for (const Sample& s : kSamples) {
    std::string utf8;
    std::string back;
    // ASSERT stops the test at a failed conversion, since comparing its output would only add
    // noise; the charset name tells which row failed.
    ASSERT_TRUE(ConvertToUtf8(s.charset, s.encoded, &utf8).ok()) << CharsetName(s.charset);
    EXPECT_EQ(utf8, s.utf8) << CharsetName(s.charset);
    ASSERT_TRUE(ConvertFromUtf8(s.charset, s.utf8, &back).ok()) << CharsetName(s.charset);
    EXPECT_EQ(back, s.encoded) << CharsetName(s.charset);
  }
}

TEST(Charset, EveryLatin1ByteRoundTrips) {
  std::string all;
  // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
  // not end. Byte 0 is included, so the text has a zero inside it and must be carried by its
  // length.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string utf8;
  std::string back;
  ASSERT_TRUE(ConvertToUtf8(Charset::kLatin1, all, &utf8).ok());
  ASSERT_TRUE(ConvertFromUtf8(Charset::kLatin1, utf8, &back).ok());
  EXPECT_EQ(back, all);
}

// Offsets count bytes of the input whichever way the conversion runs. Malformed bytes give
// kInvalidInput, while a well-formed character that the target lacks gives kUnmappable: U+1F600
// after "x" is reported at byte 1, where its four bytes begin.
TEST(Charset, UndecodableInputGivesOffsetAndMessage) {
  struct Case {
    Charset charset;
    ConversionDirection direction;
    std::string input;
    TextStatus status;
    size_t offset;
    // The exact text expected. It names the charset whose rules the input broke, so malformed
    // input on the way from UTF-8 is reported as utf8 text and not under the target charset's
    // name.
    const char* message;
  };
  const auto to = ConversionDirection::kToUtf8;
  const auto from = ConversionDirection::kFromUtf8;
  const Case cases[] = {
      {Charset::kGbk, to, "ab\x81\x20", TextStatus::kInvalidInput, 2, "Invalid gbk text at byte 2: 0x81 0x20"},
      {Charset::kGb2312, to, "a\xD6", TextStatus::kInvalidInput, 1, "Invalid gb2312 text at byte 1: 0xD6"},
      {Charset::kUtf8, to, "a\xC0\x80", TextStatus::kInvalidInput, 1, "Invalid utf8 text at byte 1: 0xC0 0x80"},
      {Charset::kGbk, from, "x\xF0\x9F\x98\x80", TextStatus::kUnmappable, 1,
       "The character U+1F600 at byte 1 has no gbk form"},
      {Charset::kLatin1, from, "\xE4\xB8\xAD", TextStatus::kUnmappable, 0,
       "The character U+4E2D at byte 0 has no latin1 form"},
      {Charset::kGb18030, from, "ok\xFF", TextStatus::kInvalidInput, 2, "Invalid utf8 text at byte 2: 0xFF"},
      {Charset::kLatin1, from, "\xC3", TextStatus::kInvalidInput, 0, "Invalid utf8 text at byte 0: 0xC3"},
  };
  for (const Case& c : cases) {
    CharsetConverter converter;
    ASSERT_EQ(converter.Open(c.charset, c.direction), TextStatus::kOk);
    // Starts non-empty so that the check at the end proves a failed Convert clears the string,
    // including any part converted before the error.
    std::string out = "stale";
    TextResult result = converter.Convert(c.input, &out);
    EXPECT_EQ(result.status, c.status) << c.message;
    EXPECT_EQ(result.error_offset, c.offset) << c.message;
    EXPECT_EQ(TextErrorMessage(c.charset, c.direction, result, c.input), c.message);
    EXPECT_TRUE(out.empty());
  }
}

TEST(Charset, AConverterServesManyTextsAndCallerBuffers) {
  CharsetConverter converter;
  ASSERT_EQ(converter.Open(Charset::kGbk, ConversionDirection::kToUtf8), TextStatus::kOk);
  char buffer[16];
  // The result takes six bytes, three for each character, so a capacity of 4 cuts it inside the
  // second one.
  TextResult result = converter.Convert("\xD6\xD0\xCE\xC4", buffer, 4);
  EXPECT_EQ(result.status, TextStatus::kBufferTooSmall);
  // A lead byte without its second byte: a converter that kept it as pending input would misread
  // the next text.
  EXPECT_EQ(converter.Convert("\xD6", buffer, sizeof buffer).status, TextStatus::kInvalidInput);
  // Neither failure leaves state behind for the next text.
  result = converter.Convert("\xD6\xD0\xCE\xC4", buffer, sizeof buffer);
  ASSERT_TRUE(result.ok());
  // The buffer is not taken as zero-terminated; written gives the length of the text in it.
  EXPECT_EQ(std::string(buffer, result.written), "\xE4\xB8\xAD\xE6\x96\x87");
}

constexpr Charset kAllCharsets[] = {Charset::kUtf8,    Charset::kBinary,  Charset::kGbk,
                                     Charset::kGb2312, Charset::kGb18030, Charset::kLatin1};
constexpr ConversionDirection kBothDirections[] = {ConversionDirection::kToUtf8, ConversionDirection::kFromUtf8};

// Combines null and real input pointers with null and real outputs, for each listed charset and
// direction. Empty input must succeed even with a capacity of 0, as there is nothing that could
// fail to fit.
TEST(Charset, EmptyTextConvertsToNothingOnEveryPath) {
  for (Charset charset : kAllCharsets) {
    for (ConversionDirection direction : kBothDirections) {
      CharsetConverter converter;
      ASSERT_EQ(converter.Open(charset, direction), TextStatus::kOk) << CharsetName(charset);
      char buffer[4] = {'x', 'x', 'x', 'x'};
      // An empty view may carry a null pointer as well as a real one.
      for (std::string_view empty : {std::string_view(), std::string_view("", 0)}) {
        for (char* out : {static_cast<char*>(nullptr), buffer}) {
          // A null output is only ever paired with a capacity of 0; the real buffer is tried with
          // 0 and with its full 4 bytes.
          for (size_t capacity : {size_t{0}, out == nullptr ? size_t{0} : sizeof buffer}) {
            TextResult result = converter.Convert(empty, out, capacity);
            EXPECT_TRUE(result.ok()) << CharsetName(charset) << " capacity " << capacity;
            EXPECT_EQ(result.written, 0u) << CharsetName(charset);
          }
        }
      }
      // Still the initial fill, so not even a terminating zero was written when there was room for
      // one.
      EXPECT_EQ(std::string(buffer, 4), "xxxx") << CharsetName(charset);
      std::string out = "stale";
      EXPECT_TRUE(converter.Convert(std::string_view(), &out).ok()) << CharsetName(charset);
      EXPECT_EQ(out, "");
    }
  }
}

// Every capacity short of the converted size is reported as too small, and
// nothing is written past it; a null buffer counts as a capacity of 0.
TEST(Charset, OutputStaysInsideTheCapacity) {
  for (const Sample& s : kSamples) {
    for (ConversionDirection direction : kBothDirections) {
      const bool to_utf8 = direction == ConversionDirection::kToUtf8;
      const std::string& input = to_utf8 ? s.encoded : s.utf8;
      const std::string& expected = to_utf8 ? s.utf8 : s.encoded;
      CharsetConverter converter;
      ASSERT_EQ(converter.Open(s.charset, direction), TextStatus::kOk);
      const std::string label = std::string(CharsetName(s.charset)) + (to_utf8 ? " to utf8" : " from utf8");
      // Holds because no sample converts to nothing; empty text would succeed here instead.
      EXPECT_EQ(converter.Convert(input, nullptr, 0).status, TextStatus::kBufferTooSmall) << label;
      // The last round is the exact fit and must succeed, so no extra byte for a terminator may be
      // demanded. For the three-byte euro sign, capacities 0, 1 and 2 are too small and 3 is
      // enough.
      for (size_t capacity = 0; capacity <= expected.size(); ++capacity) {
        // Eight guard bytes follow the stated capacity. They are compared before the status is
        // looked at, so an overrun shows up whether the conversion succeeds or fails.
        std::string buffer(capacity + 8, '\x7F');
        TextResult result = converter.Convert(input, buffer.data(), capacity);
        EXPECT_EQ(buffer.substr(capacity), std::string(8, '\x7F')) << label << " capacity " << capacity;
        if (capacity < expected.size()) {
          EXPECT_EQ(result.status, TextStatus::kBufferTooSmall) << label << " capacity " << capacity;
          // Here written stays within the capacity, unlike in the UTF-8 and UTF-16 conversions,
          // where it grows to the size the whole output needs.
          EXPECT_LE(result.written, capacity) << label;
        } else {
          ASSERT_TRUE(result.ok()) << label;
          EXPECT_EQ(buffer.substr(0, result.written), expected) << label;
        }
      }
    }
  }
}

TEST(Charset, NamesAreKnownInAnyCase) {
  struct Case { const char* name; Charset charset; };
  const Case cases[] = {
      {"GBK", Charset::kGbk},       {"gb2312", Charset::kGb2312}, {"GB18030", Charset::kGb18030},
      {"Latin1", Charset::kLatin1}, {"utf8", Charset::kUtf8},     {"UTF8MB4", Charset::kUtf8},
      {"binary", Charset::kBinary},
  };
  for (const Case& c : cases) {
    Charset charset = Charset::kBinary;
    EXPECT_TRUE(CharsetFromName(c.name, &charset)) << c.name;
    EXPECT_EQ(charset, c.charset) << c.name;
  }
  Charset unused;
  EXPECT_FALSE(CharsetFromName("koi8r", &unused));
  // A known name with something after it must not match, so the lookup has to compare whole names
  // and not prefixes.
  EXPECT_FALSE(CharsetFromName("gbk2", &unused));
}

}  // namespace
}  // namespace trelun::platform
