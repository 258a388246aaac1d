#pragma once
// The one order of text in this system: ASCII bytes by value (letters folded
// to lower case unless the comparison is case-sensitive) before every other
// character; ideographs U+4E00..U+9FA5 by the rank of their pinyin syllable,
// then by code point; every other character by code point; a text that is a
// prefix of another sorts first. Trailing NUL bytes are not part of a text.
//
// Lengths are byte counts; a length of 0 or less means the text ends at its
// NUL. Bytes that do not form a well-formed UTF-8 character order as single
// characters after every code point, so any byte string has a total order
// and no comparison reads beyond the lengths it is given.
#include <array>
#include <cstddef>
#include <cstdint>

namespace trelun {

class CCharCompare {
 public:
  static constexpr char32_t kFirstIdeograph = 0x4E00;
  static constexpr char32_t kLastIdeograph = 0x9FA5;
  // The rank table covers the whole block up to U+9FAF.
  static constexpr size_t kRankTableSize = 0x9FAF - kFirstIdeograph + 1;

  CCharCompare() { ranks_.fill(0); }

  // Fills the rank table from reading records (see pinyin_record.h). A
  // record whose syllable is not in the program's list keeps rank 0.
  // Returns 0, 4 for null records, 25 when size is not a whole number of
  // records.
  int BuildPinyinTable(const uint8_t* records, size_t size);

  // Rank of an ideograph's syllable (1-based), 0 when it has no reading or
  // the code point is outside the table.
  int16_t Rank(char32_t codePoint) const;

  // Negative when a sorts before b, 0 when equal, positive when after.
  int32_t Compare(const char* a, int32_t aLength, const char* b, int32_t bLength,
                  bool caseSensitive) const;

  // Compares a LIKE pattern's literal prefix (everything before its first
  // "%", leading wildcards skipped, "_" standing for any one character)
  // with a text: 0 when the text begins with that prefix, otherwise the
  // order of the prefix against the text, consistent with Compare, so the
  // texts that match lie in one range of an index.
  int32_t ComparePattern(const char* pattern, int32_t patternLength, const char* text,
                         int32_t textLength, bool caseSensitive) const;

 private:
  struct Bytes {
    const uint8_t* data;
    size_t size;
  };

  // Order of texts whose first common bytes are equal, common being the
  // length of the shorter one.
  int32_t ComparePrefixed(Bytes a, Bytes b, size_t common, bool caseSensitive) const;
  int32_t CompareFromDifference(Bytes a, Bytes b, size_t difference, bool caseSensitive) const;
  int32_t CompareCharacterAt(Bytes a, Bytes b, size_t position, bool caseSensitive) const;
  int32_t CompareNonAscii(int32_t aKey, int32_t bKey) const;

  std::array<int16_t, kRankTableSize> ranks_;
};

}  // namespace trelun
