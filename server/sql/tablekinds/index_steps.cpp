// The index steps of a write statement and their reverts: what key each
// builds, from which image, under which row, and what the index file does
// with it. The key itself is built and handed over by the index key writer.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

constexpr uint8_t kPrimaryKeyKind = 1;
constexpr uint8_t kUniqueKeyKind = 2;

// Which row a key names: where the row lies once the statement wrote it,
// or where it lay before (they differ only for an update that moved it).
enum class KeyRow : uint8_t { kCurrent, kFormer };

struct IndexStepRule {
  KeyImage image;
  KeyImage other;  // compared to skip an unchanged key (update steps)
  KeyRow row;
  KeyOperation operation;
  bool insert_checks;  // unique kinds refuse duplicates; a primary key refuses all NULL
  bool own_version;
};

// Execute, then revert, per index step kind (6 to 9).
constexpr IndexStepRule kExecuteRules[] = {
    {KeyImage::kNew, KeyImage::kNone, KeyRow::kCurrent, KeyOperation::kInsert, true, false},
    {KeyImage::kOld, KeyImage::kNone, KeyRow::kFormer, KeyOperation::kDelete, false, false},
    {KeyImage::kNew, KeyImage::kOld, KeyRow::kCurrent, KeyOperation::kInsert, true, true},
    {KeyImage::kOld, KeyImage::kNew, KeyRow::kFormer, KeyOperation::kDelete, false, true},
};
constexpr IndexStepRule kRevertRules[] = {
    {KeyImage::kNew, KeyImage::kNone, KeyRow::kFormer, KeyOperation::kDelete, false, false},
    {KeyImage::kOld, KeyImage::kNone, KeyRow::kCurrent, KeyOperation::kInsert, true, false},
    {KeyImage::kNew, KeyImage::kOld, KeyRow::kCurrent, KeyOperation::kDelete, false, true},
    // The old key goes back as it was: it was valid before the statement.
    {KeyImage::kOld, KeyImage::kNew, KeyRow::kFormer, KeyOperation::kInsert, false, true},
};

const IndexInfo* FindIndex(const CExecuteContext& context, uint32_t id) {
  if (context.current_object == nullptr) return nullptr;
  for (const IndexInfo* index = context.current_object->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (static_cast<uint32_t>(index->m_nIndexID) == id) return index;
  }
  return nullptr;
}

uint64_t KeyRowId(const RecordHeadRecord& head, KeyRow row) {
  const bool updated = head.kind == static_cast<uint8_t>(RecordHeadKind::kUpdate);
  if (row == KeyRow::kCurrent && updated && head.moved_to != 0) return head.moved_to;
  return head.data_id;
}

// The file's answer to a step's key as the step counts it.
int32_t Settled(int32_t code, const IndexKeyRequest& request, bool revert) {
  // The revert of a step that failed before its key went in, or whose key
  // is already gone, has nothing to take back.
  if (revert && code == kKeyNotFound && request.operation == KeyOperation::kDelete) return kOk;
  // An index whose key columns no key class stores (the catalogue says so,
  // not the data) never held a key: its step failed before touching the
  // tree, so its revert has nothing to take back. Answering the failure
  // would leave the statement half reverted and its transaction open.
  if (revert && code == kBtreeIndexTypeInvalid) return kOk;
  return code;
}

// A recovery that stops names the key it could not take back or apply.
void LogFailedStep(const CExecuteContext& context, const IndexInfo& index, const StepRecord& step,
                   const IndexKeyRequest& request, bool revert, int32_t code) {
  const ObjectInfo& table = *context.current_object;
  Trace("IndexStep", kLogIndexStepFailed,
        code, static_cast<int>(strnlen(table.m_sObjectName, sizeof table.m_sObjectName)), table.m_sObjectName,
        static_cast<int>(strnlen(index.m_sIndexName, sizeof index.m_sIndexName)), index.m_sIndexName,
        static_cast<unsigned>(step.kind), revert ? "taken back" : "applied",
        static_cast<unsigned long long>(request.data_id));
}

[[nodiscard]] int32_t RunIndexStep(CExecuteContext& context, uint8_t* table_node, const StepRecord& step,
                                   bool revert) {
  const auto kind = static_cast<StepKind>(step.kind);
  if (!IsIndexStep(kind)) return kInvalidStepType;
  RecordHeadRecord* head = RecordHeadAt(context, step.record_head);
  if (head == nullptr || context.services == nullptr || context.services->index_keys == nullptr) {
    return kNullArgument;
  }
  const IndexInfo* index = FindIndex(context, step.index_id());
  if (index == nullptr) {
    Trace("IndexStep", kLogFailedGetIndexId, step.index_id(), static_cast<unsigned long long>(head->data_id));
    // Nothing of a dropped index is left to take back, nor to apply again
    // from the log: the drop was saved before it was answered, and the
    // index's keys went with it.
    return revert || (context.flags & kContextReplay) != 0 ? kOk : kNullArgument;
  }
  const size_t at = static_cast<size_t>(kind) - static_cast<size_t>(StepKind::kInsertIndex);
  const IndexStepRule& rule = revert ? kRevertRules[at] : kExecuteRules[at];
  const bool moved = head->moved_to != 0 && head->kind == static_cast<uint8_t>(RecordHeadKind::kUpdate);
  IndexKeyRequest request;
  request.index = index;
  request.head = head;
  request.image = rule.image;
  // A moved row's key names another row even when its columns are equal.
  request.unchanged_against = moved ? KeyImage::kNone : rule.other;
  request.data_id = KeyRowId(*head, rule.row);
  request.operation = rule.operation;
  const bool unique = index->m_nIndexKind == kPrimaryKeyKind || index->m_nIndexKind == kUniqueKeyKind;
  request.check_unique = rule.insert_checks && unique;
  request.refuse_null_primary = rule.insert_checks && index->m_nIndexKind == kPrimaryKeyKind;
  request.own_version = rule.own_version;
  constexpr uint32_t kTakingBackOnReplay = kContextReplay | kContextTakingBack;
  request.only_with_stored_row = revert && rule.operation == KeyOperation::kInsert &&
                                 (context.flags & kTakingBackOnReplay) == kTakingBackOnReplay;
  const int32_t code = Settled(context.services->index_keys->ApplyKey(context, table_node, request), request, revert);
  if (code != kOk && (context.flags & kContextReplay) != 0) LogFailedStep(context, *index, step, request, revert, code);
  return code;
}

}  // namespace

int32_t CCommonMemObject::ExecuteInsertIndex(CExecuteContext& context, uint8_t* table_node, StepRecord& step) {
  return RunIndexStep(context, table_node, step, false);
}
int32_t CCommonMemObject::ExecuteDeleteIndex(CExecuteContext& context, uint8_t* table_node, StepRecord& step) {
  return RunIndexStep(context, table_node, step, false);
}
int32_t CCommonMemObject::ExecuteUpdateInsertIndex(CExecuteContext& context, uint8_t* table_node, StepRecord& step) {
  return RunIndexStep(context, table_node, step, false);
}
int32_t CCommonMemObject::ExecuteUpdateDeleteIndex(CExecuteContext& context, uint8_t* table_node, StepRecord& step) {
  return RunIndexStep(context, table_node, step, false);
}
int32_t CCommonMemObject::RevertIndexStep(CExecuteContext& context, uint8_t* table_node, StepRecord& step) {
  return RunIndexStep(context, table_node, step, true);
}

}  // namespace trelun
