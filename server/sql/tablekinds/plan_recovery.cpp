// Applying a logged statement's plan again, as recovery at start-up does:
// the rows land where they landed the first time (the statement's recorded
// blocks and DataIDs are taken again, its auto-increment counter caught
// up), the rows about to change are backed up so the replay can be taken
// back, and a row the plan changes but the table no longer holds is put
// back from the old image the plan carries.
#include <string_view>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tablekinds/bound_node_walk.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/tablekinds/keys_without_steps.h"
#include "server/sql/statement_rows/record_head_walk.h"
#include "server/sql/statement_rows/replay_data_file.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

bool HasDataFile(CExecuteContext& context) { return context.services->tables->DataFile(context) != nullptr; }

bool RowIsMissing(int32_t code) { return code == kReadDataIdInvalid || code == kBackupDataDeleted; }

std::string_view TableName(const CExecuteContext& context) {
  if (context.current_object == nullptr) return {};
  const char* name = context.current_object->m_sObjectName;
  size_t length = 0;
  while (length < kObjectNameSize && name[length] != '\0') ++length;
  return {name, length};
}

}  // namespace

int32_t CCommonMemObject::TakeRecordedPlaces(CExecuteContext& context, bool backups) {
  if (context.services == nullptr || context.services->replay == nullptr) return kNullArgument;
  IReplayDataFile& replay = *context.services->replay;
  return ForEachBoundNode(context, [&](uint8_t* node) -> int32_t {
    const uint64_t highest = AsTableNode(node)->highest_auto_increment;
    if (highest != 0) {
      if (const int32_t code = replay.RaiseAutoIncrement(context, highest); code != kOk) return code;
    }
    if (!HasDataFile(context)) return kNullArgument;
    if (const int32_t code = replay.TakeRecordedBlocks(context, node); code != kOk) return code;
    return PrepareRecordedRows(context, node, backups);
  });
}

int32_t CCommonMemObject::PrepareRecordedRows(CExecuteContext& context, uint8_t* table_node, bool backups) {
  IReplayDataFile& replay = *context.services->replay;
  return ForEachRecordHead(context, table_node, [&](RecordHeadRecord& head, uint32_t handle) -> int32_t {
    if (head.data_id == 0 || (head.flags & kRecordHeadSkipped) != 0) return kOk;
    switch (static_cast<RecordHeadKind>(head.kind)) {
      case RecordHeadKind::kInsert:
        return replay.ReserveRow(context, head);
      case RecordHeadKind::kUpdate:
        // The slot a moved row went to is taken again as an inserted row's.
        if (head.moved_to != 0) {
          RecordHeadRecord moved = head;
          moved.data_id = head.moved_to;
          if (const int32_t code = replay.ReserveRow(context, moved); code != kOk) return code;
        }
        return backups ? BackUpRecordedRow(context, table_node, head, handle) : kOk;
      case RecordHeadKind::kReadOnly:
      case RecordHeadKind::kDelete:
        return backups ? BackUpRecordedRow(context, table_node, head, handle) : kOk;
    }
    return kOk;
  });
}

int32_t CCommonMemObject::BackUpRecordedRow(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head,
                                            uint32_t handle) {
  IReplayDataFile& replay = *context.services->replay;
  const bool deleting = head.kind == static_cast<uint8_t>(RecordHeadKind::kDelete);
  const int32_t backed_up = replay.BackupRow(context, head, deleting);
  if (!RowIsMissing(backed_up)) return backed_up;
  // Without the old image the row cannot be put back: its steps will say
  // what the table lacks.
  if (head.old_image == 0 || head.old_length == 0) return kOk;
  const std::string_view table = TableName(context);
  Trace("PreRecover", kLogApplyingDataTable,
        static_cast<int>(table.size()), table.data(), static_cast<unsigned long long>(head.data_id));
  if (const int32_t code = RestoreMissingRow(context, table_node, head); code != kOk) return code;
  const int32_t again = replay.BackupRow(context, head, deleting);
  if (again == IReplayDataFile::kRowGoneAfterRestore) return DisableRowSteps(context, table_node, handle);
  return again;
}

int32_t CCommonMemObject::DisableRowSteps(CExecuteContext& context, uint8_t* table_node, uint32_t handle) {
  StepListCursor cursor(context, table_node);
  for (;;) {
    StepRecord* step = nullptr;
    if (const int32_t code = cursor.Next(&step); code != kOk) return code;
    if (step == nullptr) return kOk;
    if (step->record_head == handle) step->kind = static_cast<uint8_t>(StepKind::kEmpty);
  }
}

int32_t CCommonMemObject::PreRecover(CExecuteContext& context, int32_t) {
  context.flags |= kContextReplay;
  return TakeRecordedPlaces(context, true);
}

int32_t CCommonMemObject::ExecuteRecover(CExecuteContext& context, int32_t) {
  context.flags |= kContextReplay;
  if (const int32_t code = ForEachBoundNode(context, [&](uint8_t* node) {
        if (const int32_t noted = NoteKeysWithoutSteps(context, node); noted != kOk) return noted;
        return ExecuteTableSteps(context, node);
      });
      code != kOk) {
    return code;
  }
  return ForEachBoundNode(context, [&](uint8_t*) -> int32_t {
    ITableDataFile* data_file = context.services->tables->DataFile(context);
    if (data_file == nullptr) return kNullArgument;
    MarkTableFilesModified(context, *data_file);
    return kOk;
  });
}

int32_t CCommonMemObject::ReplaySteps(CExecuteContext& context, uint8_t rows_only) {
  context.flags |= kContextReplay;
  if (const int32_t code = TakeRecordedPlaces(context, false); code != kOk) return code;
  return ForEachBoundNode(context, [&](uint8_t* node) -> int32_t {
    if (const int32_t code = NoteKeysWithoutSteps(context, node); code != kOk) return code;
    TableNodeHead* head = AsTableNode(node);
    head->steps_applied = 0;
    StepListCursor cursor(context, node);
    for (;;) {
      StepRecord* step = nullptr;
      if (const int32_t code = cursor.Next(&step); code != kOk) return code;
      if (step == nullptr) break;
      // Counted before it runs: a step that fails may have done part of
      // its work, which the statement's revert then takes back.
      ++head->steps_applied;
      if (rows_only != 0 && !IsRowStep(static_cast<StepKind>(step->kind))) continue;
      if (const int32_t code = ExecuteStep(context, *step, node); code != kOk) return code;
    }
    ITableDataFile* data_file = context.services->tables->DataFile(context);
    if (data_file != nullptr) MarkTableFilesModified(context, *data_file);
    return kOk;
  });
}

}  // namespace trelun
