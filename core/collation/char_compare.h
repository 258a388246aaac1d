#pragma once
// The one order of text in this system: ASCII bytes by value (letters
// through their upper-case form unless the comparison is case-sensitive, so
// "_" sorts after "A") before every other character; ideographs
// U+4E00..U+9FA5 by the rank of their pinyin syllable, then by code point;
// every other character by code point. Trailing NUL bytes are not part of a
// text. Trailing spaces do not count either: the shorter text compares as if
// padded with spaces ("a" = "a ", "a\t" < "a" < "a!").
//
// The binary rule of binary collations orders the bytes themselves, as
// memcmp does (core/text/byte_order.h): every byte counts, letter case and
// trailing spaces too, no character is decoded and no pinyin rank applies,
// and a text that is a prefix of another sorts first. Only trailing NULs
// still do not count, as they are no part of a text. The padded binary rule
// of the _bin collations orders the bytes the same way but for the end: the
// shorter text compares as if padded with spaces, so trailing spaces do not
// count ("a" = "a ", "a\t" < "a" < "a!").
//
// Lengths are byte counts; a length of 0 or less means the text ends at its
// NUL. Bytes that do not form a well-formed UTF-8 character order as single
// characters after every code point (core/text/utf8_order.h), so any byte
// string has a total order and no comparison reads beyond the lengths it is
// given.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// How letter case and trailing spaces count in a comparison.
enum class CollationRule : uint8_t {
  kIgnoreCase,  // letters through their upper-case form; trailing spaces ignored
  kExactCase,   // letter case counts; trailing spaces ignored
  kBinary,      // bytes in memcmp order, every one counting (binary strings)
  kPaddedBinary,  // bytes in memcmp order, the shorter text padded with spaces (_bin collations)
};

class CCharCompare {
 public:
  static constexpr char32_t kFirstIdeograph = 0x4E00;
  static constexpr char32_t kLastIdeograph = 0x9FA5;
  // The rank table covers the whole block up to U+9FAF.
  static constexpr size_t kRankTableSize = 0x9FAF - kFirstIdeograph + 1;

  CCharCompare() { ranks_.fill(0); }

  // Fills the rank table from reading records (see pinyin_record.h). A
  // record whose syllable is not in the program's list keeps rank 0.
  // Returns kOk, kNullArgument for null records, kBadArgument when size is
  // not a whole number of records.
  [[nodiscard]] int BuildPinyinTable(const uint8_t* records, size_t size);

  // Rank of an ideograph's syllable (1-based), 0 when it has no reading or
  // the code point is outside the table.
  int16_t Rank(char32_t codePoint) const;

  // Negative when a sorts before b, 0 when equal, positive when after.
  int32_t Compare(const char* a, int32_t aLength, const char* b, int32_t bLength,
                  CollationRule rule) const;

  // Compares the literal prefix of a compiled LIKE pattern (everything
  // before its first "%", leading wildcards skipped, "_" standing for any
  // one character) with a text: 0 when the text begins with that prefix
  // (padded with spaces, unless the rule is binary), otherwise the order of
  // the prefix against the text, consistent with Compare, so the texts that
  // match lie in one range of an index. (Not so, but under the binary rule,
  // for a prefix that ends inside a character, ill-formed: the texts that
  // complete that character begin with its bytes but sort by the
  // character.) patternLength is the compiled length
  // (core/text/like_pattern.h); 0 or less is the empty pattern.
  int32_t ComparePattern(const char* pattern, int32_t patternLength, const char* text,
                         int32_t textLength, CollationRule rule) const;

 private:
  struct Bytes {
    const uint8_t* data;
    size_t size;
  };

  // Order of texts whose first `difference` bytes are equal, where one of
  // them may end (the shorter one, or one with only NULs from there on):
  // trailing NULs come off first. Not for the binary rule.
  int32_t CompareAtEnd(Bytes a, Bytes b, size_t difference, CollationRule rule) const;
  // Order of texts whose first common bytes are equal, common being the
  // length of the shorter one, neither ending with a NUL; the shorter is
  // padded with spaces. Not for the binary rule.
  int32_t ComparePrefixed(Bytes a, Bytes b, size_t common, CollationRule rule) const;
  // Order of a LIKE literal against the rest of a text: 0 when the rest
  // begins with the literal, or (but under the binary rule) when the rest
  // ends early and the literal goes on with spaces only.
  int32_t CompareLiteral(Bytes literal, Bytes rest, CollationRule rule) const;
  int32_t CompareFromDifference(Bytes a, Bytes b, size_t difference, bool fold) const;
  int32_t CompareCharacterAt(Bytes a, Bytes b, size_t position, bool fold) const;
  int32_t CompareNonAscii(int32_t aKey, int32_t bKey) const;

  std::array<int16_t, kRankTableSize> ranks_;
};

}  // namespace trelun
