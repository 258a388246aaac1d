#pragma once
// Bucket arrays of the value-key maps taken from the heap (they can grow
// beyond what an arena piece may be).
#include <cstdint>
#include <cstdlib>

namespace trelun {

// Frees `array` and puts a zeroed array of n heads in its place, with its
// count; false (no array, count 0) without memory.
template <typename Head>
bool ReplaceWithZeroedArray(Head*& array, uint32_t& bucket_count, uint32_t n) {
  std::free(array);
  array = static_cast<Head*>(std::calloc(n, sizeof(Head)));
  bucket_count = array == nullptr ? 0 : n;
  return array != nullptr;
}

}  // namespace trelun
