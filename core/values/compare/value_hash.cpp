#include "core/values/compare/value_hash.h"

#include <cmath>
#include <cstring>

#include "core/values/cell/cell_views.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

constexpr uint64_t kBase = 131;
constexpr uint64_t kWordBase = 1000000000u;
constexpr int kGroupWords = 4;
constexpr size_t kPrefixBytes = 16;

// Sum over runs of four words, the first word of each run first.
uint64_t HashWordRuns(const uint32_t* words, int count) {
  uint64_t sum = 0;
  for (int start = 0; start < count; start += kGroupWords) {
    uint64_t group = 0;
    for (int i = start; i < count && i < start + kGroupWords; ++i) group = group * kBase + words[i];
    sum += group;
  }
  return sum;
}

uint64_t HashMagnitude(uint64_t m) {
  const uint32_t words[3] = {static_cast<uint32_t>(m % kWordBase),
                             static_cast<uint32_t>(m / kWordBase % kWordBase),
                             static_cast<uint32_t>(m / kWordBase / kWordBase)};
  const int count = words[2] != 0 ? 3 : words[1] != 0 ? 2 : 1;
  return HashWordRuns(words, count);
}

// Little-endian base-10^9 words with room for a magnitude of four limbs
// shifted by up to 127 decimal places in either direction.
struct DecimalWords {
  static constexpr int kCapacity = 24;
  uint32_t word[kCapacity] = {};
  int count = 0;

  void MultiplyByPowerOfTen(int digits) {  // 0 < digits < 9
    uint64_t carry = 0;
    for (int i = 0; i < count; ++i) {
      const uint64_t v = uint64_t{word[i]} * kPowersOfTen[digits] + carry;
      word[i] = static_cast<uint32_t>(v % kWordBase);
      carry = v / kWordBase;
    }
    if (carry != 0) word[count++] = static_cast<uint32_t>(carry);
  }
  void ShiftUpWords(int n) {
    std::memmove(word + n, word, sizeof(uint32_t) * static_cast<size_t>(count));
    std::memset(word, 0, sizeof(uint32_t) * static_cast<size_t>(n));
    count += n;
  }
  void TrimHigh() {
    while (count > 0 && word[count - 1] == 0) --count;
  }
};

uint64_t HashDecimal(const DecimalValue& value) {
  DecimalWords m;
  m.count = value.LimbCount() > kDecimalMaxLimbs ? kDecimalMaxLimbs : value.LimbCount();
  for (int i = 0; i < m.count; ++i) m.word[i] = value.Limb(i);
  m.TrimHigh();
  if (m.count == 0) return 0;
  const int scale = value.scale;
  if (scale < 0) {
    m.ShiftUpWords(-scale / 9);
    if (-scale % 9 != 0) m.MultiplyByPowerOfTen(-scale % 9);
    return HashWordRuns(m.word, m.count);
  }
  int fraction_digits = scale;
  if (scale % 9 != 0) {
    m.MultiplyByPowerOfTen(9 - scale % 9);
    fraction_digits += 9 - scale % 9;
  }
  const int fraction_words = fraction_digits / 9;
  // Integer words sit above the fraction words.
  uint64_t hash = 0;
  if (m.count > fraction_words) hash = HashWordRuns(m.word + fraction_words, m.count - fraction_words);
  // Fraction words from the point down: r1 is the word just below the
  // integer part (zero when the magnitude does not reach it); zero words at
  // the far end are dropped.
  uint32_t fraction[DecimalWords::kCapacity];
  int lowest = 0;
  while (lowest < fraction_words && lowest < m.count && m.word[lowest] == 0) ++lowest;
  int n = 0;
  for (int i = fraction_words - 1; i >= lowest; --i) fraction[n++] = i < m.count ? m.word[i] : 0;
  if (lowest < fraction_words && lowest < m.count) hash += HashWordRuns(fraction, n);
  return hash;
}

// Folds one text byte: digits count in their own base, letters of either
// case as 10-35 in another, every other byte in a third.
struct TextFold {
  uint64_t digit_base;
  uint64_t letter_base;
  uint64_t other_base;
  bool other_signed;  // bytes from 0x80 up count negative
};
constexpr TextFold kKeyFold{10, 37, kBase, true};
constexpr TextFold kPrefixFold{11, 11, 83, false};

void FoldTextByte(uint64_t& acc, unsigned char c, const TextFold& fold) {
  if (c >= '0' && c <= '9') {
    acc = acc * fold.digit_base + (c - 48u);
  } else if (c >= 'A' && c <= 'Z') {
    acc = acc * fold.letter_base + (c - 55u);
  } else if (c >= 'a' && c <= 'z') {
    acc = acc * fold.letter_base + (c - 87u);
  } else {
    const int64_t value = fold.other_signed ? static_cast<signed char>(c) : c;
    acc = acc * fold.other_base + static_cast<uint64_t>(value);
  }
}

