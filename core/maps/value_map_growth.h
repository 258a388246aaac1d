#pragma once
// How the data-id sets and value-key maps grow: by 16 while small, so a hash
// join over millions of rows rehashes only a few times, then by 4, then by 2.
#include <cstdint>

namespace trelun {

// The bucket count after growing a table of n buckets, at most `limit`.
inline uint64_t GrownValueMapBucketCount(uint64_t n, uint64_t limit) {
  const uint64_t m = n < 0x100000 ? n * 16 : n < 0x2000000 ? n * 4 : n * 2;
  return m < limit ? m : limit;
}

}  // namespace trelun
