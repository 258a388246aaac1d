/*
 * Loads the cache at start-up: StartCacheHead waits for the storage objects, checks the cached
 * files, decides how much fits, copies 16 KiB blocks into the free chain and publishes the load
 * state. The Map sums from CheckFile feed ChoosePreloadMode, whose choice steers PreloadPolicy
 * during the index walk. One PreloadWalk serves all files, index files before table data, so its
 * place in the free chain carries from file to file. Each file is read in windows while a second
 * cursor follows its Map chain in the cache. Failures end in FailStart; a full cache does not.
 */
#include "storage_service/cache/cache_head_start.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "formats/row_block.h"
#include "storage_service/cache/cache_entry_checks.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/loaded_size.h"

namespace trelun::storage_service {
namespace {

using formats::CachedFileHeader;
using formats::FileMapBlock;
using formats::MapEntry;

constexpr const char* kLog = "CTrelunCacheStorage::InitCacheHead";
// One read takes at most 8 MiB, which is 512 units of 16 KiB.
constexpr int64_t kWindowBytes = 8388608;
// The walk starts behind the first 32768 bytes of a file; what lies there is not examined as
// blocks.
constexpr int64_t kFirstWindow = 32768;
constexpr int64_t kUnit = formats::kCachedFileUnit;

bool HasTag(const std::byte* block, const char* tag) { return std::memcmp(block, tag, 4) == 0; }

int32_t TagValue(const std::byte* block) {
  int32_t value = 0;
  std::memcpy(&value, block, sizeof value);
  return value;
}

// Entries start right after the FileMapBlock header and are copied out by value. The caller keeps
// index within the block's capacity.
MapEntry EntryOf(const std::byte* map, int32_t index) {
  MapEntry entry;
  std::memcpy(&entry, map + sizeof(FileMapBlock) + static_cast<size_t>(index) * sizeof(MapEntry), sizeof entry);
  return entry;
}

// Used entries of a Map block, never beyond what a block holds.
int32_t UsedEntries(const std::byte* map) {
  // A negative count reads as 0 and one that is too large as the full capacity, which keeps loops
  // over EntryOf inside the block.
  const int32_t used = BYTE_LAYOUT_LOAD(map, FileMapBlock, UsedEntries);
  return used < 0 ? 0 : used > formats::kMapEntriesPerBlock ? formats::kMapEntriesPerBlock : used;
}

// The texts of one walk (index or table data).
struct WalkTexts {
  // Goes with a text common to both walks, written out in WalkFile; the other two codes pair with
  // the texts below.
  int32_t first_map_code;
  int32_t map_lost_code;
  int32_t map_tag_code;
  const char* map_lost_zh;
  const char* map_lost_en;
  const char* map_tag_zh;
  const char* map_tag_en;
};

const WalkTexts kIndexWalk{60010012,
                           60010002,
                           60010001,
                           "加载索引时，MAP丢失，文件号：%d，文件总数据块%d，MAP块中最大数据块%d，MAP块号：%d",
                           "When loading the index, the MAP is lost, the file number is: %d, the total data block of "
                           "the file is %d, the largest data block in the MAP block is %d, the MAP block number is: %d",
                           "加载索引时文件MAP块校验失败，文件号：%d，校验值：%d",
                           "The file MAP block fails the check when loading the index. The file number is: %d and the "
                           "check value is: %d"};
const WalkTexts kDataWalk{60010019,
                          60010021,
                          60010020,
                          "加载数据时，MAP丢失，文件号：%d，文件总数据块%d，MAP块中最大数据块%d，MAP块号：%d",
                          "When loading the data, the MAP is lost, the file number is: %d, the total data block of the "
                          "file is %d, the largest data block in the MAP block is %d, the MAP block number is: %d",
                          "加载数据时文件MAP块校验失败，文件号：%d，校验值：%d",
                          "The file MAP block fails the check when loading data. The file number is: %d and the check "
                          "value is: %d"};

// kCacheFull ends the preload early but is no failure: StartCacheHead still publishes the cache as
// ready.
enum class WalkEnd { kDone, kCacheFull, kFailed };

// The walk of the files: the work buffer, the free chain's preload cursor
// and the decisions of the index walk.
class PreloadWalk {
 public:
  PreloadWalk(HeldLockTable* owner, CTrelunCacheStorage& cache, const PreloadChoice& choice)
      : owner_(owner), cache_(cache), region_(cache.region()), policy_(choice) {
    // The walk moves its own cursor along the chain and leaves FreeBlockHead in the header as it
    // was.
    cursor_ = static_cast<uint32_t>(region_.header()->FreeBlockHead);
  }
  bool Allocate() {
    // With nothrow a refused allocation becomes false, which StartCacheHead answers with
    // FailStart, rather than an exception.
    buffer_.reset(new (std::nothrow) std::byte[kWindowBytes + 4]);
    return buffer_ != nullptr;
  }
  WalkEnd WalkFile(StorageFileEntry& entry, bool index_file);