size_t WithoutTrailingSpaces(const unsigned char* text, size_t size) {
  while (size > 0 && text[size - 1] == ' ') --size;
  return size;
}

const unsigned char* BytesOf(const ValueCell& v) {
  return reinterpret_cast<const unsigned char*>(v.Text());
}

int64_t DateTimeSeconds(const ValueCell& v) {
  const double seconds = std::trunc(v.Double() * 86400.0 + 0.5);
  // Out of the 64-bit range only for values no date routine produces.
  if (!(std::fabs(seconds) < 9.2e18)) return 0;
  return static_cast<int64_t>(seconds);
}

uint64_t TimeSeconds(const ValueCell& v) {
  const TimeParts t = TimePartsOf(v);
  return static_cast<uint64_t>(((int64_t{t.days} * 24 + t.hour) * 60 + t.minute) * 60 + t.second);
}

uint64_t DateFields(const ValueCell& v) {
  const DateParts d = DatePartsOf(v);
  return static_cast<uint64_t>(int64_t{d.year} * 373 + d.month * 31 + d.day);
}

uint64_t RawPayload(const ValueCell& v) { return static_cast<uint64_t>(v.Bigint()); }

// How a key column's texts and BLOBs are folded: the whole key, or the
// prefix that disk index keys hash.
struct KeyTextForm {
  size_t byte_limit;
  TextFold text_fold;
  bool fold_blob_as_text;  // otherwise BLOB bytes go in raw, in the fold's other base
};
constexpr KeyTextForm kWholeKey{SIZE_MAX, kKeyFold, true};
constexpr KeyTextForm kKeyPrefix{kPrefixBytes, kPrefixFold, false};

void AddKeyColumnHash(const ValueCell& v, uint64_t& acc, int type_code, const KeyTextForm& form) {
  switch (type_code) {
    case 1: case 2: case 3: case 240: acc += HashValue(v); return;
    case 4: acc += static_cast<uint64_t>(DateTimeSeconds(v)); return;
    case 11: acc += TimeSeconds(v); return;
    case 12: acc += DateFields(v); return;
    case 13: acc += RawPayload(v); return;
    case 127: acc += HashMagnitude(HexLiteralValue(v)); return;
    case 6: case 30: case 31: {
      const unsigned char* text = BytesOf(v);
      if (text == nullptr) return;
      size_t end = 0;
      while (end < v.length && end < form.byte_limit && text[end] != 0) ++end;
      // Texts that differ only in trailing spaces compare equal.
      if (type_code == static_cast<int>(ValueType::Varchar)) end = WithoutTrailingSpaces(text, end);
      for (size_t i = 0; i < end; ++i) FoldTextByte(acc, text[i], form.text_fold);
      return;
    }
    case 8: {
      const unsigned char* bytes = BytesOf(v);
      if (bytes == nullptr) return;
      for (uint32_t i = 0; i < v.length && i < form.byte_limit; ++i) {
        if (form.fold_blob_as_text) {
          FoldTextByte(acc, bytes[i], form.text_fold);
        } else {
          acc = acc * form.text_fold.other_base + bytes[i];
        }
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

uint64_t HashValue(const ValueCell& value) {
  switch (value.type) {
    case ValueType::Int: {
      const int64_t x = value.Int();
      return HashMagnitude(static_cast<uint64_t>(x < 0 ? -x : x));
    }
    case ValueType::Bigint: {
      const int64_t x = value.Bigint();
      const uint64_t bits = static_cast<uint64_t>(x);
      return HashMagnitude(value.sign != 0 || x >= 0 ? bits : 0 - bits);
    }
    case ValueType::Double: {
      // A whole double converts to exactly its integer, so it hashes as
      // that integer does in every other type.
      DecimalValue number{};
      DecimalFromDouble(value.Double(), number);
      return number.type == ValueType::Decimal ? HashDecimal(number) : 0;
    }
    case ValueType::Decimal:
      return HashDecimal(value);
    default:
      return 0;
  }
}

void AddValueHash(const ValueCell& value, uint64_t& accumulator, int type_index) {
  AddKeyColumnHash(value, accumulator, type_index + 1, kWholeKey);
}

void AddValueHashPrefix(const ValueCell& value, uint64_t& accumulator) {
  AddKeyColumnHash(value, accumulator, static_cast<int>(value.type), kKeyPrefix);
}

}  // namespace trelun
