#include "server/system/accounts/record_journal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"
#include "formats/system_file_stamp.h"
#include "server/system/system_blocks.h"

namespace trelun {

int32_t GetFreeBlockKeepingStamp(SystemBlocks& blocks, int64_t stamp, OBJECTID kind, int32_t bytes,
                                 SystemBlockRef* block) {
  const SystemFileImage* image = blocks.image();
  if (image == nullptr || !image->valid()) return kNullArgument;
  uint8_t* field = image->header() + ObjectMapEntryOffset(kind) + offsetof(ObjectMapEntry, last_change);
  const int64_t kept = LoadUnaligned<int64_t>(field, 0);
  const int32_t rc = blocks.GetSystemFreeBlock(stamp, kind, bytes, block);
  if (LoadUnaligned<int64_t>(field, 0) < kept) StoreUnaligned<int64_t>(field, 0, kept);
  return rc;
}

RecordJournal::~RecordJournal() { Undo(); }

int32_t RecordJournal::Save(uint8_t* block, uint8_t* at, size_t length) {
  try {
    saved_.push_back(Saved{block, at, std::vector<uint8_t>(at, at + length)});
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return Remember(&written_, block);
}

int32_t RecordJournal::Remember(std::vector<uint8_t*>* blocks, uint8_t* block) {
  if (std::find(blocks->begin(), blocks->end(), block) != blocks->end()) return kOk;
  try {
    blocks->push_back(block);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

int32_t RecordJournal::Append(uint8_t* block, std::span<const uint8_t> record, uint32_t number, int32_t* offset) {
  if (CheckBlockHead(block) != kOk) return kBlockStructureDamaged;
  const int32_t size = LAYOUT_LOAD(block, SystemBlockHead, record_size);
  if (record.size() != static_cast<size_t>(size) || size < 4) return kBlockStructureDamaged;
  if (BlockFreeSpace(block) <= size) return kSystemFileNoSpace;
  const int32_t end = LAYOUT_LOAD(block, SystemBlockHead, fixed_end);
  if (int32_t rc = Save(block, block, kBlockRecordsOffset); rc != kOk) return rc;
  if (int32_t rc = Save(block, block + end, static_cast<size_t>(size)); rc != kOk) {
    saved_.pop_back();
    return rc;
  }
  std::memcpy(block + end, record.data(), record.size());
  StoreUnaligned<uint32_t>(block + end, 0, number);
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, end + size);
  LAYOUT_STORE(block, SystemBlockHead, record_count, LAYOUT_LOAD(block, SystemBlockHead, record_count) + 1);
  LAYOUT_STORE(block, SystemBlockHead, next_record_number, static_cast<int32_t>(number + 1));
  if (offset != nullptr) *offset = end;
  return kOk;
}

int32_t RecordJournal::Rewrite(uint8_t* block, uint8_t* at, const void* bytes, size_t length) {
  if (int32_t rc = Save(block, at, length); rc != kOk) return rc;
  std::memcpy(at, bytes, length);
  return kOk;
}

int32_t RecordJournal::CompactAtCommit(uint8_t* block) { return Remember(&compact_, block); }

void RecordJournal::Commit(SystemBlocks& blocks, int64_t stamp) {
  const SystemFileImage* image = blocks.image();
  for (uint8_t* block : written_) {
    if (image != nullptr) StampBlockChange(*image, block, stamp);
  }
  for (uint8_t* block : compact_) {
    const OBJECTID kind = LAYOUT_LOAD(block, SystemBlockHead, object_id);
    if (int32_t rc = blocks.CompactSystemBlock(block, kind, stamp, false); rc != kOk) {
      Trace("RecordJournal", kLogCompactingSystemBlockFailed, LAYOUT_LOAD(block, SystemBlockHead, block_number), rc);
    }
  }
  saved_.clear();
  written_.clear();
  compact_.clear();
}

void RecordJournal::Undo() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    std::memcpy(it->at, it->bytes.data(), it->bytes.size());
  }
  for (uint8_t* block : written_) {
    MarkBlockDirty(block);
    if (image_ == nullptr || !image_->valid()) continue;
    KindChangedFlag(image_->header(), LAYOUT_LOAD(block, SystemBlockHead, object_id)).store(1, std::memory_order_release);
    PublishHeaderFlag(image_->header(), HeaderFlag::kChanged, 1);
  }
  saved_.clear();
  written_.clear();
  compact_.clear();
}

}  // namespace trelun
