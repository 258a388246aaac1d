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

// The process's collation object, built from the compiled-in reading table
// on first use (thread-safe) and kept until the process ends.
const CCharCompare& PinyinCollation();

// Order of text a against text b (see CCharCompare::Compare): letter case
// ignored unless the case-sensitivity setting says otherwise, trailing
// spaces ignored; a binary column kind orders the bytes themselves. With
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
