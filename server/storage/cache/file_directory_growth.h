#pragma once
// Growth of a cached file's object directory: when a file needs more
// directory entries than its header and extension headers hold, new
// extension headers are made in system cache blocks, placed at the file's
// used end (the file is extended first when there is no room) and linked
// into the header chain in front of the first Map block. A failure gives
// the new blocks back and leaves the chain as it was.
#include <cstddef>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "formats/cache_region_view.h"
#include "server/system/file_table_busy.h"

namespace trelun {


// What growth asks of the cache and the system manager.
class ICachedFileSpace {
 public:
  virtual ~ICachedFileSpace() = default;
  // Extends the file to new_size bytes: 0 (the header's file size now says
  // so), kFileTableBusy, or the failure.
  virtual int32_t TryAlterFileSize(uint8_t file_number, int64_t new_size) = 0;
  // A system cache block (its index) for a header-chain block: 0 or the
  // failure.
  virtual int32_t AllocSystemBlock(uint32_t* block) = 0;
  virtual void FreeSystemBlock(uint32_t block) = 0;
  // The pause before trying the file lock again after kFileTableBusy.
  virtual void PauseBeforeRetry() = 0;
};

struct CachedFileAccess {
  formats::CacheRegionView region;
  std::byte* header = nullptr;
  uint8_t file_number = 0;
  LockPair* file_lock = nullptr;
};

// The rounded need and the growth step of a directory growth that needs
// `needed` bytes more: rounded = (needed / 1 MiB + 1) MiB; the file grows by
// 64 MiB, or by twice the rounded need when that exceeds 64 MiB.
struct GrowthStep {
  int64_t rounded = 0;
  int64_t growth = 0;
};
GrowthStep GrowthStepFor(int64_t needed);

// Makes room for n directory entries: 0, kBtreeFileFull (the file cannot
// be made large enough), kPinDataBlockFailed (the header's block is not in
// the file's block chain) or the block allocation's failure.
[[nodiscard]] int32_t SetFileMaxObjectNum(const CachedFileAccess& file, ICachedFileSpace& space, int32_t n);

// Gives back every extension header behind `previous` (0: behind the
// header) and links `previous` to the first Map block again. The used size
// stays: the file space of the abandoned headers is not reused.
void RecycleExHead(const CachedFileAccess& file, ICachedFileSpace& space, int64_t previous, int64_t first_map);

}  // namespace trelun
