// The collation compares bytes until the first difference and decodes only
// the character there, with shortcuts for a difference at a character's
// first byte and for three-byte characters. This checks it against the
// plain definition of the order, one whole character at a time, the
// shorter text padded with spaces (under the binary rule: the bytes, as
// std::string orders them), on random texts full of shared prefixes,
// letter case, trailing spaces, cut-off and malformed bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/collation/collation.h"
#include "core/text/ascii_fold.h"
#include "platform/utf8_char.h"

namespace trelun {
namespace {

int Sign(int32_t value) { return (value > 0) - (value < 0); }

struct Character {
  int32_t key;
  size_t length;
};

// The character at text[i]: ASCII by its (folded) byte, a well-formed
// character by its code point, any other byte alone after every code point.
Character CharacterAt(const std::string& text, size_t i, CollationRule rule) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + i;
  if (bytes[0] < 0x80) {
    return {rule == CollationRule::kIgnoreCase ? FoldAsciiUpper(bytes[0]) : bytes[0], 1};
  }
  char32_t codePoint;
  const size_t length = platform::DecodeUtf8Strict(bytes, text.size() - i, codePoint);
  if (length == 0) return {0x200000 + bytes[0], 1};
  return {static_cast<int32_t>(codePoint), length};
}

bool IsRankedIdeograph(int32_t key) {
  return key >= static_cast<int32_t>(CCharCompare::kFirstIdeograph) &&
         key <= static_cast<int32_t>(CCharCompare::kLastIdeograph);
}

// The rest of a text from i against the spaces that pad a shorter one.
int RestAgainstSpaces(const std::string& text, size_t i, CollationRule rule) {
  for (; i < text.size(); ++i) {
    if (text[i] != ' ') return Sign(CharacterAt(text, i, rule).key - ' ');
  }
  return 0;
}

int ReferenceOrder(std::string a, std::string b, CollationRule rule) {
  while (!a.empty() && a.back() == '\0') a.pop_back();
  while (!b.empty() && b.back() == '\0') b.pop_back();
  if (rule == CollationRule::kBinary) return Sign(a.compare(b));
  const CCharCompare& collation = PinyinCollation();
  for (size_t i = 0;; ) {
    if (i == b.size()) return RestAgainstSpaces(a, i, rule);
    if (i == a.size()) return -RestAgainstSpaces(b, i, rule);
    const Character x = CharacterAt(a, i, rule);
    const Character y = CharacterAt(b, i, rule);
    if (x.key != y.key) {
      if (IsRankedIdeograph(x.key) && IsRankedIdeograph(y.key)) {
        const int rankOrder = Sign(collation.Rank(static_cast<char32_t>(x.key)) -
                                   collation.Rank(static_cast<char32_t>(y.key)));
        if (rankOrder != 0) return rankOrder;
      }
      return Sign(x.key - y.key);
    }
    i += x.length;  // equal keys are equal bytes of equal length
  }
}

// A text built from pieces that meet every path: letters in both cases and
// the bytes next to them, ideographs with and without a reading (中 and 钟
// share one), other characters, cut-off and overlong sequences, surrogates,
// stray continuation bytes, NULs, and spaces with the bytes around them.
std::string RandomPieces(std::mt19937& random, int count) {
  static const std::vector<std::string> pieces = {
      "a", "A", "z", "Z", "@", "[", "`", "{", "_", "0", std::string(1, '\0'),
      "中", "钟", "阿", "做", "兙", "\xE9\xBE\xA5", "\xE4\xB8", "\xE4", "\xE9\x98\x41",
      "é", "Ω", "！", "\xEE\x80\x80", "\xE1\x80\x80", "\xEC\xBF\xBF", "😀", "\xF0\x9F",
      "\x80", "\xBF", "\xC0\x80", "\xE0\x80\x80", "\xE0\xA0\x80", "\xED\xA0\x80", "\xED\x9F\xBF",
      "\xFF", "\xC3", " ", " ", "\t", "!"};
  std::string text;
  for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
  return text;
}

int Order(const CCharCompare& collation, const std::string& a, const std::string& b,
          CollationRule rule) {
  // Exact heap copies, so that AddressSanitizer reports a read past a text.
  auto x = std::make_unique<char[]>(a.size() + 1);
  auto y = std::make_unique<char[]>(b.size() + 1);
  a.copy(x.get(), a.size());
  b.copy(y.get(), b.size());
  return Sign(collation.Compare(x.get(), static_cast<int32_t>(a.size()), y.get(),
                                static_cast<int32_t>(b.size()), rule));
}

TEST(TextOrderReference, AgreesWithCharacterByCharacterOrderOnRandomTexts) {
  const CCharCompare& collation = PinyinCollation();
  std::mt19937 random(1216);
  for (int round = 0; round < 40000; ++round) {
    const std::string a = RandomPieces(random, static_cast<int>(random() % 12));
    // Mostly a copy of a cut at any byte, even inside a character, then
    // continued differently; the words compared at once must not hide the
    // difference.
    std::string b = RandomPieces(random, static_cast<int>(random() % 12));
    if (random() % 4 != 0) b = a.substr(0, random() % (a.size() + 1)) + b;
    // Sometimes a itself followed by spaces or NULs: equal to it, but for
    // the spaces under the binary rule.
    if (random() % 8 == 0) b = a + std::string(random() % 3, random() % 2 ? ' ' : '\0');
    // Sometimes the same letters in another case, which only a comparison
    // that ignores case sees as equal.
    if (random() % 3 == 0) {
      for (char& c : b) {
        if (std::isalpha(static_cast<unsigned char>(c)) && random() % 2 == 0) c ^= 0x20;
      }
    }
    for (CollationRule rule :
         {CollationRule::kIgnoreCase, CollationRule::kExactCase, CollationRule::kBinary}) {
      ASSERT_EQ(Order(collation, a, b, rule), ReferenceOrder(a, b, rule))
          << testing::PrintToString(a) << " " << testing::PrintToString(b) << " "
          << static_cast<int>(rule);
    }
  }
}

}  // namespace
}  // namespace trelun
