/*
 * Turns a column kind into a comparison rule and passes the texts to one collation object shared
 * by the whole process. The object is built by the first comparison that gets past the null
 * checks, and a table that fails to build ends the process. LIKE matching takes only the
 * letter-case choice from the rule and does not ask for the object.
 */
#include "core/collation/collation.h"

#include <cstdio>
#include <cstdlib>

#include "core/collation/pinyin_resource.h"
#include "core/collation/text_case_setting.h"
#include "core/text/like_pattern.h"

namespace trelun {

namespace {

CCharCompare BuildCollation() {
  const std::span<const uint8_t> records = PinyinRecordsResource();
  CCharCompare collation;
  if (collation.BuildPinyinTable(records.data(), records.size()) != kOk) {
    // The table is part of the program; a table that does not build means a
    // damaged program, and text must never be ordered another way.
    std::fprintf(stderr, "The compiled-in pinyin table is damaged (%zu bytes)\n", records.size());
    std::abort();
  }
  return collation;
}

// Any kind but the two binary ones, 0 included, follows the case setting, which is read anew on
// each call.
CollationRule RuleFor(int32_t columnKind) {
  if (columnKind == kBinaryColumnKind) return CollationRule::kBinary;
  if (columnKind == kPaddedBinaryColumnKind) return CollationRule::kPaddedBinary;
  return TextCaseSensitive() != 0 ? CollationRule::kExactCase : CollationRule::kIgnoreCase;
}

}  // namespace

const CCharCompare& PinyinCollation() {
  static const CCharCompare collation = BuildCollation();
  return collation;
}

int32_t CharCompare(const char* a, int32_t aLength, const char* b, int32_t bLength,
                    bool patternFlag, int32_t columnKind) {
  // Nulls are settled before patternFlag is looked at, so a null pattern also sorts after every
  // text.
  if (a == nullptr) return b == nullptr ? 0 : 1;
  if (b == nullptr) return -1;
  const CollationRule rule = RuleFor(columnKind);
  const CCharCompare& collation = PinyinCollation();
  return patternFlag ? collation.ComparePattern(a, aLength, b, bLength, rule)
                     : collation.Compare(a, aLength, b, bLength, rule);
}

int32_t LikeCompare(const char* text, int32_t textLength, const char* pattern,
                    int32_t patternLength, int32_t columnKind) {
  if (pattern == nullptr || patternLength < 1) return -1;
  // Both binary rules match with exact case, as kExactCase does.
  const int32_t caseRule = RuleFor(columnKind) == CollationRule::kIgnoreCase ? 0 : kLikeExactCase;
  return MatchLikePattern(text, textLength, pattern, patternLength, caseRule);
}

}  // namespace trelun
