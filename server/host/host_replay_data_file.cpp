#include "server/host/host_replay_data_file.h"

#include <cstdlib>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair.h"
#include "platform/clock.h"
#include "platform/service/service_dispatcher.h"
#include "server/catalog/dictionary/auto_increment.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/start_key_refill.h"
#include "server/host/table_row_access.h"
#include "server/storage/blocks/block_requests.h"
#include "server/storage/tablekinds/recorded_block_cells.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

uint32_t SlowReplayRowMs() {
  const char* text = std::getenv(kSlowReplayRowVariable);
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

}  // namespace

int32_t HostReplayDataFile::Bind(CExecuteContext& context, ITableRowFile** file, BlockContext* block) {
  TableRowAccess access;
  if (context.current_object == nullptr || !TableRowsOf(*context.current_object, &access)) return kNullArgument;
  *file = access.rows;
  CachedBlockParts parts;
  parts.context = &context;
  parts.zone = parts_.zone;
  parts.stamps = parts_.stamps;
  parts.waits = &parts_.waits;
  parts.buffers = &buffers_;
  *block = TableBlockContext(parts, access);
  return kOk;
}

int32_t HostReplayDataFile::RaiseAutoIncrement(CExecuteContext& context, uint64_t last_assigned) {
  ObjectInfo* table = context.current_object;
  if (table == nullptr) return kNullArgument;
  EnterLockPair(table->m_lock);
  trelun::RaiseAutoIncrement(*table, last_assigned, AutoIncrementSettingsOf(header_));
  LeaveLockPair(table->m_lock);
  return kOk;
}

int32_t HostReplayDataFile::TakeRecordedBlocks(CExecuteContext& context, uint8_t* table_node) {
  ITableRowFile* file = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &file, &block); code != kOk) return code;
  return ForEachRecordedBlockCell(context, table_node,
                                  [&](const BlockLockCell& cell) { return file->ReplayRecordedBlock(block, cell); });
}

int32_t HostReplayDataFile::ReserveRow(CExecuteContext& context, const RecordHeadRecord& head) {
  // A statement of many rows (an ALTER TABLE's copy) can take minutes to
  // apply again: each row keeps the starter waiting.
  static const uint32_t slow_ms = SlowReplayRowMs();
  if (slow_ms > 0) platform::SleepMs(slow_ms);
  platform::ReportServiceStartProgress();
  ITableRowFile* file = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &file, &block); code != kOk) return code;
  if (head.new_length == 0 || head.new_length > static_cast<uint32_t>(INT32_MAX)) return kInvalidData;
  const auto length = static_cast<int32_t>(head.new_length);
  // Wherever the slot came from the first time, it is taken up the same
  // way now: off the block's free slots when it is there (the take-back
  // pass, or a row deleted before it, freed it), and the block's slot
  // count past it (a block the crash kept from the disk starts with none).
  // Each form changes nothing where the other applies.
  for (const uint8_t state : {uint8_t{0}, kSlotAppended}) {
    if (const int32_t code = file->RecoverRowSlot(block, head.data_id, state, length); code != kOk) {
      return code;
    }
  }
  return kOk;
}

int32_t HostReplayDataFile::BackupRow(CExecuteContext&, const RecordHeadRecord&, bool) {
  platform::ReportServiceStartProgress();  // as for ReserveRow
  return kOk;
}

int32_t HostReplayDataFile::NoteKeyWithoutSteps(CExecuteContext& context, const IndexInfo& index) {
  if (keys_ == nullptr || context.current_object == nullptr) return kOk;
  return keys_->Add(context.current_object->m_nObjectID, index.m_nIndexID);
}

}  // namespace trelun