 private:
  // Copies a block into the next block of the free chain; false when the
  // chain is used up.
  bool CopyPreloadBlock(const std::byte* block);
  WalkEnd NextMap(StorageFileEntry& entry, const WalkTexts& texts, const std::byte* header);
  // One window of a file, from W; *passed is how far whole blocks reach.
  WalkEnd ScanWindow(StorageFileEntry& entry, bool index_file, int64_t window, int64_t length, int64_t* passed,
                     bool* file_done);
  bool EarlierEntryInUse(uint32_t number) const;

  HeldLockTable* owner_;
  CTrelunCacheStorage& cache_;
  const formats::CacheRegionView& region_;
  // Shared by all index files: the class 1 count and the last decision carry over from one file to
  // the next.
  PreloadPolicy policy_;
  std::unique_ptr<std::byte[]> buffer_;
  // Number of the next free block to fill; 0 means the chain is used up.
  uint32_t cursor_ = 0;
  // The entry cursor: current Map block and entry index.
  const std::byte* map_ = nullptr;
  // The next entry of map_ to match; the entries below it have been passed.
  int32_t index_ = 0;
  int32_t per_map_ = 0;
  // Map blocks followed in the current file; WalkFile resets it, NextMap counts it up.
  uint32_t map_steps_ = 0;
};

bool PreloadWalk::CopyPreloadBlock(const std::byte* block) {
  if (cursor_ == 0) return false;
  std::byte* target = region_.BlockAt(cursor_);
  const uint32_t* next = region_.NextBlockEntry(cursor_);
  // A block or chain entry that the region cannot give ends the chain for good: with the cursor at
  // 0, later calls return false as well.
  if (target == nullptr || next == nullptr) {
    cursor_ = 0;
    return false;
  }
  cursor_ = *next;
  std::memcpy(target, block, static_cast<size_t>(kUnit));
  return true;
}

WalkEnd PreloadWalk::NextMap(StorageFileEntry& entry, const WalkTexts& texts, const std::byte* header) {
  const std::byte* next = region_.CacheBlockAt(BYTE_LAYOUT_LOAD(map_, FileMapBlock, NextCacheOffset));
  // A chain longer than the cache has blocks must loop.
  if (next == nullptr || ++map_steps_ > region_.CheckedLastBlock()) {
    Trace(kLog, 1, texts.map_lost_code, LocalText(texts.map_lost_zh, texts.map_lost_en), entry.file_number,
          BYTE_LAYOUT_LOAD(header, CachedFileHeader, BlockCount), 0,
          BYTE_LAYOUT_LOAD(map_, FileMapBlock, MapBlockNumber));
    return WalkEnd::kFailed;
  }
  if (!HasTag(next, formats::kMapBlockTag)) {
    Trace(kLog, 1, texts.map_tag_code, LocalText(texts.map_tag_zh, texts.map_tag_en), entry.file_number,
          TagValue(next));
    return WalkEnd::kFailed;
  }
  map_ = next;
  index_ = 0;
  return WalkEnd::kDone;
}

bool PreloadWalk::EarlierEntryInUse(uint32_t number) const {
  // Only the current Map block is searched, and the first entry with this number decides, even
  // when it is unused or larger than one unit.
  for (int32_t i = 0; i < index_; ++i) {
    const MapEntry earlier = EntryOf(map_, i);
    if (earlier.BlockNumber == number) return earlier.OwnerTableId != 0 && earlier.Size == kUnit;
  }
  return false;
}

// Matches two sequences: p moves over the blocks read, index_ over the Map's entries, which are
// taken to rise by block number. A block numbered above the entry moves index_, one numbered below
// moves p, an equal pair moves both. Each pass moves p, index_ or map_, or leaves the loop, so the
// scan ends.
WalkEnd PreloadWalk::ScanWindow(StorageFileEntry& entry, bool index_file, int64_t window, int64_t length,
                                int64_t* passed, bool* file_done) {
  const WalkTexts& texts = index_file ? kIndexWalk : kDataWalk;
  const std::byte* header = cache_.FileHeaderBlock(entry.file_number);
  const char* extension_tag = index_file ? formats::kIndexExtensionTag : formats::kDataExtensionTag;
  int64_t p = 0;
  while (length - p >= kUnit) {
    // A Map block that is not full is taken as the chain's last, so running out of its entries
    // ends the file; a full one leads to NextMap.
    if (index_ == UsedEntries(map_) && index_ < per_map_) {
      *file_done = true;
      break;
    }
    if (index_ >= per_map_) {
      if (NextMap(entry, texts, header) != WalkEnd::kDone) return WalkEnd::kFailed;
      continue;
    }
    const MapEntry current = EntryOf(map_, index_);
    if (!index_file) {
      if (current.FilePosition == 0) {
        // Entries from here on were never placed.
        *file_done = true;
        break;
      }
      // This entry's block begins before the window, so nothing still to be read can match it.
      if (current.FilePosition < window) {
        ++index_;
        continue;
      }
    }
    const std::byte* block = buffer_.get() + p;
    const int32_t size = BYTE_LAYOUT_LOAD(block, BlockHeader, BlockSize);
    // The size is checked along with the tag because it moves p: a size of 0 would keep the scan
    // in place.
    if (HasTag(block, kRowBlockTag) && IsCachedBlockSize(size)) {
      // Examined whole at the start of the next window; a block longer than
      // a whole window is never preloaded (only 16 KiB blocks are), and is
      // passed over.
      if (size > length - p && p > 0) break;
      const uint32_t number = BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber);
      if (number > current.BlockNumber) {
        ++index_;
        continue;
      }
      if (number < current.BlockNumber) {
        // Table blocks may lie out of number order. With entries 5, 6, 9, 12 and blocks 5, 9, 6 in
        // the file, block 9 moves the cursor past 6; block 6 then comes up below entry 12 and is
        // found among the earlier entries. The index walk passes over such a block.
        if (!index_file && size == kUnit && EarlierEntryInUse(number) && !CopyPreloadBlock(block)) {
          return WalkEnd::kCacheFull;
        }
        p += size;
        continue;
      }
      const bool in_use = current.OwnerTableId != 0;
      bool load = false;
      if (in_use) {
        // Decide runs before the size test, so an index block larger than one unit still affects
        // the policy's state though it is not copied. Entries without an owner do not reach the
        // policy.
        load = index_file ? policy_.Decide(BYTE_LAYOUT_LOAD(block, BlockHeader, PreloadClass), current.Size) : true;
      }
      if (load && size == kUnit && !CopyPreloadBlock(block)) return WalkEnd::kCacheFull;
      p += size;
      ++index_;
    } else if (HasTag(block, formats::kMapBlockTag) || HasTag(block, extension_tag)) {
      // Takes one unit and uses up no entry.
      p += kUnit;
    } else if (window + p == current.FilePosition && IsCachedBlockSize(current.Size)) {
      // No row tag here, yet the entry places its block at this very position: it is passed over
      // whole, by the entry's size, and not loaded.
      if (current.Size > length - p && p > 0) break;
      p += current.Size;
      ++index_;
    } else {
      // Neither a tag nor the entry accounts for this unit, so the scan tries the next one with
      // the same entry.
      p += kUnit;
    }
  }
  *passed = p;
  return WalkEnd::kDone;
}

WalkEnd PreloadWalk::WalkFile(StorageFileEntry& entry, bool index_file) {
  const WalkTexts& texts = index_file ? kIndexWalk : kDataWalk;
  const std::byte* header = cache_.FileHeaderBlock(entry.file_number);
  int64_t first_map = 0;
  if (header == nullptr || region_.FirstMapOffset(header, &first_map) != kOk) {
    Trace(kLog, 1, texts.first_map_code,
          LocalText("开始加载数据时，找不到文件的第一个MAP块，文件号：%d ",
                    "When starting to load data, failed to find the first map block of the file, file number is:%d "),
          entry.file_number);
    return WalkEnd::kFailed;
  }
  map_ = region_.CacheBlockAt(first_map);
  index_ = 0;
  map_steps_ = 0;
  per_map_ = BYTE_LAYOUT_LOAD(header, CachedFileHeader, EntriesPerMapBlock);
  // An unusable count falls back to the capacity, which also keeps index_ inside a Map block.
  if (per_map_ <= 0 || per_map_ > formats::kMapEntriesPerBlock) per_map_ = formats::kMapEntriesPerBlock;
  // A used end past the file's end is damage: nothing beyond the file is read.
  int64_t used_end = BYTE_LAYOUT_LOAD(header, CachedFileHeader, UsedEnd);
  if (used_end > entry.file_size) used_end = entry.file_size;
  for (int64_t window = kFirstWindow; window < used_end;) {
    const int64_t length = used_end - window < kWindowBytes ? used_end - window : kWindowBytes;
    StoreLoadedSize(entry, window);
    if (entry.storage->ReadBlock(owner_, window, buffer_.get(), static_cast<int32_t>(length)) != kOk) {
      return WalkEnd::kFailed;
    }
    int64_t passed = 0;
    bool file_done = false;
    const WalkEnd end = ScanWindow(entry, index_file, window, length, &passed, &file_done);
    if (end != WalkEnd::kDone) return end;
    // passed is 0 when less than one unit is left, say a tail of 5000 bytes; without this stop the
    // same window would be read again and again.
    if (file_done || passed == 0) break;
    // passed can fall short of length. If a 32768-byte block starts at p 8372224 of a full window
    // at 32768, the scan stops there and the next window starts at 8404992, on that block.
    window += passed;
  }
  // The walk may stop before the file's end, so the full size is stored once it succeeds.
  StoreLoadedSize(entry, entry.file_size);
  return WalkEnd::kDone;
}

// The check pass over one file; adds an index file's Map entries to T and F.
bool CheckFile(const formats::CacheRegionView& region, CTrelunCacheStorage& cache, StorageFileEntry& entry,
               PreloadSizes* sizes) {
  const bool index_file = entry.file_type == formats::DataFileType::kCachedIndexFile;
  const std::byte* header = cache.FileHeaderBlock(entry.file_number);
  const int32_t block_size = header == nullptr ? 0 : BYTE_LAYOUT_LOAD(header, CachedFileHeader, BlockSize);
  // A missing header gives size 0 and is refused like a wrong size, so header is not null below.
  if (block_size != kUnit) {
    if (index_file) {
      Trace(kLog, kLogIndexFileHeaderSizeNotSame, entry.path.c_str(), block_size, kUnit);
    } else {
      Trace(kLog, kLogTableFileHeaderSizeFoundInconsistent, entry.path.c_str(), block_size, kUnit);
    }
    return false;
  }
  if (!index_file) return true;
  int64_t at = 0;
  if (const int32_t rc = region.FirstMapOffset(header, &at); rc != kOk) {
    Trace(kLog, kLogMapChainIndexFileBroken, rc, entry.file_number);
    return false;
  }
  const std::byte* map = region.CacheBlockAt(at);
  for (uint32_t steps = 0; map != nullptr; ++steps) {
    // The step bound ends a chain that runs back into itself, and the tag is tested before any
    // entry is read.
    if (steps > region.CheckedLastBlock() || !HasTag(map, formats::kMapBlockTag)) {
      Trace(kLog, kLogMapChainIndexFileBroken, formats::kMapChainBroken, entry.file_number);
      return false;
    }
    for (int32_t i = 0; i < UsedEntries(map); ++i) {
      const MapEntry e = EntryOf(map, i);
      if (e.OwnerTableId == 0) continue;
      sizes->index_bytes += e.Size;
      // Counts just the entries the walk can copy: used entries of 16384, 32768 and 16384 bytes
      // add 65536 to index_bytes and 32768 to index_units.
      if (e.Size == kUnit) sizes->index_units += e.Size;
    }
    const int64_t next = BYTE_LAYOUT_LOAD(map, FileMapBlock, NextCacheOffset);
    // Offset 0 is the regular end of the chain; any other offset must lead to a block.
    map = next == 0 ? nullptr : region.CacheBlockAt(next);
    if (next != 0 && map == nullptr) {
      Trace(kLog, kLogMapChainIndexFileBroken, formats::kMapChainBroken, entry.file_number);
      return false;
    }
  }
  return true;
}

int32_t FailStart(const CacheThreadsSetup& setup) {
  if (setup.status_block.valid()) {
    setup.status_block.SetProgressText("");
    setup.status_block.SetProgressText("Load failed!");
  }
  std::atomic_ref<uint8_t>(setup.cache->header()->LoadState)
      .store(static_cast<uint8_t>(formats::CacheLoadState::kFailed), std::memory_order_release);
  return kCacheStartFailed;
}

}  // namespace

