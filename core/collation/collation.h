#pragma once
// Entry points of the one text collation: index keys, hash lookups,
// predicates and sorting all compare text through CharCompare, and LIKE
// predicates match through LikeCompare, so every program orders text the
// same way.
#include <cstdint>

#include "core/collation/char_compare.h"

namespace trelun {

// Column kind of a key column marked binary: the bytes in memcmp order (the
// binary rule of CCharCompare), every one counting, letter case and
// trailing spaces too.
inline constexpr int32_t kBinaryColumnKind = 2;
// Column kind of a key column of a _bin collation: the bytes in memcmp
// order, letter case counting, trailing spaces not (the padded binary rule).
inline constexpr int32_t kPaddedBinaryColumnKind = 3;

// How a column's or a value's texts order, as index definitions keep it per
// key part (the numbers are stored): by the one collation, by their bytes
// (binary strings), or by their bytes with trailing spaces not counting
// (_bin collations).
enum class TextOrder : uint8_t { kCollation = 0, kBytes = 1, kPaddedBytes = 2 };

// The column kind that CharCompare takes for an order.
inline int32_t ColumnKindOf(TextOrder order) {
  return order == TextOrder::kBytes ? kBinaryColumnKind
         : order == TextOrder::kPaddedBytes ? kPaddedBinaryColumnKind : 0;
}

// The order of two operands compared together: a binary string makes the
// comparison binary, else a _bin collation makes it padded binary.
inline TextOrder CommonTextOrder(TextOrder a, TextOrder b) {
  if (a == TextOrder::kBytes || b == TextOrder::kBytes) return TextOrder::kBytes;
  if (a == TextOrder::kPaddedBytes || b == TextOrder::kPaddedBytes) return TextOrder::kPaddedBytes;
  return TextOrder::kCollation;
}

// The process's collation object, built from the compiled-in reading table
// on first use (thread-safe) and kept until the process ends.
const CCharCompare& PinyinCollation();

// Order of text a against text b (see CCharCompare::Compare): letter case
// ignored unless the case-sensitivity setting says otherwise, trailing
// spaces ignored; a binary column kind orders the bytes themselves, a
// padded binary one the bytes with trailing spaces not counting. With
// patternFlag set, a is a compiled LIKE pattern of aLength bytes and its
// literal prefix is compared (CCharCompare::ComparePattern). A null text
// sorts after every text; two null texts are equal.
int32_t CharCompare(const char* a, int32_t aLength, const char* b, int32_t bLength,
                    bool patternFlag, int32_t columnKind);

// Matches a text against a compiled LIKE pattern whose length counts its
// NUL: 0 for a match, -1 for none and for a pattern length below 1. Letter
// case counts as in CharCompare; trailing spaces always count, as LIKE
// compares characters one by one. The pattern is not changed.
int32_t LikeCompare(const char* text, int32_t textLength, const char* pattern,
                    int32_t patternLength, int32_t columnKind);

}  // namespace trelun
