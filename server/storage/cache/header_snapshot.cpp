#include "server/storage/cache/header_snapshot.h"

#include <atomic>
#include <cstring>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/flush_queue_entry.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::FileExtensionHeader;
using formats::FileMapBlock;
using formats::FlushKind;

constexpr const char* kBackupName = "BackupFileMap";
// Why a step ended the walk.
constexpr int32_t kNoCopySlot = 1;
constexpr int32_t kChainDamaged = 2;

int32_t TagValue(const void* tag) {
  int32_t value = 0;
  std::memcpy(&value, tag, sizeof value);
  return value;
}

// The changed flags are bytes that other sessions set while they change
// the blocks under the file's lock; the lock orders them, the atomic view
// keeps each access whole.
std::atomic_ref<uint8_t> FlagAt(std::byte* block, size_t offset) {
  return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(block + offset));
}

struct Walk {
  const formats::CacheRegionView& region;
  std::byte* header;
  const formats::CachedFileKind& kind;
  const SnapshotTarget& target;
  int32_t records = 0;
  int64_t bytes = 0;
  int32_t expected_sequence = 1;
  int32_t expected_map = 1;
  int64_t next_position = 0;
  int64_t compare_stamp = 0;
  int64_t resume_cursor = 0;

  // Copies `size` bytes of a block into a fresh copy slot and lists it:
  // 0, or 1 when no slot is free.
  int32_t Snapshot(const std::byte* block, int32_t size, FlushKind flush_kind, int32_t number, int64_t position,
                   std::byte** copy) {
    if (records >= target.capacity) return 1;
    uint8_t slot = 0;
    if (target.slots->AllocCopySlot(&slot) != kOk) return 1;
    *copy = target.slots->CopySlot(slot);
    std::memcpy(*copy, block, static_cast<size_t>(size));
    formats::FlushRecord& record = target.records[records++];
    record.Kind = static_cast<uint8_t>(flush_kind);
    record.FilePosition = position;
    record.CopyOffset = static_cast<int64_t>(slot) * formats::kCopySlotSize;
    record.Size = size;
    record.Number = number;
    bytes += size;
    return kOk;
  }
};

bool HasTag(const std::byte* block, const char* tag) { return formats::BlockHasTag(block, tag); }

// The header snapshot: 0 taken, 1 no copy slot.
int32_t SnapshotHeader(Walk& walk, int64_t stamp) {
  std::byte* copy = nullptr;
  const int32_t size = formats::kCachedFileUnit;
  // The flag is cleared before the copy: a change made meanwhile sets it
  // again and is collected next time.
  const uint8_t was = FlagAt(walk.header, offsetof(CachedFileHeader, Changed)).exchange(0);
  if (walk.Snapshot(walk.header, size, FlushKind::kFileHeader, 0, 0, &copy) != kOk) {
    if (was != 0) FlagAt(walk.header, offsetof(CachedFileHeader, Changed)).store(was);
    return 1;
  }
  BYTE_LAYOUT_STORE(copy, CachedFileHeader, HandedOverStamp, stamp);
  BYTE_LAYOUT_STORE(copy, CachedFileHeader, Changed, uint8_t{0});
  return kOk;
}

void CheckHeaderTag(Walk& walk, int32_t code) {
  if (HasTag(walk.header, walk.kind.header_tag)) return;
  Trace(kBackupName, 1, code, LocalText("文件头校验错误，校验码：%d[%d]", "File header checksum error, checksum code: %d[%d]"),
        TagValue(walk.header), TagValue(walk.kind.header_tag));
}

// One extension header at the cursor: 0 copied, non-zero ends the walk
// (the cursor stays on the block when no slot was free).
int32_t SnapshotExtension(Walk& walk, std::byte* block, int64_t* cursor) {
  const int32_t sequence = BYTE_LAYOUT_LOAD(block, FileExtensionHeader, Sequence);
  if (sequence != walk.expected_sequence) {
    Trace(kBackupName, kLogExtendedFileHeaderChecksumError,
          TagValue(block), TagValue(walk.kind.extension_tag), walk.expected_sequence, sequence);
    return kChainDamaged;
  }
  std::byte* copy = nullptr;
  if (walk.Snapshot(block, formats::kCachedFileUnit, FlushKind::kExtensionHeader, sequence, walk.next_position,
                    &copy) != kOk) {
    return kNoCopySlot;
  }
  walk.next_position = BYTE_LAYOUT_LOAD(block, FileExtensionHeader, NextPosition);
  *cursor = BYTE_LAYOUT_LOAD(block, FileExtensionHeader, NextCacheOffset);
  ++walk.expected_sequence;
  return kOk;
}

// The file position of the Map block the walk meets: its predecessor's
// next position, or the header's first Map position for the first one
// (the last extension header may carry 0 there).
int64_t MapPosition(const Walk& walk) {
  if (walk.expected_map == 1) return BYTE_LAYOUT_LOAD(walk.header, CachedFileHeader, FirstMapPosition);
  return walk.next_position;
}

bool MapHandedOver(const std::byte* block, int64_t compare_stamp) {
  return compare_stamp >= BYTE_LAYOUT_LOAD(block, FileMapBlock, Stamp) &&
         FlagAt(const_cast<std::byte*>(block), offsetof(FileMapBlock, Changed)).load() == 0;
}

