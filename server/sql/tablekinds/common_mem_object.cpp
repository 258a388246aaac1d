#include "server/sql/tablekinds/common_mem_object.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/session/service_bson.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/session_transaction.h"

namespace trelun {

namespace {

ITableDataFile* DataFileOf(CExecuteContext& context) {
  if (context.services == nullptr || context.services->tables == nullptr) return nullptr;
  return context.services->tables->DataFile(context);
}

// Cached index files are rebuilt after an import; other indexes are kept
// by their own files.
constexpr uint8_t kCachedIndexFile = 11;
constexpr uint8_t kPrimaryKeyIndex = 1;
constexpr uint8_t kUniqueIndexKinds = 2;  // 1 primary key, 2 unique

// While a reverting row step works, the head's new-record length stands for
// the old image's, as the data file reads it from there.
class OldImageLength {
 public:
  explicit OldImageLength(RecordHeadRecord& head) : m_head(head), m_kept(head.new_length) {
    head.new_length = head.old_length;
  }
  ~OldImageLength() { m_head.new_length = m_kept; }
  OldImageLength(const OldImageLength&) = delete;
  OldImageLength& operator=(const OldImageLength&) = delete;

 private:
  RecordHeadRecord& m_head;
  uint32_t m_kept;
};

// The old image the head names, whole; bytes null when it is not there.
RecordView OldImage(CExecuteContext& context, const RecordHeadRecord& head) {
  return {ArenaItemSized(context, head.old_image, head.old_length), head.old_length};
}

}  // namespace

RecordHeadRecord* CCommonMemObject::StepHead(CExecuteContext& context, const StepRecord& step) {
  return RecordHeadAt(context, step.record_head);
}

// ---- The interface ----

int32_t CCommonMemObject::CountRows(CExecuteContext& context, int64_t from, int64_t to) {
  ITableDataFile* data_file = DataFileOf(context);
  if (data_file == nullptr) return kNullArgument;
  return data_file->CountVisibleRows(context, from, to, &context.row_count);
}

int32_t CCommonMemObject::GetObjectInfo(CExecuteContext&, const char*, void*, void*) { return kUnderDevelopment; }
int32_t CCommonMemObject::ImportObject(CExecuteContext&, const char*, const uint8_t*) { return kUnderDevelopment; }

int32_t CCommonMemObject::RebuildIndexes(CExecuteContext& context, ObjectInfo* table) {
  if (table == nullptr || context.services == nullptr || context.services->tables == nullptr) return kNullArgument;
  ITableBinder& tables = *context.services->tables;
  for (const IndexInfo* index = table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nFileType != kCachedIndexFile) continue;
    if (const int32_t code = tables.ClearIndex(context, *index); code != kOk) return code;
    const bool unique = context.import_checks && index->m_nIndexKind >= 1 && index->m_nIndexKind <= kUniqueIndexKinds;
    if (const int32_t code = tables.BuildIndex(context, *index, unique); code != kOk) return code;
  }
  return kOk;
}

// ---- Row steps ----

int32_t CCommonMemObject::ExecuteInsertRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node) {
  RecordHeadRecord* head = StepHead(context, step);
  ITableDataFile* data_file = DataFileOf(context);
  if (head == nullptr || data_file == nullptr || context.services->step_records == nullptr) return kNullArgument;
  RecordView record;
  if (const int32_t code = context.services->step_records->BuildInsertedRecord(context, table_node, *head, &record);
      code != kOk) {
    return code;
  }
  return data_file->InsertData(context, *head, record);
}

int32_t CCommonMemObject::ExecuteDeleteRow(CExecuteContext& context, StepRecord& step, uint8_t*) {
  RecordHeadRecord* head = StepHead(context, step);
  ITableDataFile* data_file = DataFileOf(context);
  if (head == nullptr || data_file == nullptr) return kNullArgument;
  return data_file->DeleteRow(context, *head);
}

