#include "core/collation/pinyin_syllables.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/text/text_field.h"

namespace trelun {

namespace {

constexpr std::string_view kSyllables[] = {
#include "core/collation/pinyin_syllables.inc"
};
constexpr size_t kSyllableCount = std::size(kSyllables);
static_assert(kSyllableCount < 0x7FFF, "ranks are signed 16-bit");

// Entry k is the position of the first syllable that begins with letter k
// ('a' = 0) or, when none does, of the next letter's first syllable; entry
// 26 is the end of the list.
constexpr std::array<size_t, 27> BuildFirstLetterIndex() {
  std::array<size_t, 27> index{};
  size_t position = 0;
  for (size_t letter = 0; letter < 26; ++letter) {
    while (position < kSyllableCount &&
           static_cast<size_t>(kSyllables[position][0] - 'a') < letter) {
      ++position;
    }
    index[letter] = position;
  }
  index[26] = kSyllableCount;
  return index;
}

constexpr std::array<size_t, 27> kFirstLetterIndex = BuildFirstLetterIndex();

}  // namespace

std::span<const std::string_view> PinyinSyllables() { return kSyllables; }

int16_t PinyinSyllableRank(const char* field) {
  const std::string_view syllable = ReadTextField(field, kPinyinSyllableWidth);
  if (syllable.empty() || syllable[0] < 'a' || syllable[0] > 'z') return 0;
  const size_t letter = static_cast<size_t>(syllable[0] - 'a');
  const auto first = kSyllables + kFirstLetterIndex[letter];
  const auto last = kSyllables + kFirstLetterIndex[letter + 1];
  const auto found = std::lower_bound(first, last, syllable);
  if (found == last || *found != syllable) return 0;
  return static_cast<int16_t>(found - kSyllables + 1);
}

}  // namespace trelun