int32_t SnapshotMap(Walk& walk, std::byte* block, int64_t at, int64_t* cursor) {
  const int32_t number = BYTE_LAYOUT_LOAD(block, FileMapBlock, MapBlockNumber);
  if (number != walk.expected_map) {
    Trace(kBackupName, kLogMapHeaderCheckError,
          TagValue(block), TagValue(formats::kMapBlockTag), number, walk.expected_map);
    return kChainDamaged;
  }
  // Up to the block where the last call stopped, blocks copied by that
  // call are known by the previous stamp; from there on by the stamp
  // handed over last.
  if (walk.resume_cursor == 0 || walk.resume_cursor == at) {
    walk.compare_stamp = BYTE_LAYOUT_LOAD(walk.header, CachedFileHeader, HandedOverStamp);
  }
  const int64_t position = MapPosition(walk);
  if (!MapHandedOver(block, walk.compare_stamp)) {
    const uint8_t was = FlagAt(block, offsetof(FileMapBlock, Changed)).exchange(0);
    std::byte* copy = nullptr;
    if (walk.Snapshot(block, formats::kCachedFileUnit, FlushKind::kMapBlock, number, position, &copy) != kOk) {
      if (was != 0) FlagAt(block, offsetof(FileMapBlock, Changed)).store(was);
      return kNoCopySlot;
    }
    BYTE_LAYOUT_STORE(copy, FileMapBlock, Changed, uint8_t{0});
  }
  walk.next_position = BYTE_LAYOUT_LOAD(block, FileMapBlock, NextPosition);
  *cursor = BYTE_LAYOUT_LOAD(block, FileMapBlock, NextCacheOffset);
  ++walk.expected_map;
  return kOk;
}

// Past the byte budget: whether any Map block from the cursor on still
// needs a snapshot (the cursor stays) or the collection is complete (0).
void IsFlushOver(const Walk& walk, int64_t* cursor) {
  const int64_t handed = BYTE_LAYOUT_LOAD(walk.header, CachedFileHeader, HandedOverStamp);
  for (uint32_t steps = 0; *cursor != 0 && steps <= walk.region.CheckedLastBlock(); ++steps) {
    std::byte* block = walk.region.CacheBlockAt(*cursor);
    if (block == nullptr) return;
    if (!HasTag(block, formats::kMapBlockTag) || !MapHandedOver(block, handed)) return;
    *cursor = BYTE_LAYOUT_LOAD(block, FileMapBlock, NextCacheOffset);
  }
}

// 0 when the walk reached the end or stopped for want of a slot (the
// cursor tells which), kChainDamaged when it met a block that does not
// belong where it is.
int32_t WalkChain(Walk& walk, int64_t* cursor) {
  for (uint32_t steps = 0; *cursor != 0; ++steps) {
    std::byte* block = walk.region.CacheBlockAt(*cursor);
    // A chain longer than the cache has blocks must loop.
    if (block == nullptr || steps > walk.region.CheckedLastBlock()) return kChainDamaged;
    const bool map = HasTag(block, formats::kMapBlockTag);
    if (walk.bytes > walk.target.byte_budget) {
      if (map) IsFlushOver(walk, cursor);
      return kOk;
    }
    int32_t rc = kChainDamaged;
    if (map) {
      rc = SnapshotMap(walk, block, *cursor, cursor);
    } else if (HasTag(block, walk.kind.extension_tag)) {
      rc = SnapshotExtension(walk, block, cursor);
    }
    if (rc == kNoCopySlot) return kOk;
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace

int32_t BackupFileMap(const formats::CacheRegionView& region, std::byte* header, const SnapshotTarget& target,
                      HeaderCollection* state) {
  if (header == nullptr) return kOk;
  const auto type = static_cast<formats::DataFileType>(BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileType));
  const formats::CachedFileKind* kind = formats::KindOfCachedFile(type);
  if (kind == nullptr || target.slots == nullptr || state == nullptr) return kOk;
  Walk walk{region, header, *kind, target};
  const int64_t resumed = state->cursor;
  const int64_t previous = state->stamp;
  state->cursor = 0;
  const int64_t newest = BYTE_LAYOUT_LOAD(header, CachedFileHeader, NewestChange);
  const bool changed = FlagAt(header, offsetof(CachedFileHeader, Changed)).load() != 0;
  state->stamp = newest;
  const int64_t first_block = BYTE_LAYOUT_LOAD(header, CachedFileHeader, NextHeaderCacheOffset);
  if (resumed == 0) {
    CheckHeaderTag(walk, 119003001);
    if (BYTE_LAYOUT_LOAD(header, CachedFileHeader, HandedOverStamp) == newest && !changed) return kOk;
    if (SnapshotHeader(walk, newest) != kOk) {
      state->cursor = first_block != 0 ? first_block : 1;
      return kOk;
    }
  } else {
    CheckHeaderTag(walk, 119003007);
    walk.compare_stamp = previous;
    walk.resume_cursor = resumed;
    if ((newest > previous || changed) && SnapshotHeader(walk, newest) != kOk) {
      state->cursor = resumed;
      return kOk;
    }
  }
  const int64_t first_extension = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstExtensionPosition);
  walk.next_position =
      first_extension != 0 ? first_extension : BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstMapPosition);
  state->cursor = first_block;
  if (WalkChain(walk, &state->cursor) == kOk) return kOk;
  // The snapshots taken stay listed for writing; the collection is not
  // complete, so the handed-over stamp must not move.
  return kHeaderChainDamaged;
}

}  // namespace trelun