int32_t CCommonMemObject::ExecuteUpdateRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node) {
  RecordHeadRecord* head = StepHead(context, step);
  ITableDataFile* data_file = DataFileOf(context);
  if (head == nullptr || data_file == nullptr || context.services->step_records == nullptr) return kNullArgument;
  RecordView record;
  if (const int32_t code = context.services->step_records->BuildUpdatedRecord(context, table_node, *head, &record);
      code != kOk) {
    return code;
  }
  if (step.replacement() != 0) return data_file->MoveRow(context, *head, step.replacement(), record);
  return data_file->UpdateData(context, *head, record);
}

int32_t CCommonMemObject::RevertInsertRow(CExecuteContext& context, StepRecord& step, uint8_t*) {
  RecordHeadRecord* head = StepHead(context, step);
  ITableDataFile* data_file = DataFileOf(context);
  if (head == nullptr || data_file == nullptr) return kNullArgument;
  return head->data_id != 0 ? data_file->RemoveInsertedRow(context, *head) : kOk;
}

int32_t CCommonMemObject::RevertDeleteRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node) {
  RecordHeadRecord* head = StepHead(context, step);
  ITableDataFile* data_file = DataFileOf(context);
  if (head == nullptr || data_file == nullptr) return kNullArgument;
  if (head->data_id == 0) return kOk;
  // Rows of tables whose records carry a fresh head are inserted again from
  // their old image; others are restored where they lay.
  if (AsTableNode(table_node)->head_kind != kHeadKindFreshSixteen) return data_file->RestoreDeletedRow(context, *head);
  const RecordView image = OldImage(context, *head);
  if (image.bytes == nullptr) return kNullArgument;
  const OldImageLength old(*head);
  return data_file->InsertData(context, *head, image);
}

int32_t CCommonMemObject::RevertUpdateRow(CExecuteContext& context, StepRecord& step, uint8_t*) {
  RecordHeadRecord* head = StepHead(context, step);
  ITableDataFile* data_file = DataFileOf(context);
  if (head == nullptr || data_file == nullptr) return kNullArgument;
  if (head->data_id == 0) return kOk;
  const RecordView image = OldImage(context, *head);
  if (image.bytes == nullptr) return kNullArgument;
  const OldImageLength old(*head);
  // A moved row goes back to where it lay: its old place still names it
  // to the keys the revert puts back.
  if (step.replacement() != 0) return data_file->MoveRowBack(context, *head, step.replacement(), image);
  return data_file->UpdateData(context, *head, image);
}

int32_t CCommonMemObject::RestoreMissingRow(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head) {
  ITableDataFile* data_file = DataFileOf(context);
  if (data_file == nullptr) return kNullArgument;
  const RecordView image = OldImage(context, head);
  if (image.bytes == nullptr) return kNullArgument;
  {
    const OldImageLength old(head);
    if (const int32_t code = data_file->InsertData(context, head, image); code != kOk) return code;
  }
  if (context.current_object == nullptr || context.services->index_keys == nullptr) return kOk;
  // A stale key of the row goes first, so that each index ends with the
  // one key of the restored image. Other key failures leave the row as
  // restored: the plan's own index steps still follow.
  for (const KeyOperation operation : {KeyOperation::kDelete, KeyOperation::kInsert}) {
    for (const IndexInfo* index = context.current_object->m_pIndexList; index != nullptr; index = index->m_pNext) {
      IndexKeyRequest request;
      request.index = index;
      request.head = &head;
      request.image = KeyImage::kOld;
      request.data_id = head.data_id;
      request.operation = operation;
      request.refuse_null_primary = index->m_nIndexKind == kPrimaryKeyIndex;
      const int32_t code = context.services->index_keys->ApplyKey(context, table_node, request);
      if (code == kNullPrimaryKey) return code;
    }
  }
  return kOk;
}

// ---- Steps by kind (the index steps are in index_steps.cpp) ----

