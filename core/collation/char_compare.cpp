#include "core/collation/char_compare.h"

#include <algorithm>
#include <cstring>

#include "core/collation/pinyin_record.h"
#include "core/collation/pinyin_syllables.h"
#include "core/text/byte_order.h"
#include "core/text/like_pattern.h"
#include "core/text/utf8_char.h"
#include "core/text/utf8_order.h"
#include "platform/utf8_char.h"

namespace trelun {

namespace {

inline bool Folds(CollationRule rule) { return rule == CollationRule::kIgnoreCase; }

// The byte count of a text; a length of 0 or less means it ends at its NUL.
inline size_t TextLength(const uint8_t* text, int32_t length) {
  if (text == nullptr) return 0;
  return length > 0 ? static_cast<size_t>(length)
                    : std::strlen(reinterpret_cast<const char*>(text));
}

// The byte count without trailing NULs.
inline size_t WithoutTrailingNuls(const uint8_t* text, size_t size) {
  while (size > 0 && text[size - 1] == 0) --size;
  return size;
}

// Order of the rest of a longer text against the spaces that pad the
// shorter one: 0 when the rest is spaces only, else whether its first other
// character sorts before or after a space. That character's first byte
// decides: below 0x20 only ASCII characters; a NUL there is a character
// too, the text having no trailing NULs.
int32_t OrderAgainstSpaces(const uint8_t* rest, size_t size) {
  size_t i = 0;
  while (i < size && rest[i] == ' ') ++i;
  if (i == size) return 0;
  return rest[i] < ' ' ? -1 : 1;
}

// The binary rule: the bytes in memcmp order. A difference inside the
// common length decides as it is, even at a NUL (a text with only NULs from
// there on ends there, and so sorts first all the same); only when one text
// is a prefix of the other must the rest of the longer be looked at, as
// trailing NULs do not count.
int32_t CompareBinary(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  const size_t common = std::min(aSize, bSize);
  const int32_t order = CompareByteStrings(a, common, b, common);
  if (order != 0 || aSize == bSize) return order;
  const bool aLonger = aSize > bSize;
  const uint8_t* rest = (aLonger ? a : b) + common;
  if (WithoutTrailingNuls(rest, (aLonger ? aSize : bSize) - common) == 0) return 0;
  return aLonger ? 1 : -1;
}

// The padded binary rule: the bytes in memcmp order up to the end of the
// shorter text, trailing NULs left out first (a NUL that faces a space would
// otherwise decide), then the rest of the longer against the spaces that pad
// the shorter.
int32_t ComparePaddedBinary(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  aSize = WithoutTrailingNuls(a, aSize);
  bSize = WithoutTrailingNuls(b, bSize);
  const size_t common = std::min(aSize, bSize);
  const int32_t order = CompareByteStrings(a, common, b, common);
  if (order != 0 || aSize == bSize) return order;
  const bool aLonger = aSize > bSize;
  const int32_t longerOrder = OrderAgainstSpaces((aLonger ? a : b) + common, (aLonger ? aSize : bSize) - common);
  return aLonger ? longerOrder : -longerOrder;
}

inline bool IsBytewise(CollationRule rule) {
  return rule == CollationRule::kBinary || rule == CollationRule::kPaddedBinary;
}

inline bool IsRankedIdeograph(int32_t key) {
  return key >= static_cast<int32_t>(CCharCompare::kFirstIdeograph) &&
         key <= static_cast<int32_t>(CCharCompare::kLastIdeograph);
}

}  // namespace

int CCharCompare::BuildPinyinTable(const uint8_t* records, size_t size) {
  if (records == nullptr) return kNullArgument;
  if (size % sizeof(PinyinRecord) != 0) return kBadArgument;
  for (size_t i = 0; i < PinyinRecordCount(size); ++i) {
    const PinyinRecord record = ReadPinyinRecord(records, i);
    const char32_t codePoint = PinyinRecordCodePoint(record);
    if (codePoint < kFirstIdeograph || codePoint - kFirstIdeograph >= kRankTableSize) continue;
    ranks_[codePoint - kFirstIdeograph] = PinyinSyllableRank(record.syllable);
  }
  return kOk;
}

int16_t CCharCompare::Rank(char32_t codePoint) const {
  if (codePoint < kFirstIdeograph || codePoint - kFirstIdeograph >= kRankTableSize) return 0;
  return ranks_[codePoint - kFirstIdeograph];
}

int32_t CCharCompare::CompareNonAscii(int32_t aKey, int32_t bKey) const {
  if (IsRankedIdeograph(aKey) && IsRankedIdeograph(bKey)) {
    const int32_t aRank = Rank(static_cast<char32_t>(aKey));
    const int32_t bRank = Rank(static_cast<char32_t>(bKey));
    if (aRank != bRank) return aRank - bRank;
  }
  return aKey - bKey;
}

int32_t CCharCompare::CompareCharacterAt(Bytes a, Bytes b, size_t position, bool fold) const {
  const uint8_t x = a.data[position];
  const uint8_t y = b.data[position];
  if (x < 0x80 || y < 0x80) return AsciiByteOrder(x, y, fold);
  return CompareNonAscii(Utf8OrderKey(a.data + position, a.size - position),
                         Utf8OrderKey(b.data + position, b.size - position));
}

int32_t CCharCompare::CompareFromDifference(Bytes a, Bytes b, size_t difference, bool fold) const {
  const size_t start = Utf8CharacterStart(a.data, b.data, difference);
  const int32_t order = CompareCharacterAt(a, b, start, fold);
  // Equal keys at the start mean both texts hold the same malformed lead
  // byte there; the bytes up to the difference are then single characters.
  if (order == 0 && start != difference) return CompareCharacterAt(a, b, difference, fold);
  return order;
}

int32_t CCharCompare::ComparePrefixed(Bytes a, Bytes b, size_t common, CollationRule rule) const {
  if (a.size == b.size) return 0;
  const bool aLonger = a.size > b.size;
  const Bytes& longer = aLonger ? a : b;
  // The shorter text may end inside a character of the longer one: then its
  // cut-off lead byte is a character of its own and orders as one. When
  // both hold that malformed lead, the longer goes on with a stray
  // continuation byte, a character after every other and after a space.
  int32_t longerOrder = 1;
  const size_t start = Utf8LeadBefore(longer.data, common);
  if (start != common) {
    const int32_t order = CompareCharacterAt(a, b, start, Folds(rule));
    if (order != 0) return order;
  } else {
    longerOrder = OrderAgainstSpaces(longer.data + common, longer.size - common);
  }
  return aLonger ? longerOrder : -longerOrder;
}

int32_t CCharCompare::CompareAtEnd(Bytes a, Bytes b, size_t difference, CollationRule rule) const {
  a.size = WithoutTrailingNuls(a.data, a.size);
  b.size = WithoutTrailingNuls(b.data, b.size);
  const size_t common = std::min(a.size, b.size);
  // A NUL at the difference that is not trailing is a character like others.
  if (difference < common) return CompareFromDifference(a, b, difference, Folds(rule));
  return ComparePrefixed(a, b, common, rule);
}

int32_t CCharCompare::Compare(const char* a, int32_t aLength, const char* b, int32_t bLength,
                              CollationRule rule) const {
  // Trailing NULs are not part of a text, but they need not be stripped
  // first: a difference inside the common length between two bytes that
  // are not NUL orders the texts the same either way. Only a text that is a
  // prefix of the other, or a NUL at the difference, needs a look at the
  // ends, which spares hot index searches a read of each key's far end.
  const auto* aData = reinterpret_cast<const uint8_t*>(a);
  const auto* bData = reinterpret_cast<const uint8_t*>(b);
  const Bytes x{aData, TextLength(aData, aLength)};
  const Bytes y{bData, TextLength(bData, bLength)};
  if (rule == CollationRule::kBinary) return CompareBinary(x.data, x.size, y.data, y.size);
  if (rule == CollationRule::kPaddedBinary) return ComparePaddedBinary(x.data, x.size, y.data, y.size);
  const bool fold = Folds(rule);
  const size_t common = std::min(x.size, y.size);
  const size_t difference = FirstTextDifference(x.data, y.data, common, fold);
  if (difference == common) {
    if (x.size == y.size) return 0;
    return CompareAtEnd(x, y, difference, rule);
  }
  // Most texts differ at an ASCII byte facing another ASCII byte or the
  // first byte of a character: the ASCII byte decides at once. The rest,
  // kept out of line so that this path stays short, decodes.
  const uint8_t xByte = x.data[difference];
  const uint8_t yByte = y.data[difference];
  if (xByte == 0 || yByte == 0) return CompareAtEnd(x, y, difference, rule);
  if ((xByte < 0x80 && !platform::IsUtf8Continuation(yByte)) ||
      (yByte < 0x80 && !platform::IsUtf8Continuation(xByte))) {
    return AsciiByteOrder(xByte, yByte, fold);
  }
  return CompareFromDifference(x, y, difference, fold);
}

int32_t CCharCompare::CompareLiteral(Bytes literal, Bytes rest, CollationRule rule) const {
  const size_t common = std::min(literal.size, rest.size);
  if (IsBytewise(rule)) {
    // A rest shorter than the literal is a prefix of it, or differs first;
    // padded, it ends in spaces that the literal may go on with.
    const int32_t order = CompareByteStrings(literal.data, common, rest.data, common);
    if (order != 0 || literal.size <= rest.size) return order;
    if (rule == CollationRule::kBinary) return 1;
    return OrderAgainstSpaces(literal.data + common, literal.size - common);
  }
  const size_t difference = FirstTextDifference(literal.data, rest.data, common, Folds(rule));
  if (difference < common) return CompareFromDifference(literal, rest, difference, Folds(rule));
  return literal.size <= rest.size ? 0 : ComparePrefixed(literal, rest, common, rule);
}

int32_t CCharCompare::ComparePattern(const char* pattern, int32_t patternLength, const char* text,
                                     int32_t textLength, CollationRule rule) const {
  const auto* p = reinterpret_cast<const uint8_t*>(pattern);
  const size_t patternSize = p != nullptr && patternLength > 0 ? static_cast<size_t>(patternLength) : 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const size_t textSize = WithoutTrailingNuls(t, TextLength(t, textLength));
  LikeToken token = ReadLikeToken(p, patternSize, 0);
  while (token.kind == kLikeAnyChars || token.kind == kLikeOneChar) {
    token = ReadLikeToken(p, patternSize, token.next);
  }
  // Up to the first "%": each literal compares with the text from where
  // the one before it ended, "_" moves the text on by one whole character.
  // Once the text has ended, the literals compare with the spaces that pad
  // it, and "_" takes a space; under the binary rule the text then sorts
  // before the prefix. Trailing "_" therefore bound nothing.
  size_t j = 0;
  for (; token.kind == kLikeOneChar || token.kind == kLikeLiteral;
       token = ReadLikeToken(p, patternSize, token.next)) {
    if (token.kind == kLikeOneChar) {
      j += Utf8CharSize(t + j, textSize - j);
      continue;
    }
    const int32_t order = CompareLiteral(Bytes{token.bytes, token.size}, Bytes{t + j, textSize - j}, rule);
    if (order != 0) return order;
    j = std::min(j + token.size, textSize);
  }
  return 0;
}

}  // namespace trelun