// Example: total 1000, fifo 200 and tail 100 leave a region of 700. With used 100, index_bytes 800
// and index_units 500, 700 is below 900 but not below 600, so the budget mode is chosen, with 1000
// - 3 - 100 - 200 - 100 - 500 = 97.
PreloadChoice ChoosePreloadMode(const PreloadSizes& sizes) {
  const int64_t region = sizes.total - sizes.fifo - sizes.reserved_tail;
  PreloadChoice choice;
  if (region >= sizes.used + sizes.index_bytes) {
    choice.mode = PreloadMode::kEverything;
  } else if (region < sizes.used + sizes.index_units) {
    choice.mode = PreloadMode::kHotIndexBlocks;
  } else {
    choice.mode = PreloadMode::kIndexBudget;
    // The hundredth taken off can make the budget negative when the region barely holds the units;
    // class 1 blocks are then all refused.
    choice.class1_budget = sizes.total - (sizes.index_bytes - sizes.index_units) / 100 - sizes.used - sizes.fifo -
                           sizes.reserved_tail - sizes.index_units;
  }
  return choice;
}

bool PreloadPolicy::Decide(uint8_t preload_class, int32_t entry_size) {
  bool load = false;
  switch (choice_.mode) {
    case PreloadMode::kEverything:
      load = preload_class <= 5;
      break;
    case PreloadMode::kHotIndexBlocks:
      load = preload_class >= 2 && preload_class <= 5;
      break;
    case PreloadMode::kIndexBudget:
      if (preload_class >= 2 && preload_class <= 5) {
        load = true;
      } else if (preload_class == 1) {
        // The count is tested before the entry is added, so the last block may overshoot: a budget
        // of 20000 lets in two entries of 16384, and the third is refused.
        load = class1_loaded_ < choice_.class1_budget;
        if (load) class1_loaded_ += entry_size;
      } else {
        // Class 0 and classes above 5 follow the decision made for the block before.
        load = last_loaded_;
      }
      break;
  }
  last_loaded_ = load;
  return load;
}

