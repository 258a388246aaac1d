#pragma once
// One record of the compiled-in pinyin reading table: the reading of one
// ideograph. The table is a flat array of these, sorted by code point.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/collation/pinyin_syllables.h"

namespace trelun {

struct PinyinRecord {
  uint8_t codePointLE[2];                 // ideograph, little-endian
  char syllable[kPinyinSyllableWidth];    // lowercase ASCII, NUL-padded
};
static_assert(sizeof(PinyinRecord) == 8);
static_assert(offsetof(PinyinRecord, codePointLE) == 0);
static_assert(offsetof(PinyinRecord, syllable) == 2);

inline size_t PinyinRecordCount(size_t bytes) { return bytes / sizeof(PinyinRecord); }

// Record `index` of a table that may sit at any alignment.
inline PinyinRecord ReadPinyinRecord(const uint8_t* records, size_t index) {
  PinyinRecord record;
  std::memcpy(&record, records + index * sizeof(PinyinRecord), sizeof record);
  return record;
}

inline char32_t PinyinRecordCodePoint(const PinyinRecord& record) {
  return static_cast<char32_t>(record.codePointLE[0] | (record.codePointLE[1] << 8));
}

}  // namespace trelun