int32_t CCommonMemObject::ExecuteStep(CExecuteContext& context, StepRecord& step, uint8_t* table_node) {
  switch (static_cast<StepKind>(step.kind)) {
    case StepKind::kEmpty:
      return kOk;
    case StepKind::kInsertRow:
      return ExecuteInsertRow(context, step, table_node);
    case StepKind::kDeleteRow:
      return ExecuteDeleteRow(context, step, table_node);
    case StepKind::kUpdateRow:
      return ExecuteUpdateRow(context, step, table_node);
    case StepKind::kInsertIndex:
      return ExecuteInsertIndex(context, table_node, step);
    case StepKind::kUpdateInsertIndex:
      return ExecuteUpdateInsertIndex(context, table_node, step);
    case StepKind::kDeleteIndex:
      // A key left behind would name a row that is gone: a failed removal
      // fails the statement, whose revert puts back what it did.
      return ExecuteDeleteIndex(context, table_node, step);
    case StepKind::kUpdateDeleteIndex:
      return ExecuteUpdateDeleteIndex(context, table_node, step);
    default:
      return kInvalidStepType;
  }
}

int32_t CCommonMemObject::RevertStep(CExecuteContext& context, StepRecord& step, uint8_t* table_node) {
  int32_t code = kOk;
  switch (static_cast<StepKind>(step.kind)) {
    case StepKind::kInsertRow:
      code = RevertInsertRow(context, step, table_node);
      break;
    case StepKind::kDeleteRow:
      code = RevertDeleteRow(context, step, table_node);
      break;
    case StepKind::kUpdateRow:
      code = RevertUpdateRow(context, step, table_node);
      break;
    case StepKind::kInsertIndex:
    case StepKind::kDeleteIndex:
    case StepKind::kUpdateInsertIndex:
    case StepKind::kUpdateDeleteIndex:
      code = RevertIndexStep(context, table_node, step);
      break;
    default:
      break;
  }
  // The step it could not revert is left in the log with its row and
  // index; the caller goes on with the other steps and reports the failure.
  if (code != kOk) {
    const RecordHeadRecord* head = StepHead(context, step);
    const bool index_step = step.kind >= static_cast<uint8_t>(StepKind::kInsertIndex) &&
                            step.kind <= static_cast<uint8_t>(StepKind::kUpdateDeleteIndex);
    Trace("RevertStep", kLogRevertingStepFailed,
          step.kind, step.record_head, static_cast<unsigned long long>(head != nullptr ? head->data_id : 0),
          index_step ? step.index_id() : 0u, code);
  }
  return code;
}

// ---- Drivers ----

int32_t CCommonMemObject::ExecuteLoadBatch(CExecuteContext&, int64_t, int64_t) { return kUnderDevelopment; }

// ---- Step lists of table nodes ----

int32_t CCommonMemObject::ExecuteTableSteps(CExecuteContext& context, uint8_t* table_node) {
  TableNodeHead* node = AsTableNode(table_node);
  node->steps_applied = 0;
  StepListCursor cursor(context, table_node);
  for (;;) {
    StepRecord* step = nullptr;
    if (const int32_t code = cursor.Next(&step); code != kOk) return code;
    if (step == nullptr) return kOk;
    // A step that fails may have done part of its work: it counts as
    // applied, so the revert takes that part back too.
    ++node->steps_applied;
    if (const int32_t code = ExecuteStep(context, *step, table_node); code != kOk) return code;
  }
}

int32_t CCommonMemObject::RevertTableSteps(CExecuteContext& context, uint8_t* table_node) {
  TableNodeHead* node = AsTableNode(table_node);
  const uint32_t applied = node->steps_applied;
  if (applied == 0) return kOk;
  // Steps are chained forward only; a revert (never on the path of a
  // statement that succeeds) gathers the applied ones first.
  if (applied > node->step_count) return kBadArgument;  // a damaged node
  std::vector<StepRecord*> steps;
  // The count is the buffer's word: no more is reserved than cells fit it.
  const size_t cells = context.arena != nullptr ? context.arena->GetSerializedSize() / sizeof(StepRecord) : 0;
  steps.reserve(std::min<size_t>(applied, cells));
  StepListCursor cursor(context, table_node);
  while (steps.size() < applied) {
    StepRecord* step = nullptr;
    if (const int32_t code = cursor.Next(&step); code != kOk) return code;
    if (step == nullptr) return kBadArgument;  // more applied than the list holds
    steps.push_back(step);
  }
  bool complete = true;
  const TakingBackScope taking_back(context.session);
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (RevertStep(context, **step, table_node) != kOk) complete = false;
  }
  // Reverted steps are no longer applied: a second revert changes nothing.
  node->steps_applied = 0;
  return complete ? kOk : kStatementRevertIncomplete;
}