int32_t StartCacheHead(StorageThreadContext* context, const CacheThreadsSetup& setup,
                       const std::function<bool()>& wait_for_storage_objects) {
  // A file refused at open (its header disagrees with it) fails the load
  // as a damaged Map does: the server sees the start fail.
  if (!wait_for_storage_objects()) return FailStart(setup);
  CTrelunCacheStorage& cache = *setup.cache;
  const formats::CacheRegionView& region = cache.region();
  formats::CacheBufferHeader* head = cache.header();
  // The release store comes after the block copies, so a thread that reads kReady with acquire
  // also sees the copied bytes.
  auto publish_ready = [&] {
    std::atomic_ref<uint8_t>(head->LoadState)
        .store(static_cast<uint8_t>(formats::CacheLoadState::kReady), std::memory_order_release);
    return kOk;
  };
  // An adopted cache is published with the contents it has; no file is checked and no block
  // copied.
  if (cache.adopted()) return publish_ready();

  PreloadSizes sizes;
  bool checked = true;
  for (formats::DataFileType type :
       {formats::DataFileType::kCachedTableDataFile, formats::DataFileType::kCachedIndexFile}) {
    ForEachCachedFile(*setup.files, type, true, [&](StorageFileEntry& entry) {
      // The callback cannot stop the loop, so after one failure the remaining files are passed
      // over here.
      if (checked) checked = CheckFile(region, cache, entry, &sizes);
    });
  }
  if (!checked) return FailStart(setup);

  sizes.total = head->TotalSize;
  sizes.fifo = head->FifoSize;
  sizes.reserved_tail = head->ReservedTailSize;
  // Blocks numbered below the free chain's head count as taken: a head of 100 gives 1638400 bytes.
  sizes.used = static_cast<int64_t>(head->FreeBlockHead) * formats::kCacheBlockSize;
  const PreloadChoice choice = ChoosePreloadMode(sizes);
  PreloadWalk walk(&context->held.locks, cache, choice);
  if (!walk.Allocate()) return FailStart(setup);

  WalkEnd end = WalkEnd::kDone;
  ForEachCachedFile(*setup.files, formats::DataFileType::kCachedIndexFile, true, [&](StorageFileEntry& entry) {
    if (end == WalkEnd::kDone) end = walk.WalkFile(entry, true);
  });
  // In the other modes the space left does not hold even all index bytes, so table data stays out.
  if (end == WalkEnd::kDone && choice.mode == PreloadMode::kEverything) {
    ForEachCachedFile(*setup.files, formats::DataFileType::kCachedTableDataFile, true, [&](StorageFileEntry& entry) {
      if (end == WalkEnd::kDone) end = walk.WalkFile(entry, false);
    });
  }
  // kCacheFull passes this test: blocks that found no room are simply not preloaded.
  if (end == WalkEnd::kFailed) return FailStart(setup);
  return publish_ready();
}

}  // namespace trelun::storage_service
