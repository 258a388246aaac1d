/*
 * Keeps a map from block number to block address over an attached system file image, and runs
 * allocation, compaction and header snapshots under one shared lock pair. The map is empty after
 * Reset. Loaders fill it through Enter, and GetSystemFreeBlock enters the block it hands out, so
 * that ConvertDataID2Offset can later resolve record ids through Find. The image is borrowed, not
 * owned: it must stay mapped until Reset is given another one or null.
 */
#include "server/system/system_blocks.h"

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_compaction.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_results.h"
#include "formats/system_file_snapshot.h"

#include <memory>
#include <new>

namespace trelun {
namespace {

constexpr const char* kAllocName = "GetSystemFreeBlock";
constexpr const char* kLookupName = "ConvertDataID2Offset";

// Called while GetSystemFreeBlock still holds the lock, so no other allocation through this class
// can move the size and position between the failure and the log line. The kind has passed the
// range check by then, which keeps its map entry offset inside the object map.
void LogAllocationFailure(int32_t rc, const SystemFileImage& image, OBJECTID kind, int32_t bytes) {
  const uint8_t* header = image.header();
  const int64_t size = LAYOUT_LOAD(header, SystemFileHeader, file_size);
  const int64_t position = LAYOUT_LOAD(header, SystemFileHeader, next_block_position);
  switch (rc) {
    case kAllocationSizeInvalid:
      Trace(kAllocName, kLogAllocatingDataBlock, kind, bytes);
      break;
    case kObjectIdMismatch:
      Trace(kAllocName, kLogChunkAllocatedCorrespondingDatabaseUsed,
            kind, LAYOUT_LOAD(header + ObjectMapEntryOffset(kind), ObjectMapEntry, object_id));
      break;
    case kReusedBlockWrongSize:
      Trace(kAllocName, kLogAllocatingDataBlockEmptyBlockFound, -1, kSystemBlockSize);
      break;
    case kSystemFileNoSpace:
      Trace(kAllocName, kLogAllocatingDataBlockFoundNotEnough,
            static_cast<long long>(size), static_cast<long long>(position), kSystemBlockSize);
      break;
    default:
      Trace(kAllocName, kLogAllocatingDataBlockFailedResult, kind, rc);
      break;
  }
}

}  // namespace

int32_t SystemBlocks::Reset(const SystemFileImage* image) {
  image_ = image;
  const int64_t limit = image != nullptr && image->valid() ? image->Limit() : 0;
  // The division drops a partial block at the end: a limit of three and a half blocks gives 3
  // buckets. A detached or invalid image gives 0.
  const uint32_t buckets = static_cast<uint32_t>(limit > 0 ? limit / kSystemBlockSize : 0);
  return map_.Init(buckets) == kOk ? kOk : kOutOfMemory;
}

int32_t SystemBlocks::Enter(const SystemBlockRef& block) {
  const int32_t rc = map_.Insert(block.number, block.data);
  // A block already in the map is no failure: a block with room left can be handed out by many
  // allocations, and each of them enters it again.
  return rc == kOk || rc == map_result::kKeyPresent ? kOk : kOutOfMemory;
}

uint8_t* SystemBlocks::Find(int32_t number) const { return static_cast<uint8_t*>(map_.Find(number)); }

int32_t SystemBlocks::GetSystemFreeBlock(int64_t stamp, OBJECTID kind, int32_t bytes, SystemBlockRef* block) {
  *block = SystemBlockRef{};
  if (bytes < 1 || bytes > kLargestSystemWrite) {
    Trace(kAllocName, kLogAllocatingDataBlock, kind, bytes);
    return kAllocationSizeInvalid;
  }
  if (image_ == nullptr || !image_->valid()) return kNullArgument;
  if (kind < 1 || kind >= kObjectMapEntries) return kOk;
  CSessionCriticalPtr hold(lock_, nullptr);
  // Read under the lock, so a different count after the allocation can only come from this call
  // having added a block.
  const int32_t blocks_before = LAYOUT_LOAD(image_->header(), SystemFileHeader, block_count);
  const int32_t rc = AllocateSystemBlock(*image_, kind, bytes, stamp, block);
  if (rc != kOk) {
    LogAllocationFailure(rc, *image_, kind, bytes);
    *block = SystemBlockRef{};
    return rc;
  }
  if (LAYOUT_LOAD(image_->header(), SystemFileHeader, block_count) != blocks_before) {
    Trace(kAllocName, kLogNewBlockKind, block->number, kind);
  }
  if (Enter(*block) != kOk) return kOutOfMemory;
  return kOk;
}

int32_t SystemBlocks::ConvertDataID2Offset(DataID id, int32_t* offset, uint8_t** block) const {
  *offset = 0;
  *block = nullptr;
  RecordLocation location;
  const int32_t rc = ResolveDataID(id, [this](int32_t number) { return Find(number); }, &location);
  const long long shown = static_cast<long long>(id);
  switch (rc) {
    case kOk:
      *offset = location.offset;
      *block = location.block;
      return kOk;
    case kDataIdWrongFile:
      Trace(kLookupName, kLogConvertingDataIdFoundFileNumber, shown);
      break;
    case kDataIdBlockNotFound:
      Trace(kLookupName, kLogConvertingDataIdBlockAddressPointer, shown, DataIDBlock(id));
      break;
    default:
      Trace(kLookupName, kLogTransformingDataId, shown);
      break;
  }
  return rc;
}

int32_t SystemBlocks::CompactSystemBlock(uint8_t* block, OBJECTID kind, int64_t stamp, bool force) {
  if (image_ == nullptr || !image_->valid() || block == nullptr) return kNullArgument;
  // The work area is taken before the lock, so that running out of memory leaves the block
  // untouched and the lock is not held during the allocation.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kCompactionWorkSize]);
  if (!work) return kOutOfMemory;
  CSessionCriticalPtr hold(lock_, nullptr);
  // The leading :: reaches the free function of the same name; without it the call would look up
  // this member.
  return ::trelun::CompactSystemBlock(*image_, block, kind, stamp, force,
                                      std::span<uint8_t>(work.get(), kCompactionWorkSize));
}

int32_t SystemBlocks::TakeHeaderSnapshot(std::span<uint8_t> copy) {
  // The suspend and the recovery change the image under the same lock: a
  // request served while they run sees the image before or after, never
  // one half let go.
  CSessionCriticalPtr hold(lock_, nullptr);
  // Tested inside the lock, since the image may have been detached while this call waited for it.
  if (image_ == nullptr || !image_->valid()) return kNullArgument;
  return ::trelun::TakeHeaderSnapshot(*image_, copy);
}

}  // namespace trelun
