/*
 * Scores two texts by splitting each into packed characters and measuring the longest common
 * subsequence of the two arrays. All scratch memory comes from the caller's pool; a std::bad_alloc
 * from it becomes a null pointer and in the end the result -1. Each Release must name the same
 * count as its Allocate, because a memory resource is told the block's size when it gets it back.
 */
#include "core/collation/text_similarity.h"

#include <algorithm>
#include <new>

#include "platform/utf8_char.h"

namespace trelun {

namespace {

// Bytes of the character a lead byte starts in this packing: 0 for a NUL
// and for a byte that starts no sequence of at most four bytes.
size_t PackedCharSize(uint8_t lead) {
  const size_t length = lead == 0 ? 0 : platform::Utf8LongFormLength(lead);
  // The packed code is 32 bits wide, so longer sequences have no room in it.
  return length <= 4 ? length : 0;
}

template <typename T>
T* Allocate(std::pmr::memory_resource& pool, size_t count) {
  // A count of 0 still asks for one element, so null means only that the pool failed; Release
  // applies the same minimum.
  if (count == 0) count = 1;
  try {
    return static_cast<T*>(pool.allocate(count * sizeof(T), alignof(T)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

template <typename T>
void Release(std::pmr::memory_resource& pool, T* data, size_t count) {
  if (data != nullptr) pool.deallocate(data, std::max<size_t>(count, 1) * sizeof(T), alignof(T));
}

// Length of the longest common subsequence, keeping two rows of the
// dynamic programme instead of the whole table.
int64_t CommonSubsequenceLength(std::pmr::memory_resource& pool, const uint32_t* a, size_t aCount,
                                const uint32_t* b, size_t bCount) {
  uint32_t* rows = Allocate<uint32_t>(pool, 2 * (bCount + 1));
  if (rows == nullptr) return -1;
  uint32_t* previous = rows;
  uint32_t* current = rows + bCount + 1;
  std::fill(previous, previous + bCount + 1, 0u);
  current[0] = 0;
  for (size_t i = 0; i < aCount; ++i) {
    for (size_t j = 0; j < bCount; ++j) {
      // For "abc" against "ac" the rows become 1 1, then 1 1, then 1 2, so the length is 2.
      current[j + 1] = a[i] == b[j] ? previous[j] + 1 : std::max(previous[j + 1], current[j]);
    }
    std::swap(previous, current);
  }
  // The last swap left the finished row in previous.
  const int64_t length = previous[bCount];
  Release(pool, rows, 2 * (bCount + 1));
  return length;
}

}  // namespace

uint32_t* SplitUtf8Chars(std::pmr::memory_resource& pool, const char* text, int32_t length,
                         int32_t& count) {
  count = 0;
  const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  uint32_t* chars = Allocate<uint32_t>(pool, size);
  if (chars == nullptr || text == nullptr) return chars;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < size) {
    const size_t charSize = PackedCharSize(bytes[i]);
    // Only one byte is skipped, so a character that starts right after a stray byte is still
    // found.
    if (charSize == 0 || charSize > size - i) {
      ++i;
      continue;
    }
    uint32_t packed = 0;
    // The bytes C3 A9 become 0xC3A9.
    for (size_t k = 0; k < charSize; ++k) packed = (packed << 8) | bytes[i + k];
    chars[count++] = packed;
    i += charSize;
  }
  return chars;
}

double TextSimilarity(std::pmr::memory_resource& pool, const char* a, int32_t aLength,
                      const char* b, int32_t bLength) {
  if (a == nullptr || b == nullptr) return -1;
  if (aLength <= 0 || bLength <= 0) return 0;
  int32_t aCount = 0;
  int32_t bCount = 0;
  uint32_t* aChars = SplitUtf8Chars(pool, a, aLength, aCount);
  uint32_t* bChars = SplitUtf8Chars(pool, b, bLength, bCount);
  double result = -1;
  if (aChars != nullptr && bChars != nullptr) {
    if (aCount == 0 || bCount == 0) {
      result = 0;
    } else {
      const int64_t common = CommonSubsequenceLength(pool, aChars, static_cast<size_t>(aCount),
                                                     bChars, static_cast<size_t>(bCount));
      // A common length of 2 with 3 and 2 characters gives 2 * 200 / 5 = 80.
      if (common >= 0) result = static_cast<double>(common) * 200.0 / (aCount + bCount);
    }
  }
  // The arrays were allocated with one element per input byte, so the byte lengths go back here,
  // not the character counts.
  Release(pool, aChars, static_cast<size_t>(aLength));
  Release(pool, bChars, static_cast<size_t>(bLength));
  return result;
}

}  // namespace trelun
