/*
 * Plain arithmetic on sizes: picks a block's size class and decides when, and by how much, an
 * append grows the file.
 */
#include "server/storage/cache/cached_file_growth.h"

#include "formats/cached_file.h"

namespace trelun {

int32_t SizeClass(int64_t n) {
  int32_t k = 0;
  while (k < formats::kDataFreeChainClasses - 1 && (int64_t{formats::kCachedFileUnit} << k) < n) ++k;
  return k;
}

bool NeedsExtension(int64_t file_size, int64_t used_end, int64_t n) {
  return file_size - used_end <= n + kAppendHeadroom;
}

int64_t ExtensionBytes(int64_t n) {
  if (n <= kLargeExtendLimit) return kAutoExtendStep;
  // For 20 MiB this is 40 / 8 + 1 = 6 units, so 48 MiB.
  return (2 * n / kLargeExtendUnit + 1) * kLargeExtendUnit;
}

}  // namespace trelun
