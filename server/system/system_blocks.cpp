#include "server/system/system_blocks.h"

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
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

void LogAllocationFailure(int32_t rc, const SystemFileImage& image, OBJECTID kind, int32_t bytes) {
  const uint8_t* header = image.header();
  const int64_t size = LAYOUT_LOAD(header, SystemFileHeader, file_size);
  const int64_t position = LAYOUT_LOAD(header, SystemFileHeader, next_block_position);
  switch (rc) {
    case kAllocationSizeInvalid:
      Trace(kAllocName, 1, 100011010,
            LocalText("分配数据块(%d)时，需要分配的空间大小(%d)不被支持！",
                      "When allocating a data block (%d), the size to be allocated (%d) is not supported!"),
            kind, bytes);
      break;
    case kObjectIdMismatch:
      Trace(kAllocName, 1, 100011001,
            LocalText("分配数据块时，对应的数据库应该为：%d，但实际为：%d",
                      "When a chunk is allocated, the corresponding database is used, which should be: %d but is: %d"),
            kind, LAYOUT_LOAD(header + ObjectMapEntryOffset(kind), ObjectMapEntry, object_id));
      break;
    case kReusedBlockWrongSize:
      Trace(kAllocName, 1, 100011002,
            LocalText("分配数据块时，发现空块，但是大小不正确(%d)，当前系统块大小(%d)",
                      "When allocating the data block, an empty block is found, but the size is incorrect (%d), the "
                      "current system block size (%d)"),
            -1, kSystemBlockSize);
      break;
    case kSystemFileNoSpace:
      Trace(kAllocName, 1, 100011003,
            LocalText("分配数据块时，发现剩余空间不足，文件大小：%lld，当前空闲位置：%lld，需要分配的空间大小为：%d",
                      "When allocating the data block, it is found that there is not enough space left, file size: "
                      "%lld, current free position: %lld, the space size to be allocated is: %d"),
            static_cast<long long>(size), static_cast<long long>(position), kSystemBlockSize);
      break;
    default:
      Trace(kAllocName, 1, 100011006,
            LocalText("分配数据块(%d)失败，结果：%d", "Allocating a data block (%d) failed with result %d"), kind, rc);
      break;
  }
}

}  // namespace

int32_t SystemBlocks::Reset(const SystemFileImage* image) {
  image_ = image;
  const int64_t limit = image != nullptr && image->valid() ? image->Limit() : 0;
  const uint32_t buckets = static_cast<uint32_t>(limit > 0 ? limit / kSystemBlockSize : 0);
  return map_.Init(buckets) == kOk ? kOk : kOutOfMemory;
}

int32_t SystemBlocks::Enter(const SystemBlockRef& block) {
  const int32_t rc = map_.Insert(block.number, block.data);
  return rc == kOk || rc == map_result::kKeyPresent ? kOk : kOutOfMemory;
}

uint8_t* SystemBlocks::Find(int32_t number) const { return static_cast<uint8_t*>(map_.Find(number)); }

int32_t SystemBlocks::GetSystemFreeBlock(int64_t stamp, OBJECTID kind, int32_t bytes, SystemBlockRef* block) {
  *block = SystemBlockRef{};
  if (bytes < 1 || bytes > kLargestSystemWrite) {
    Trace(kAllocName, 1, 100011010,
          LocalText("分配数据块(%d)时，需要分配的空间大小(%d)不被支持！",
                    "When allocating a data block (%d), the size to be allocated (%d) is not supported!"),
          kind, bytes);
    return kAllocationSizeInvalid;
  }
  if (image_ == nullptr || !image_->valid()) return kNullArgument;
  if (kind < 1 || kind >= kObjectMapEntries) return kOk;
  CSessionCriticalPtr hold(lock_, nullptr);
  const int32_t blocks_before = LAYOUT_LOAD(image_->header(), SystemFileHeader, block_count);
  const int32_t rc = AllocateSystemBlock(*image_, kind, bytes, stamp, block);
  if (rc != kOk) {
    LogAllocationFailure(rc, *image_, kind, bytes);
    *block = SystemBlockRef{};
    return rc;
  }
  if (LAYOUT_LOAD(image_->header(), SystemFileHeader, block_count) != blocks_before) {
    Trace(kAllocName, 21, 100011004, "new block %d for kind %d", block->number, kind);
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
      Trace(kLookupName, 1, 100016001,
            LocalText("转换数据ID时发现文件号不是系统文件号，数据ID：%lld",
                      "When converting the data ID, it is found that the file number is not the system file number, "
                      "the data ID: %lld"),
            shown);
      break;
    case kDataIdBlockNotFound:
      Trace(kLookupName, 1, 100016002,
            LocalText("转换数据ID时，使用块号找不到块地址指针，数据ID：%lld，块号：%d",
                      "When converting the data ID, the block address pointer cannot be found by using the block "
                      "number, the data ID: %lld, and the block number: %d"),
            shown, DataIDBlock(id));
      break;
    default:
      Trace(kLookupName, 1, 100016003,
            LocalText("转换数据ID时，找不到对应的数据，数据ID：%lld",
                      "When transforming the data ID, the corresponding data cannot be found. The data ID is: %lld"),
            shown);
      break;
  }
  return rc;
}

int32_t SystemBlocks::CompactSystemBlock(uint8_t* block, OBJECTID kind, int64_t stamp, bool force) {
  if (image_ == nullptr || !image_->valid() || block == nullptr) return kNullArgument;
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kCompactionWorkSize]);
  if (!work) return kOutOfMemory;
  CSessionCriticalPtr hold(lock_, nullptr);
  return ::trelun::CompactSystemBlock(*image_, block, kind, stamp, force,
                                      std::span<uint8_t>(work.get(), kCompactionWorkSize));
}

int32_t SystemBlocks::TakeHeaderSnapshot(std::span<uint8_t> copy) {
  // The suspend and the recovery change the image under the same lock: a
  // request served while they run sees the image before or after, never
  // one half let go.
  CSessionCriticalPtr hold(lock_, nullptr);
  if (image_ == nullptr || !image_->valid()) return kNullArgument;
  return ::trelun::TakeHeaderSnapshot(*image_, copy);
}

}  // namespace trelun
