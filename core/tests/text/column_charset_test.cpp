/*
 * Runs UTF-8 texts through the character set functions and compares the results with tables of
 * expected bytes. FindRepertoireMisfit gives the offset of the first character a repertoire lacks,
 * ReplaceRepertoireMisfits the text with question marks in such places, and EncodeSingleByteText
 * the one-byte form a client reads. The gbk and gb2312 repertoires are also compared with the
 * platform converter, code point by code point. The functions write into buffers of the caller, so
 * the helpers allocate first and cut to the returned length afterwards.
 */
#include "core/text/column_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"

namespace trelun {
namespace {

constexpr auto kUnicode = CharsetRepertoire::kUnicode;
constexpr auto kBmp = CharsetRepertoire::kBmp;
constexpr auto kLatin1 = CharsetRepertoire::kLatin1;
constexpr auto kAscii = CharsetRepertoire::kAscii;
constexpr auto kBytes = CharsetRepertoire::kBytes;
constexpr auto kGbk = CharsetRepertoire::kGbk;
constexpr auto kGb2312 = CharsetRepertoire::kGb2312;

std::string Replaced(std::string_view text, CharsetRepertoire repertoire) {
  // A misfit shrinks to one "?" and other characters keep their bytes, so the result is never
  // longer than the text: "a", a four-byte emoji and "b" go from 6 bytes to 3.
  std::string out(text.size() + 1, '#');
  out.resize(ReplaceRepertoireMisfits(text, repertoire, out.data()));
  return out;
}

std::string Encoded(std::string_view text, CharsetRepertoire repertoire) {
  std::string out(text.size() + 1, '#');
  // A character of several bytes comes out as one, so the returned length can be well below the
  // text's: "caf\xC3\xA9" has 5 bytes and gives 4.
  out.resize(EncodeSingleByteText(text, repertoire, out.data()));
  return out;
}

// Where the first misfit is and what a non-strict store keeps, for texts
// long enough to pass the eight-byte ASCII steps.
TEST(ColumnCharset, MisfitsAreFoundAndEachBecomesOneQuestionMark) {
  struct Case {
    const char* text;
    CharsetRepertoire repertoire;
    size_t misfit;  // npos: fits
    const char* replaced;
  } const cases[] = {
      {"plain ascii text, longer than a word", kAscii, std::string::npos, "plain ascii text, longer than a word"},
      {"caf\xC3\xA9", kAscii, 3, "caf?"},
      {"caf\xC3\xA9", kLatin1, std::string::npos, "caf\xC3\xA9"},
      {"\xE2\x82\xAC and \xC5\xB8", kLatin1, std::string::npos, "\xE2\x82\xAC and \xC5\xB8"},  // in cp1252's 0x80 row
      {"a\xF0\x9F\x98\x80" "b", kLatin1, 1, "a?b"},
      {"a\xF0\x9F\x98\x80" "b", kBmp, 1, "a?b"},
      {"a\xF0\x9F\x98\x80" "b", kUnicode, std::string::npos, "a\xF0\x9F\x98\x80" "b"},
      {"\xC4\x80\xC4\x81", kLatin1, 0, "??"},                            // Ā ā
      {"\xE4\xB8\xAD", kBmp, std::string::npos, "\xE4\xB8\xAD"},         // 中
      {"\xE4\xB8\xAD", kLatin1, 0, "?"},
      {"0123456789\xFF", kUnicode, 10, "0123456789?"},                 // no UTF-8
      {"x\xC3(", kUnicode, 1, "x?("},                                   // a lead byte without its tail
      {"\xE2\x82", kUnicode, 0, "??"},                                  // cut off by the end
      {"\xC0\xAF", kUnicode, 0, "??"},                                  // overlong
      {"\xED\xA0\x80", kBmp, 0, "???"},                                 // a surrogate
      {"\xFF\xFE anything", kBytes, std::string::npos, "\xFF\xFE anything"},
      {"", kAscii, std::string::npos, ""},
      {"\xE4\xB8\xAD\xE6\x96\x87 and \xE5\x80\x91", kGbk, std::string::npos, "\xE4\xB8\xAD\xE6\x96\x87 and \xE5\x80\x91"},
      {"\xE4\xB8\xAD\xE6\x96\x87 and \xE5\x80\x91", kGb2312, 11, "\xE4\xB8\xAD\xE6\x96\x87 and ?"},  // 們
      {"a\xE2\x82\xAC", kGbk, 1, "a?"},                              // no euro sign
      {"x\xC2\xB7\xC3\xBC", kGbk, std::string::npos, "x\xC2\xB7\xC3\xBC"},  // · ü
      {"x\xC2\xB7\xC3\xBC", kGb2312, 1, "x?\xC3\xBC"},
      {"\xF0\x9F\x98\x80", kGbk, 0, "?"},
      {"0123456789\xD6", kGb2312, 10, "0123456789?"},                 // no UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Built from a plain pointer, the view ends at the first NUL. A text with a NUL inside can't
    // stand in this table and is checked after the loop with its length spelled out.
    const std::string_view text(c.text);
    const size_t found = FindRepertoireMisfit(text, c.repertoire);
    // A text that fits is reported as its own length, not as npos; the table writes npos so that
    // its rows need no counted lengths.
    EXPECT_EQ(found, c.misfit == std::string::npos ? text.size() : c.misfit);
    EXPECT_EQ(Replaced(text, c.repertoire), c.replaced);
  }
  // A NUL inside a text is a character like any other.
  const std::string with_nul("ab\0\xC3\xA9", 5);
  // "a", "b" and the NUL take offsets 0 to 2, so the two-byte character starts at 3. A search that
  // stopped at the NUL would miss it.
  EXPECT_EQ(FindRepertoireMisfit(with_nul, kAscii), 3u);
  EXPECT_EQ(Replaced(with_nul, kAscii), std::string("ab\0?", 4));
}

TEST(ColumnCharset, SetNumbersNameTheirRepertoireAndWidth) {
  struct Case {
    uint8_t id;
    CharsetRepertoire repertoire;
    int32_t widest;
  } const cases[] = {
      {8, kLatin1, 1},  {47, kLatin1, 1}, {11, kAscii, 1},  {65, kAscii, 1},   {33, kBmp, 3},      {83, kBmp, 3},
      {45, kUnicode, 4}, {46, kUnicode, 4}, {224, kUnicode, 4}, {63, kBytes, 1}, {0, kBmp, 3}, {28, kGbk, 2},
      {87, kGbk, 2},     {24, kGb2312, 2}, {86, kGb2312, 2}, {248, kUnicode, 4},
  };
  for (const Case& c : cases) {
    // Without the cast the uint8_t would be printed as a character, not as a number.
    SCOPED_TRACE(static_cast<int>(c.id));
    EXPECT_EQ(RepertoireOfCharset(c.id), c.repertoire);
    EXPECT_EQ(WidestCharacterBytes(c.id), c.widest);
  }
}

// The gbk and gb2312 tables hold exactly what the C library's converters
// encode, every code point of the first plane, but for gbk's euro sign
// (MySQL's gbk has no 0x80).
TEST(ColumnCharset, GbkRepertoiresAreWhatTheirSetsEncode) {
  struct Set {
    platform::Charset charset;
    CharsetRepertoire repertoire;
  } const sets[] = {{platform::Charset::kGbk, kGbk}, {platform::Charset::kGb2312, kGb2312}};
  for (const Set& set : sets) {
    SCOPED_TRACE(platform::CharsetName(set.charset));
    platform::CharsetConverter converter;
    ASSERT_EQ(converter.Open(set.charset, platform::ConversionDirection::kFromUtf8), platform::TextStatus::kOk);
    int32_t differences = 0;
    int32_t held = 0;
    // ASCII is left out. The counter must be wider than 16 bits: a 16-bit one would wrap from
    // 0xFFFF to 0 and the loop would never end.
    for (char32_t code = 0x80; code <= 0xFFFF; ++code) {
      // Surrogates are no characters of their own and have no valid UTF-8 form.
      if (code >= 0xD800 && code <= 0xDFFF) continue;
      char utf8[4];
      const size_t length = code < 0x800 ? 2 : 3;
      if (length == 2) {
        // The lead byte of the two-byte form holds the bits above the low six: U+00B7 gives 0xC0 |
        // 2 = 0xC2, and the shared last step adds 0xB7.
        utf8[0] = static_cast<char>(0xC0 | (code >> 6));
      } else {
        utf8[0] = static_cast<char>(0xE0 | (code >> 12));
        // Three-byte form, middle six bits: U+4E2D becomes 0xE4, 0xB8 and, from the shared last
        // step, 0xAD.
        utf8[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      }
      utf8[length - 1] = static_cast<char>(0x80 | (code & 0x3F));
      const std::string_view text(utf8, length);
      char out[8];
      // The euro sign counts as not encoded whatever the converter says, so both repertoires are
      // expected to lack it.
      const bool encodes = converter.Convert(text, out, sizeof out).ok() && code != 0x20AC;
      const bool holds = FindRepertoireMisfit(text, set.repertoire) == length;
      held += holds ? 1 : 0;
      // The counter moves only on a disagreement, because && stops before it otherwise. The first
      // five are named, the rest just counted, which keeps a badly wrong table from flooding the
      // output.
      if (encodes != holds && ++differences <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(code);
    }
    EXPECT_EQ(differences, 0);
    // Two sides that both refused everything would agree perfectly; the lower bound on held
    // characters rules that out.
    EXPECT_GT(held, set.repertoire == kGbk ? 21000 : 7000);
  }
}

TEST(ColumnCharset, OneByteClientsReadTheirBytesAndQuestionMarks) {
  // The euro sign and U+0178 have code points above 0xFF, yet are one byte each here, 0x80 and
  // 0x9F, so latin1 can't be encoded by just cutting the code point down.
  EXPECT_EQ(Encoded("caf\xC3\xA9 \xE2\x82\xAC\xC5\xB8", kLatin1), "caf\xE9 \x80\x9F");
  EXPECT_EQ(Encoded("a\xF0\x9F\x98\x80" "b\xC4\x80", kLatin1), "a?b?");
  EXPECT_EQ(Encoded("caf\xC3\xA9", kAscii), "caf?");
  EXPECT_EQ(Encoded("bad \xFF\xC3", kLatin1), "bad ??");
  // Every latin1 byte's character comes back as that byte.
  for (int byte = 0xA0; byte <= 0xFF; ++byte) {
    // From 0xA0 on the byte equals its code point, so the UTF-8 form follows from the byte: 0xE9
    // gives 0xC3 0xA9.
    const char utf8[] = {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
    EXPECT_EQ(Encoded(std::string_view(utf8, 2), kLatin1), std::string(1, static_cast<char>(byte)));
  }
}

TEST(ColumnCharset, IncorrectBytesAreShownAsTheServerMessageShowsThem) {
  struct Case {
    std::string text;
    // Showing starts at this byte offset and covers at most six bytes, with "..." if more follow:
    // "abcdefgh" from 1 shows "bcdefg..." because "h" is left over, while exactly six remaining
    // bytes get no dots.
    size_t at;
    const char* shown;
  } const cases[] = {
      {"a\xF0\x9F\x98\x80" "b", 1, "\\xF0\\x9F\\x98\\x80b"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 0, "\\xF0\\x9F\\x98\\x80\\xF0\\x9F..."},
      {std::string("\xC3\xA9\tb\0c", 6), 0, "\\xC3\\xA9\\x09b\\x00c"},
      {"\xC3\xA9~ \nz", 0, "\\xC3\\xA9~ \\x0Az"},
      {"\xC3\xA9", 0, "\\xC3\\xA9"},
      {"abcdefgh", 1, "bcdefg..."},
  };
  for (const Case& c : cases) {
    char shown[kShownIncorrectBytesRoom];
    const size_t length = ShowIncorrectBytes(c.text, c.at, shown);
    // Needs the NUL that ends the shown text; the returned length doesn't count it.
    EXPECT_STREQ(shown, c.shown);
    EXPECT_EQ(length, std::string_view(c.shown).size());
  }
}

}  // namespace
}  // namespace trelun