// ---- Step runners ----

int32_t CCommonMemObject::ExecuteChainSteps(CExecuteContext& context, uint8_t* first_node) {
  if (context.services == nullptr || context.services->tables == nullptr) return kNullArgument;
  for (uint8_t* node = first_node; node != nullptr; node = NextTableNode(context, node)) {
    if (const int32_t code = context.services->tables->BindTableRef(context, node); code != kOk) return code;
    if (const int32_t code = ExecuteTableSteps(context, node); code != kOk) return code;
  }
  return kOk;
}

int32_t CCommonMemObject::RunClassSteps(CExecuteContext& context, uint8_t expected) {
  if (StatementClassOf(context) != expected) return kBadArgument;
  uint8_t* first = FirstTableNode(context);
  if (first == nullptr) return kNullArgument;
  return ExecuteChainSteps(context, first);
}

int32_t CCommonMemObject::ExecuteInsertSteps(CExecuteContext& context) {
  return RunClassSteps(context, static_cast<uint8_t>(StatementClass::kInsert));
}
int32_t CCommonMemObject::ExecuteUpdateSteps(CExecuteContext& context, int64_t, int64_t) {
  return RunClassSteps(context, static_cast<uint8_t>(StatementClass::kUpdate));
}
int32_t CCommonMemObject::ExecuteDeleteSteps(CExecuteContext& context, int64_t) {
  return RunClassSteps(context, static_cast<uint8_t>(StatementClass::kDelete));
}
int32_t CCommonMemObject::ExecuteReplaceSteps(CExecuteContext& context, int64_t, int64_t) {
  return RunClassSteps(context, static_cast<uint8_t>(StatementClass::kReplace));
}
int32_t CCommonMemObject::UpdateTableRecordset(CExecuteContext& context, int64_t, int64_t) {
  return RunClassSteps(context, kLoadBatchClass);
}

int32_t CCommonMemObject::PrepareStatement(CExecuteContext& context) {
  int32_t code = kOk;
  const uint8_t statement_class = StatementClassOf(context);
  if (statement_class != static_cast<uint8_t>(StatementClass::kSelect)) {
    uint8_t* first = FirstRecord(context);
    if (first == nullptr) return kNullArgument;
    switch (static_cast<StatementClass>(statement_class)) {
      case StatementClass::kInsert:
        code = BuildInsertSteps(context, first);
        break;
      case StatementClass::kUpdate:
        code = BuildUpdateSteps(context, first);
        break;
      case StatementClass::kDelete:
        code = BuildDeleteSteps(context, first);
        break;
      case StatementClass::kReplace: {
        uint32_t insert = 0;
        std::memcpy(&insert, first, sizeof insert);
        uint8_t* node = insert != 0 ? context.arena->ConvertOffset2Addr(insert) : nullptr;
        code = node != nullptr ? BuildReplaceSteps(context, node) : kNullArgument;
        break;
      }
      default:
        if (statement_class != kLoadBatchClass) return kInvalidCommandType;
        code = BuildLoadBatchSteps(context, first);
        break;
    }
  }
  if (code != kOk) return code;
  // The arena's lengths go into the head, so the buffer can be shipped to
  // the redo log or a peer and attached there again.
  return context.arena != nullptr ? context.arena->PrepareForSend() : kNullArgument;
}

}  // namespace trelun
