#include "core/collation/char_compare.h"

#include <algorithm>
#include <cstring>

#include "core/collation/pinyin_record.h"
#include "core/collation/pinyin_syllables.h"
#include "core/text/ascii_fold.h"
#include "core/text/like_pattern.h"
#include "core/text/utf8_char.h"
#include "platform/utf8_char.h"

namespace trelun {

namespace {

// Bytes that do not start a well-formed character order after every code
// point (U+10FFFF at most), by their byte value.
constexpr int32_t kMalformedByteKey = 0x200000;

// Every byte folded as FoldAsciiLetter folds it. One load per byte instead
// of two comparisons and a select: comparisons that ignore case fold every
// byte they look at.
constexpr std::array<uint8_t, 256> kFoldedByte = [] {
  std::array<uint8_t, 256> table{};
  for (size_t b = 0; b < table.size(); ++b) table[b] = FoldAsciiLetter(static_cast<uint8_t>(b));
  return table;
}();

inline bool SameByte(uint8_t x, uint8_t y, bool caseSensitive) {
  return x == y || (!caseSensitive && kFoldedByte[x] == kFoldedByte[y]);
}

// Order of two bytes of which at least one is ASCII: an ASCII byte sorts
// before every byte that starts another character.
inline int32_t AsciiOrder(uint8_t x, uint8_t y, bool caseSensitive) {
  return caseSensitive ? x - y : kFoldedByte[x] - kFoldedByte[y];
}

// The byte count of a text; a length of 0 or less means it ends at its NUL.
inline size_t TextLength(const uint8_t* text, int32_t length) {
  if (text == nullptr) return 0;
  return length > 0 ? static_cast<size_t>(length)
                    : std::strlen(reinterpret_cast<const char*>(text));
}

// The bytes of a text without its trailing NULs.
inline size_t KeyLength(const uint8_t* text, int32_t length) {
  size_t size = TextLength(text, length);
  while (size > 0 && text[size - 1] == 0) --size;
  return size;
}

inline bool OnlyNuls(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// First position below n where the texts differ, n when none does. Equal
// 8-byte words are skipped at once: most keys share long prefixes.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n, bool caseSensitive) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      for (size_t end = i + 8; i < end; ++i) {
        if (!SameByte(a[i], b[i], caseSensitive)) return i;
      }
    } else {
      i += 8;
    }
  }
  for (; i < n; ++i) {
    if (!SameByte(a[i], b[i], caseSensitive)) return i;
  }
  return n;
}

// Start of the character of text that holds position d: the lead byte
// before d when it announces a sequence reaching d over continuation bytes,
// else d itself.
size_t LeadBefore(const uint8_t* text, size_t d) {
  if (!platform::IsUtf8Continuation(text[d])) return d;
  for (size_t back = 1; back <= 3 && back <= d; ++back) {
    const uint8_t byte = text[d - back];
    if (platform::IsUtf8Continuation(byte)) continue;
    return platform::Utf8LeadLength(byte) > back ? d - back : d;
  }
  return d;
}

// Start of the character that holds the first difference at d. The bytes
// before d are equal in both texts; when either byte at d continues a
// character, the character starts at the lead byte before it.
size_t CharacterStart(const uint8_t* a, const uint8_t* b, size_t d) {
  if (platform::IsUtf8Continuation(a[d])) return LeadBefore(a, d);
  if (platform::IsUtf8Continuation(b[d])) return LeadBefore(b, d);
  return d;
}

// Order key of the non-ASCII character at text[0]: its code point, or a key
// above every code point for a byte that starts no well-formed character.
int32_t NonAsciiKey(const uint8_t* text, size_t size) {
  // Ideographs, like every character from U+1000 to U+CFFF, are three bytes
  // led by 0xE1..0xEC. No overlong form or surrogate starts with those lead
  // bytes, so two continuation bytes after one make a well-formed character
  // and the full check can be skipped.
  if (size >= 3 && static_cast<uint8_t>(text[0] - 0xE1) <= 0xEC - 0xE1 &&
      platform::IsUtf8Continuation(text[1]) && platform::IsUtf8Continuation(text[2])) {
    return static_cast<int32_t>(platform::Utf8SequenceValue(text, 3));
  }
  char32_t codePoint;
  if (platform::DecodeUtf8Strict(text, size, codePoint) == 0) return kMalformedByteKey + text[0];
  return static_cast<int32_t>(codePoint);
}

inline bool IsRankedIdeograph(int32_t key) {
  return key >= static_cast<int32_t>(CCharCompare::kFirstIdeograph) &&
         key <= static_cast<int32_t>(CCharCompare::kLastIdeograph);
}

}  // namespace

