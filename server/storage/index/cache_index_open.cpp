// Opening a cached index file: the header found through the cache's file
// head table, then the three maps built from the header chain.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/cache_index_file.h"

namespace trelun {
namespace {

// Turns a file image already lying in the cache region into a usable object. Open finds and checks
// the header block, SetFileAddr sizes the maps, ReadMapChain makes one CIndexBlock per block in
// use and recounts the index statistics, and ReadDirectory maps the directory entries that
// LocateEntry finds. Headers, map blocks and entries are used in place as pointers into the
// region, so writes to them change the cached file itself. Numbers and offsets come from file
// bytes, which is why the chain walks are bounded and tags are tested before a block is used.
constexpr const char* kOpenName = "CCacheIndexFile::Open";
constexpr const char* kSetFileAddrName = "CCacheIndexFile::SetFileAddr";
constexpr int32_t kEntrySize = static_cast<int32_t>(sizeof(formats::IndexObjectEntry));
// LocateEntry adds this to the header's address to reach entry 0; later entries follow upwards in
// steps of kEntrySize.
constexpr int32_t kHeaderEntriesEnd = formats::kIndexHeaderDirectoryOffset;
constexpr uint32_t kMapBucketCount = 256;

// The four tag bytes as one integer, for the trace calls. The copy works for any alignment, but
// four bytes must be readable.
int32_t TagValue(const void* block) {
  int32_t value = 0;
  std::memcpy(&value, block, 4);
  return value;
}

int32_t TagValue(const char* tag) {
  int32_t value = 0;
  std::memcpy(&value, tag, 4);
  return value;
}

// The most buckets a map starts with: it grows by itself, and the sizes
// it is started from are file bytes, which may be anything.
constexpr uint32_t kMostFirstBuckets = 1u << 20;
// The most directory entries a header chain can hold.
constexpr int32_t kMostDirectoryEntries =
    formats::kIndexHeaderCapacity + formats::kMaxExtensionHeaders * formats::kIndexExtensionCapacity;

// The block map's first bucket count for a file of `size` bytes.
uint32_t BlockMapBuckets(int64_t size) {
  // A negative size gives a negative n, which falls into the small-file case and yields 65536.
  const int64_t n = size / kIndexBlockSize;
  uint32_t count = 0;
  if (n > 2147483647) {
    count = 2147483647u;
  } else if (n < 32768) {
    count = 65536;
  } else if (n < 67108864) {
    // About one and a half buckets per block, rounded down to a multiple of 4096: n = 100000 gives
    // 300000 / 8192 = 36, times 4096 = 147456.
    count = static_cast<uint32_t>((3 * n / 8192) * 4096);
  } else {
    count = static_cast<uint32_t>(n);
  }
  // The cap of 1048576 takes effect from n = 699051 on, so both larger cases above end at the cap.
  return std::min(count, kMostFirstBuckets);
}

}  // namespace

CCacheIndexFile::CCacheIndexFile(const CacheIndexFileServices& services) : services_(services) {}

CCacheIndexFile::~CCacheIndexFile() {
  // blocks_ owns its CIndexBlock objects but stores them as void*, so each is cast back for its
  // destructor to run, and before RemoveAll drops the pointers. The values of map_blocks_ point
  // into the cache region and are not freed.
  blocks_.VisitEntries([](uint32_t, void* value) { delete static_cast<CIndexBlock*>(value); });
  blocks_.RemoveAll();
  map_blocks_.RemoveAll();
  directory_.RemoveAll();
}

// Zero is the "no next block" value of the chains, so it gives null like a negative offset.
// Callers must test the result before they read a tag from it.
std::byte* CCacheIndexFile::BlockAtOffset(int64_t cache_offset) const {
  if (services_.cache == nullptr || cache_offset <= 0) return nullptr;
  return services_.cache->region().CacheBlockAt(cache_offset);
}

// Meant for one successful fill per object: the maps are not emptied on failure, and a second walk
// over the same chain would meet its own map numbers and return kCachedMapBlockIncorrect.
int32_t CCacheIndexFile::Open(uint8_t file_number) {
  CBufferCacheManage* cache = services_.cache;
  if (cache == nullptr) {
    TraceText(kOpenName, kLogCachePointerEmptyLoadingCacheIndex);
    return kNoBufferCache;
  }
  const formats::CacheRegionView& region = cache->region();
  if (!region.valid()) {
    Trace(kOpenName, kLogGetsEmptyFilePointerFileNumberInCacheIndexOpen, file_number);
    return kBufferCacheNoMemoryView;
  }
  const uint32_t index = region.header()->FileHeadBlock[file_number];
  const uint32_t last = region.CheckedLastBlock();
  // Block 0 means the table names no header for this number. With last = 500, index 500 is still
  // looked up and 501 is refused before an address is formed.
  std::byte* block = index == 0 || index > last ? nullptr : region.BlockAt(index);
  if (block == nullptr) {
    Trace(kOpenName, kLogFileNumberFileHeaderLocationErrorInCacheIndexOpen,
          file_number, static_cast<int32_t>(index), static_cast<int32_t>(last));
    return kHeaderBlockBeyondCache;
  }
  auto* header = reinterpret_cast<formats::CachedFileHeader*>(block);
  if (std::memcmp(header->Tag, formats::kCachedIndexFileTag, 4) != 0) {
    Trace(kOpenName, kLogFileNumberIncorrectHeaderInCacheIndexOpen,
          file_number, TagValue(block), TagValue(formats::kCachedIndexFileTag));
    return kCachedFileHeaderIncorrect;
  }
  // A well-formed header can still belong to another file; the number stored in it must agree with
  // the table slot that led here.
  if (header->FileNumber != file_number) {
    Trace(kOpenName, kLogFileNumberFileNumberCacheInconsistentInCacheIndexOpen, file_number, header->FileNumber);
    return kCachedFileHeaderIncorrect;
  }
  file_number_ = file_number;
  if (const int32_t rc = SetFileAddr(header); rc != kOk) return rc;
  // Set only after the maps are complete, so methods that test header_ for null keep refusing a
  // file whose opening failed. file_number_ is already set by then and stays set on failure.
  header_ = header;
  RepairFreeChain();
  return kOk;
}

int32_t CCacheIndexFile::SetFileAddr(formats::CachedFileHeader* header) {
  // A count of zero is derived from the block size and stored in the cached header, so
  // ReadDirectory's loop sees the derived value too.
  if (header->MaxObjectCount == 0) header->MaxObjectCount = (header->BlockSize - 150) / kEntrySize;
  if (!map_blocks_.IsReady() && map_blocks_.Init(kMapBucketCount) != kOk) return kOutOfMemory;
  // This bounds only the first size of the directory map: -5 becomes 1 and a huge count becomes
  // kMostDirectoryEntries. ReadDirectory still counts up to the header's own value.
  const int32_t entries = std::clamp(int32_t{header->MaxObjectCount}, 1, kMostDirectoryEntries);
  if (!directory_.IsReady() && directory_.Init(static_cast<uint32_t>(entries)) != kOk) return kOutOfMemory;
  if (!blocks_.IsReady() && blocks_.Init(BlockMapBuckets(header->FileSize)) != kOk) return kOutOfMemory;
  if (const int32_t rc = ReadMapChain(header); rc != kOk) return rc;
  // A count that is still not positive means no directory to read; the file opens with its block
  // maps alone.
  if (header->MaxObjectCount <= 0) return kOk;
  return ReadDirectory(header);
}

// Finds where the map chain begins: directly behind the header, or behind the extension headers if
// there are some. *first is written only on success.
int32_t CCacheIndexFile::FirstMapBlock(formats::CachedFileHeader* header, formats::FileMapBlock** first) {
  int64_t offset = header->NextHeaderCacheOffset;
  if (offset == 0) return kNullArgument;
  std::byte* block = BlockAtOffset(offset);
  if (header->FirstExtensionPosition != 0) {
    // Extension headers first; at most one per possible sequence number.
    for (int32_t steps = 0; block != nullptr && formats::BlockHasTag(block, formats::kIndexExtensionTag); ++steps) {
      // Ends the walk over a chain that links back to itself.
      if (steps > formats::kMaxExtensionHeaders) return kFailed;
      offset = BYTE_LAYOUT_LOAD(block, formats::FileExtensionHeader, NextCacheOffset);
      // An extension header without a successor leaves no map block to start from.
      if (offset == 0) return kFailed;
      block = BlockAtOffset(offset);
    }
  }
  // The loop also stops at a null block or a foreign tag, so this test decides whether it stopped
  // at a map block.
  if (block == nullptr || !formats::BlockHasTag(block, formats::kMapBlockTag)) return kFailed;
  *first = reinterpret_cast<formats::FileMapBlock*>(block);
  return kOk;
}

// Walks the map blocks, registering each by number and creating the block objects. On failure,
// what was inserted so far stays in the maps and is released by the destructor.
int32_t CCacheIndexFile::ReadMapChain(formats::CachedFileHeader* header) {
  formats::FileMapBlock* map = nullptr;
  if (const int32_t rc = FirstMapBlock(header, &map); rc != kOk) return rc;
  const int32_t per_map = header->EntriesPerMapBlock;
  // per_map later limits the index into the entry array, so a value above the block's capacity
  // would read past the map block.
  if (per_map <= 0 || per_map > formats::kMapEntriesPerBlock) return kCachedMapBlockIncorrect;
  const uint32_t next_block = static_cast<uint32_t>(header->NextBlockNumber);
  // A chain longer than the cache has blocks loops.
  const uint32_t bound = services_.cache->region().CheckedLastBlock() + 1;
  // The statistics of each index are counted afresh.
  std::unordered_set<uint32_t> counted;
  for (uint32_t steps = 0; map != nullptr; ++steps) {
    if (!formats::BlockHasTag(reinterpret_cast<std::byte*>(map), formats::kMapBlockTag) || steps > bound) {
      Trace(kSetFileAddrName, kLogErrorLoadingSystemMapBlockDataInCacheIndexOpen, TagValue(map),
            TagValue(formats::kMapBlockTag));
      return kCachedMapBlockIncorrect;
    }
    const int32_t number = map->MapBlockNumber;
    // Map numbers start at 1, which the subtraction below relies on. A number met twice is
    // refused, which also catches most looped chains before the step bound does.
    if (number <= 0 || map_blocks_.Find(static_cast<uint32_t>(number)) != nullptr) return kCachedMapBlockIncorrect;
    if (map_blocks_.Insert(static_cast<uint32_t>(number), map) != kOk) return kOutOfMemory;
    auto* entries = reinterpret_cast<formats::MapEntry*>(reinterpret_cast<std::byte*>(map) + formats::kMapEntriesOffset);
    const int32_t used = std::min(int32_t{map->UsedEntries}, per_map);
    for (int32_t j = 0; j < used; ++j) {
      // The block number that belongs to slot j, counted from 1: with 100 entries per map, slot 4
      // of map 3 is 2 * 100 + 4 + 1 = 205. Numbers rise with j, so the first one at or past
      // next_block ends this map's scan.
      const uint64_t b = static_cast<uint64_t>(number - 1) * static_cast<uint64_t>(per_map) + j + 1;
      if (b >= next_block) break;
      formats::MapEntry& entry = entries[j];
      // Skips unused slots and entries whose position would lie inside the header block.
      if (entry.BlockNumber == 0 || entry.FilePosition < header->BlockSize) continue;
      // When two entries carry the same block number, the first keeps it and the second is neither
      // stored nor counted.
      if (blocks_.Find(entry.BlockNumber) != nullptr) continue;
      auto* object = new (std::nothrow) CIndexBlock(entry.BlockNumber, entry.Size, header->FileNumber);
      if (object == nullptr) return kOutOfMemory;
      if (blocks_.Insert(entry.BlockNumber, object) != kOk) {
        // The map did not take the object, so nothing else would delete it.
        delete object;
        return kOutOfMemory;
      }
      // A block without an owner keeps its object but enters no index's statistics.
      if (entry.OwnerTableId == 0) continue;
      // The reset comes just before an index's first block is added: old figures of 9 blocks with
      // two blocks of 8192 bytes found end as 2 and 16384. An index that owns no block here is
      // never reset.
      if (counted.insert(entry.OwnerTableId).second) ResetBlockCount(entry.OwnerTableId);
      CountBlock(entry.OwnerTableId, 1, entry.Size);
    }
    const int64_t next = map->NextCacheOffset;
    if (next == 0) break;
    map = reinterpret_cast<formats::FileMapBlock*>(BlockAtOffset(next));
    // A non-zero link that leads nowhere is damage, unlike the zero that ends the chain.
    if (map == nullptr) return kCachedMapBlockIncorrect;
  }
  return kOk;
}

// Numbers the entries through the header first and then through the extensions in chain order. The
// pointer leads into the cached block, and i must not be negative, as only the upper end is
// tested.
int32_t CCacheIndexFile::LocateEntry(int32_t i, formats::IndexObjectEntry** entry) {
  formats::CachedFileHeader* header = header_;
  if (header == nullptr) return kNullArgument;
  const int32_t in_header = std::min<int32_t>(header->DirectoryCapacity, formats::kIndexHeaderCapacity);
  if (i < in_header) {
    *entry = reinterpret_cast<formats::IndexObjectEntry*>(reinterpret_cast<std::byte*>(header) + kHeaderEntriesEnd +
                                                          static_cast<int64_t>(i) * kEntrySize);
    return kOk;
  }
  if (header->FirstExtensionPosition == 0) return kFailed;
  int32_t first = in_header;
  std::byte* block = BlockAtOffset(header->NextHeaderCacheOffset);
  for (int32_t steps = 0; steps <= formats::kMaxExtensionHeaders; ++steps) {
    if (block == nullptr || !formats::BlockHasTag(block, formats::kIndexExtensionTag)) return kFailed;
    const int32_t capacity = std::min<int32_t>(BYTE_LAYOUT_LOAD(block, formats::FileExtensionHeader, DirectoryCapacity),
                                               formats::kIndexExtensionCapacity);
    // With 100 entries in the header and 200 in the first extension, i = 250 passes as 250 < 300
    // and becomes entry 150 of that extension.
    if (i < first + capacity) {
      *entry = reinterpret_cast<formats::IndexObjectEntry*>(block + formats::kExtensionDirectoryOffset +
                                                            static_cast<int64_t>(i - first) * kEntrySize);
      return kOk;
    }
    first += capacity;
    const int64_t next = BYTE_LAYOUT_LOAD(block, formats::FileExtensionHeader, NextCacheOffset);
    if (next == 0) return kFailed;
    block = BlockAtOffset(next);
  }
  return kFailed;
}

// Binds the used entries to their ids. An entry that cannot be located or mapped stops the loop,
// and its code becomes Open's result.
int32_t CCacheIndexFile::ReadDirectory(formats::CachedFileHeader* header) {
  formats::CachedFileHeader* previous = header_;
  header_ = header;  // LocateEntry reads through it
  int32_t rc = kOk;
  for (int32_t i = 0; i < header->MaxObjectCount; ++i) {
    formats::IndexObjectEntry* entry = nullptr;
    rc = LocateEntry(i, &entry);
    if (rc != kOk) break;
    // Free slots may lie between used ones, so the loop goes on instead of stopping.
    if (entry->IndexId == 0) continue;
    entry->State = 0;
    if (Slot(entry->IndexId) != nullptr) {
      // One id in two entries: the first stays, the second is freed.
      std::memset(static_cast<void*>(entry), 0, sizeof *entry);
      continue;
    }
    rc = MapEntry(entry);
    if (rc != kOk) break;
    if (services_.descriptors != nullptr) {
      if (IndexInfo* index = services_.descriptors->FindIndex(static_cast<int32_t>(entry->IndexId))) BindIndexInfo(index);
    }
    // Free and duplicate entries do not move this; it ends as the position of the last entry
    // mapped.
    highest_directory_index_ = static_cast<uint32_t>(i);
  }
  // Restored after success and failure alike, so header_ does not name the file before Open
  // accepts it.
  header_ = previous;
  return rc;
}

void CCacheIndexFile::ResetBlockCount(uint32_t index_id) {
  if (services_.descriptors == nullptr) return;
  IndexInfo* index = services_.descriptors->FindIndex(static_cast<int32_t>(index_id));
  if (index == nullptr) return;
  index->m_nBlockCount = 0;
  index->m_nBlockBytes = 0;
}

// Adds signed amounts, so negative arguments take blocks off again. Without descriptors, with id 0
// or with an unknown index the call does nothing.
void CCacheIndexFile::CountBlock(uint32_t index_id, int32_t blocks, int64_t bytes) {
  if (services_.descriptors == nullptr || index_id == 0) return;
  IndexInfo* index = services_.descriptors->FindIndex(static_cast<int32_t>(index_id));
  if (index == nullptr) return;
  index->m_nBlockCount += blocks;
  index->m_nBlockBytes += bytes;
}

}  // namespace trelun
