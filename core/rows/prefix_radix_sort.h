#pragma once
// Sorts records that lead with a 64-bit order prefix, in place: a
// most-significant-digit radix sort over the prefix's bytes, which moves
// each record about once per byte that tells records apart, and hands every
// group that the prefix cannot split further (equal prefixes, or a group
// small enough) to a comparison sort. `less` must order records by their
// prefixes wherever those differ, as an unsigned number, and decide the
// rest itself (by the rows, then by arrival, say).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace trelun {

namespace prefix_radix_detail {

// Below this many records a comparison sort is quicker than a radix pass.
inline constexpr size_t kSmallGroup = 64;

template <typename Record>
inline uint32_t DigitOf(const Record& r, int shift) {
  return static_cast<uint32_t>(r.prefix >> shift) & 0xFF;
}

// By prefix with an inlined comparison first, then each run of equal
// prefixes by `less`, which alone can decide them.
template <typename Record, typename Less>
void SortSmallGroup(Record* first, size_t count, const Less& less) {
  std::sort(first, first + count, [](const Record& a, const Record& b) { return a.prefix < b.prefix; });
  for (size_t start = 0; start < count;) {
    size_t end = start + 1;
    while (end < count && first[end].prefix == first[start].prefix) ++end;
    if (end - start > 1) std::sort(first + start, first + end, less);
    start = end;
  }
}

template <typename Record, typename Less>
void SortGroup(Record* first, size_t count, int shift, const Less& less) {
  while (count > kSmallGroup && shift >= 0) {
    std::array<size_t, 256> counts{};
    for (size_t i = 0; i < count; ++i) ++counts[DigitOf(first[i], shift)];
    // A byte that all records share splits nothing: go on to the next one.
    if (counts[DigitOf(first[0], shift)] == count) {
      shift -= 8;
      continue;
    }
    std::array<size_t, 256> heads{};
    std::array<size_t, 256> ends{};
    size_t at = 0;
    for (size_t b = 0; b < 256; ++b) {
      heads[b] = at;
      at += counts[b];
      ends[b] = at;
    }
    // Each record goes straight to the next free place of its bucket; the
    // one it displaces goes on the same way, until a record of this bucket
    // comes back.
    for (size_t b = 0; b < 256; ++b) {
      while (heads[b] < ends[b]) {
        Record moving = first[heads[b]];
        uint32_t digit = DigitOf(moving, shift);
        while (digit != b) {
          std::swap(moving, first[heads[digit]++]);
          digit = DigitOf(moving, shift);
        }
        first[heads[b]++] = moving;
      }
    }
    size_t start = 0;
    for (size_t b = 0; b < 256; ++b) {
      if (counts[b] > 1) SortGroup(first + start, counts[b], shift - 8, less);
      start += counts[b];
    }
    return;
  }
  if (count > 1) SortSmallGroup(first, count, less);
}

}  // namespace prefix_radix_detail

template <typename Record, typename Less>
void PrefixRadixSort(Record* first, size_t count, const Less& less) {
  prefix_radix_detail::SortGroup(first, count, 56, less);
}

}  // namespace trelun
