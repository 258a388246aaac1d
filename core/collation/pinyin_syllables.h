#pragma once
// The toneless pinyin syllables that ideographs are ranked by. The list is
// generated together with the reading records (tools/make_pinyin_table.py)
// and equals the set of syllables that the records use.
#include <cstdint>
#include <span>
#include <string_view>

namespace trelun {

// Longest syllable ("zhuang"); record fields have this width.
inline constexpr size_t kPinyinSyllableWidth = 6;

// All syllables in ascending byte order, "a" first.
std::span<const std::string_view> PinyinSyllables();

// 1-based position of a syllable field (kPinyinSyllableWidth bytes,
// NUL-padded) in the list, found through the first-letter index; 0 when the
// field holds no listed syllable.
int16_t PinyinSyllableRank(const char* field);

}  // namespace trelun
