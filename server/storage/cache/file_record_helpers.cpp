#include "server/storage/cache/file_record_helpers.h"

#include "core/common/result_codes.h"
#include "server/storage/blocks/table_block.h"
#include "server/storage/cache/block_guard.h"

namespace trelun {
namespace {

// Table data blocks load as this node type.
constexpr uint8_t kTableDataNode = 7;

// Pins the block of a DataID in the guard, reading it through its Map
// entry when it has no copy: 0 with *block; `missing` when the file has no
// block for the DataID; kNullArgument without a Map entry; else the load's
// failure.
int32_t PinRecordBlock(const CachedRecordFile& file, CacheBlockGuard& guard, SessionTransaction* session, DataID id,
                       int32_t missing, CTableBlock** block) {
  const auto number = static_cast<uint32_t>(DataIDBlock(id));
  CTableBlock* found = DataIDFile(id) == file.file_number ? file.blocks->FindTableBlock(number) : nullptr;
  if (found == nullptr) return missing;
  formats::MapEntry entry{};
  if (!file.blocks->FindBlockMapEntry(number, &entry)) return kNullArgument;
  const int32_t rc = LoadBlock(guard, session, found, entry, kTableDataNode, false);
  if (rc != kOk) return rc;
  *block = found;
  return kOk;
}

}  // namespace

int32_t GetRecordState(const CachedRecordFile& file, BlockContext& context, SessionTransaction* session, DataID id,
                       uint8_t* state, int64_t* stamp) {
  CacheBlockGuard guard(file.cache);
  CTableBlock* block = nullptr;
  const int32_t rc = PinRecordBlock(file, guard, session, id, kDataIdToPointerFailed, &block);
  if (rc != kOk) return rc;
  return block->GetRowLockState(context, id, state, stamp);
}

int32_t CheckRecordValid(const CachedRecordFile& file, IRecordKeyCheck& check, BlockContext& context,
                         SessionTransaction* session, DataID id, const void* columns, const void* values,
                         int32_t mode, int32_t* valid) {
  CacheBlockGuard guard(file.cache);
  CTableBlock* block = nullptr;
  const int32_t rc = PinRecordBlock(file, guard, session, id, kNullArgument, &block);
  if (rc != kOk) return rc;
  return check.CheckRecordValid(context, *block, id, columns, values, mode, valid);
}

}  // namespace trelun