int CCharCompare::BuildPinyinTable(const uint8_t* records, size_t size) {
  if (records == nullptr) return 4;
  if (size % sizeof(PinyinRecord) != 0) return 25;
  for (size_t i = 0; i < PinyinRecordCount(size); ++i) {
    const PinyinRecord record = ReadPinyinRecord(records, i);
    const char32_t codePoint = PinyinRecordCodePoint(record);
    if (codePoint < kFirstIdeograph || codePoint - kFirstIdeograph >= kRankTableSize) continue;
    ranks_[codePoint - kFirstIdeograph] = PinyinSyllableRank(record.syllable);
  }
  return 0;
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

int32_t CCharCompare::CompareCharacterAt(Bytes a, Bytes b, size_t position,
                                         bool caseSensitive) const {
  const uint8_t x = a.data[position];
  const uint8_t y = b.data[position];
  if (x < 0x80 || y < 0x80) return AsciiOrder(x, y, caseSensitive);
  return CompareNonAscii(NonAsciiKey(a.data + position, a.size - position),
                         NonAsciiKey(b.data + position, b.size - position));
}

int32_t CCharCompare::CompareFromDifference(Bytes a, Bytes b, size_t difference,
                                            bool caseSensitive) const {
  const size_t start = CharacterStart(a.data, b.data, difference);
  const int32_t order = CompareCharacterAt(a, b, start, caseSensitive);
  // Equal keys at the start mean both texts hold the same malformed lead
  // byte there; the bytes up to the difference are then single characters.
  if (order == 0 && start != difference) return CompareCharacterAt(a, b, difference, caseSensitive);
  return order;
}

int32_t CCharCompare::ComparePrefixed(Bytes a, Bytes b, size_t common, bool caseSensitive) const {
  const Bytes& longer = a.size > b.size ? a : b;
  if (OnlyNuls(longer.data + common, longer.size - common)) return 0;
  // The shorter text may end inside a character of the longer one: then its
  // cut-off lead byte is a character of its own and orders as one.
  const size_t start = LeadBefore(longer.data, common);
  if (start != common) {
    const int32_t order = CompareCharacterAt(a, b, start, caseSensitive);
    if (order != 0) return order;
  }
  return a.size > b.size ? 1 : -1;
}

int32_t CCharCompare::Compare(const char* a, int32_t aLength, const char* b, int32_t bLength,
                              bool caseSensitive) const {
  // Trailing NULs are not part of a text, but they need not be stripped
  // first: NUL is the smallest byte, so a difference inside the common
  // length orders the texts the same either way. Only a text that is a
  // prefix of the other needs a look at the rest, which spares hot index
  // searches a read of each key's far end.
  const auto* aData = reinterpret_cast<const uint8_t*>(a);
  const auto* bData = reinterpret_cast<const uint8_t*>(b);
  const Bytes x{aData, TextLength(aData, aLength)};
  const Bytes y{bData, TextLength(bData, bLength)};
  const size_t common = std::min(x.size, y.size);
  const size_t difference = FirstDifference(x.data, y.data, common, caseSensitive);
  if (difference == common) return ComparePrefixed(x, y, common, caseSensitive);
  // Most texts differ at an ASCII byte facing another ASCII byte or the
  // first byte of a character: the ASCII byte decides at once. The rest,
  // kept out of line so that this path stays short, decodes.
  const uint8_t xByte = x.data[difference];
  const uint8_t yByte = y.data[difference];
  if ((xByte < 0x80 && !platform::IsUtf8Continuation(yByte)) ||
      (yByte < 0x80 && !platform::IsUtf8Continuation(xByte))) {
    return AsciiOrder(xByte, yByte, caseSensitive);
  }
  return CompareFromDifference(x, y, difference, caseSensitive);
}

int32_t CCharCompare::ComparePattern(const char* pattern, int32_t patternLength, const char* text,
                                     int32_t textLength, bool caseSensitive) const {
  static constexpr uint8_t kEmpty[1] = {0};
  const auto* p = pattern ? reinterpret_cast<const uint8_t*>(pattern) : kEmpty;
  size_t patternSize = KeyLength(p, patternLength);
  while (patternSize > 0 && (*p == kLikeAnyChars || *p == kLikeOneChar)) {
    ++p;
    --patternSize;
  }
  // The literal prefix ends at the first "%"; trailing "_" bound nothing.
  const void* anyChars = patternSize > 0 ? std::memchr(p, kLikeAnyChars, patternSize) : nullptr;
  if (anyChars != nullptr) patternSize = static_cast<size_t>(static_cast<const uint8_t*>(anyChars) - p);
  while (patternSize > 0 && p[patternSize - 1] == kLikeOneChar) --patternSize;

  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const size_t textSize = KeyLength(t, textLength);
  // Bytes from (runP, runT) on are compared in step; a "_" moves the text
  // on by one whole character and starts a new run.
  size_t i = 0, j = 0, runP = 0, runT = 0;
  while (i < patternSize) {
    if (j >= textSize) return 1;  // the text is shorter than the prefix: it sorts first
    if (p[i] == kLikeOneChar) {
      j += Utf8CharSize(t + j, textSize - j);
      runP = ++i;
      runT = j;
    } else if (SameByte(p[i], t[j], caseSensitive)) {
      ++i;
      ++j;
    } else {
      return CompareFromDifference(Bytes{p + runP, patternSize - runP},
                                   Bytes{t + runT, textSize - runT}, i - runP, caseSensitive);
    }
  }
  return 0;
}

}  // namespace trelun
