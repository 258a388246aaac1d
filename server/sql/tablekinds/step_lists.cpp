/*
 * Turns a table node's live record heads into an ordered, linked list of steps in the statement's
 * arena. The build functions at the end pick the step kinds and their order for a statement;
 * BuildNodeSteps binds the node, lets the data file place or rewrite rows, appends the steps kind
 * by kind and then marks the table's files modified. AppendStep keeps the list's first handle,
 * tail and count in the node itself, and StepListCursor reads the list back through the same
 * fields. Row placement has to come before the steps, because steps copy what the heads say about
 * moved rows.
 */
#include "server/sql/tablekinds/step_lists.h"

#include <algorithm>
#include <iterator>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/records/record_head.h"
#include "server/sql/statement_rows/record_head_walk.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {

namespace {

// The record-head kind a row step stands for.
bool StepServesHead(StepKind step, uint8_t head_kind) {
  // The default branch treats every remaining kind as an update, so a kind that is no row or index
  // step would match update heads. AddRowSteps and AddIndexSteps therefore check the kind before
  // they walk.
  switch (step) {
    case StepKind::kInsertRow:
    case StepKind::kInsertIndex:
      return head_kind == static_cast<uint8_t>(RecordHeadKind::kInsert);
    case StepKind::kDeleteRow:
    case StepKind::kDeleteIndex:
      return head_kind == static_cast<uint8_t>(RecordHeadKind::kDelete);
    default:
      return head_kind == static_cast<uint8_t>(RecordHeadKind::kUpdate);
  }
}

bool IsGraphRelation(const CExecuteContext& context) {
  return context.current_object != nullptr &&
         context.current_object->m_nObjectType == static_cast<uint8_t>(ObjectKind::GraphRelation);
}

// Calls `each(head, handle)` for every live head of the node that `kind`
// serves.
template <typename Each>
[[nodiscard]] int32_t ForEachLiveHead(CExecuteContext& context, uint8_t* table_node, StepKind kind, Each each) {
  // A head that is filtered out answers kOk, since any other code would count as a failure of the
  // walk.
  return ForEachRecordHead(context, table_node, [&](RecordHeadRecord& head, uint32_t handle) {
    if (!IsLiveRecordHead(head) || !StepServesHead(kind, head.kind)) return kOk;
    return each(head, handle);
  });
}

ITableDataFile* CurrentDataFile(CExecuteContext& context) {
  if (context.services == nullptr || context.services->tables == nullptr) return nullptr;
  return context.services->tables->DataFile(context);
}

[[nodiscard]] int32_t BindNode(CExecuteContext& context, uint8_t* table_node) {
  if (context.services == nullptr || context.services->tables == nullptr) return kNullArgument;
  return context.services->tables->BindTableRef(context, table_node);
}

// Rewrites every changed row of the node in its data file.
[[nodiscard]] int32_t RewriteRows(CExecuteContext& context, uint8_t* table_node, ITableDataFile& data_file) {
  // The step kind here only selects update heads; no step is made. The heads go in by non-const
  // reference, and the step builders read head.moved_to later, so they must run after this.
  return ForEachLiveHead(context, table_node, StepKind::kUpdateRow, [&](RecordHeadRecord& head, uint32_t) {
    return data_file.RewriteRow(context, head);
  });
}

// The field's name shows two uses; it is read as a row count here, and only for statements that
// place new rows.
uint32_t InsertedRowCount(const CExecuteContext& context) {
  return StatementHeadField<uint32_t>(context, offsetof(StatementHeadRecord, flush_target_or_records));
}

// Whether the node holds a live update head besides its insert heads.
[[nodiscard]] int32_t HasUpdateHeads(CExecuteContext& context, uint8_t* table_node, bool* updates) {
  *updates = false;
  // The walk goes on after the first hit, because a code other than kOk would reach the caller as
  // an error.
  return ForEachLiveHead(context, table_node, StepKind::kUpdateRow, [&](RecordHeadRecord&, uint32_t) {
    *updates = true;
    return kOk;
  });
}

// Update steps of every index for every updated row: the rows' update
// values are not the statement's SET list.
constexpr bool kEveryColumnChanged = true;

// Data-file work, then the steps of `kinds` in order, then the files.
template <size_t N>
[[nodiscard]] int32_t BuildNodeSteps(CExecuteContext& context, uint8_t* table_node, bool place_new_rows,
                                     bool rewrite_rows, const StepKind (&kinds)[N], bool every_column = false) {
  // Binding also proves that services and its tables are not null, which ChangedColumns and
  // MarkTableFilesModified below rely on without a check of their own.
  if (const int32_t code = BindNode(context, table_node); code != kOk) return code;
  ITableDataFile* data_file = CurrentDataFile(context);
  if (data_file == nullptr) return kNullArgument;
  if (place_new_rows) {
    if (const int32_t code = data_file->PlaceNewRows(context, table_node, InsertedRowCount(context)); code != kOk) {
      return code;
    }
  }
  if (rewrite_rows) {
    if (const int32_t code = RewriteRows(context, table_node, *data_file); code != kOk) return code;
  }
  // Values a trigger set may be of any column, whatever the SET list names.
  if ((AsTableNode(table_node)->node_flags & kNodeValuesSetByTriggers) != 0) every_column = true;
  // One slot for each value a uint8_t column number can take, so a key's column number cannot
  // index past the end.
  bool changed[256] = {};
  // ChangedColumns is asked at most once per node, and only when an update index step comes up. In
  // an update statement kUpdateDeleteIndex fills the array and kUpdateInsertIndex reuses it; with
  // every_column set it is not asked at all.
  bool have_changed = every_column;
  if (every_column) std::fill(std::begin(changed), std::end(changed), true);
  // One kind is finished for all heads before the next begins. Two updated rows under one changed
  // index give: update 1, update 2, delete key 1, delete key 2, insert key 1, insert key 2.
  for (StepKind kind : kinds) {
    int32_t code = kOk;
    if (kind == StepKind::kUpdateInsertIndex || kind == StepKind::kUpdateDeleteIndex) {
      if (!have_changed) {
        code = context.services->tables->ChangedColumns(context, table_node, changed);
        have_changed = true;
      }
      if (code == kOk) code = AddIndexSteps(context, table_node, kind, changed);
    } else if (IsIndexStep(kind)) {
      // Plain insert and delete index steps cover every index, so AddIndexSteps does not look at
      // the changed columns for them.
      code = AddIndexSteps(context, table_node, kind, nullptr);
    } else {
      code = AddRowSteps(context, table_node, kind);
    }
    if (code != kOk) return code;
  }
  MarkTableFilesModified(context, *data_file);
  return kOk;
}

// Runs BuildNodeSteps on each node of the chain, with its own step list and changed columns, and
// never places new rows. The first failure ends the loop, and a null first node answers kOk.
template <size_t N>
[[nodiscard]] int32_t BuildChainSteps(CExecuteContext& context, uint8_t* first_node, bool rewrite_rows,
                                      const StepKind (&kinds)[N]) {
  for (uint8_t* node = first_node; node != nullptr; node = NextTableNode(context, node)) {
    if (const int32_t code = BuildNodeSteps(context, node, false, rewrite_rows, kinds); code != kOk) return code;
  }
  return kOk;
}

}  // namespace

bool KeyColumnChanged(const ObjectInfo& table, const IndexInfo& index, const bool* changed) {
  // Key columns are packed from the front and 0 ends them early. For key fields 3, 7, 0 with only
  // column 7 changed, the second turn answers true. With a null array only generated columns
  // count.
  for (int k = 0; k < kIndexKeyColumns && index.m_nKeyFields[k] != 0; ++k) {
    const uint8_t column = index.m_nKeyFields[k];
    if (changed != nullptr && changed[column]) return true;
    // A generated column's value follows columns the key does not name.
    const FieldInfo* field = ObjectField(table, column);
    if (field != nullptr && field->m_bExpression != 0) return true;
  }
  return false;
}

void MarkTableFilesModified(CExecuteContext& context, ITableDataFile& data_file) {
  // The data file is marked even when no current object is bound; the indexes can only be reached
  // through that object.
  data_file.SetFileModified(context);
  if (context.current_object == nullptr) return;
  for (const IndexInfo* index = context.current_object->m_pIndexList; index != nullptr; index = index->m_pNext) {
    context.services->tables->SetIndexModified(context, *index);
  }
}

int32_t AppendStep(CExecuteContext& context, uint8_t* table_node, StepKind kind, uint32_t record_head,
                   StepRecord** step) {
  uint8_t* cell = nullptr;
  uint32_t handle = 0;
  if (context.arena == nullptr) return kNullArgument;
  if (const int32_t code = context.arena->AllocValueSpace(cell, handle); code != kOk) return code;
  auto* record = reinterpret_cast<StepRecord*>(cell);
  record->kind = static_cast<uint8_t>(kind);
  record->record_head = record_head;
  TableNodeHead* node = AsTableNode(table_node);
  // Handle 0 means an empty list. Appending handles A and then B sets first_step and step_tail to
  // A, then A's next_step and step_tail to B, with step_count at 2. The tail saves walking the
  // chain for each append.
  if (node->first_step == 0) {
    node->first_step = handle;
  } else if (StepRecord* last = StepAt(context, static_cast<uint32_t>(node->step_tail)); last != nullptr) {
    last->next_step = handle;
  }
  node->step_tail = handle;
  ++node->step_count;
  *step = record;
  return kOk;
}

int32_t AddRowSteps(CExecuteContext& context, uint8_t* table_node, StepKind kind) {
  if (!IsRowStep(kind)) return kInvalidStepType;
  const bool unlink_first = kind == StepKind::kDeleteRow && IsGraphRelation(context);
  return ForEachLiveHead(context, table_node, kind, [&](RecordHeadRecord& head, uint32_t handle) {
    StepRecord* step = nullptr;
    if (unlink_first) {
      // The unlink step carries the same record head as the delete step and stands directly before
      // it, so the relation is unlinked while its row is still there.
      if (const int32_t code = AppendStep(context, table_node, StepKind::kUnlinkRelation, handle, &step);
          code != kOk) {
        return code;
      }
    }
    if (const int32_t code = AppendStep(context, table_node, kind, handle, &step); code != kOk) return code;
    // Only update steps carry a replacement; a moved_to of 0 means the row kept its place.
    if (kind == StepKind::kUpdateRow) step->set_replacement(head.moved_to);
    return kOk;
  });
}

int32_t AddIndexSteps(CExecuteContext& context, uint8_t* table_node, StepKind kind, const bool* changed) {
  if (!IsIndexStep(kind)) return kInvalidStepType;
  if (context.current_object == nullptr) return kNullArgument;
  const ObjectInfo& table = *context.current_object;
  if (table.m_pIndexList == nullptr) return kOk;
  const bool update = kind == StepKind::kUpdateInsertIndex || kind == StepKind::kUpdateDeleteIndex;
  return ForEachLiveHead(context, table_node, kind, [&](RecordHeadRecord& head, uint32_t handle) {
    for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
      // A moved row needs new entries in every index, whatever its keys. With three indexes and a
      // change in one key, a row left in place gets one step of this kind and a moved row gets
      // three.
      if (update && head.moved_to == 0 && !KeyColumnChanged(table, *index, changed)) continue;
      StepRecord* step = nullptr;
      if (const int32_t code = AppendStep(context, table_node, kind, handle, &step); code != kOk) return code;
      step->set_index_id(static_cast<uint32_t>(index->m_nIndexID));
    }
    return kOk;
  });
}

int32_t BuildInsertSteps(CExecuteContext& context, uint8_t* table_node) {
  bool updates = false;
  // Looked up before any work, because the presence of update heads decides both the step kinds
  // and whether rows are rewritten.
  if (const int32_t code = HasUpdateHeads(context, table_node, &updates); code != kOk) return code;
  if (updates) {
    // ON DUPLICATE KEY UPDATE: the updated rows' old keys leave their
    // indexes before any new key goes in, as the rows were settled.
    static constexpr StepKind kKinds[] = {StepKind::kUpdateRow, StepKind::kInsertRow, StepKind::kUpdateDeleteIndex,
                                          StepKind::kUpdateInsertIndex, StepKind::kInsertIndex};
    return BuildNodeSteps(context, table_node, true, true, kKinds, kEveryColumnChanged);
  }
  static constexpr StepKind kKinds[] = {StepKind::kInsertRow, StepKind::kInsertIndex};
  return BuildNodeSteps(context, table_node, true, false, kKinds);
}

int32_t BuildUpdateSteps(CExecuteContext& context, uint8_t* first_node) {
  // All old keys leave before any new key goes in, so rows changing from 1 to 2 and from 2 to 3 do
  // not meet on key 2 in a unique index.
  static constexpr StepKind kKinds[] = {StepKind::kUpdateRow, StepKind::kUpdateDeleteIndex,
                                        StepKind::kUpdateInsertIndex};
  return BuildChainSteps(context, first_node, true, kKinds);
}

int32_t BuildDeleteSteps(CExecuteContext& context, uint8_t* first_node) {
  // The data file neither places nor rewrites rows for a delete; its rows are touched only by the
  // steps.
  static constexpr StepKind kKinds[] = {StepKind::kDeleteRow, StepKind::kDeleteIndex};
  return BuildChainSteps(context, first_node, false, kKinds);
}

int32_t BuildReplaceSteps(CExecuteContext& context, uint8_t* table_node) {
  // The replaced rows and their keys go first, so that a new row can take over the same key.
  static constexpr StepKind kKinds[] = {StepKind::kDeleteRow, StepKind::kDeleteIndex, StepKind::kInsertRow,
                                        StepKind::kInsertIndex};
  return BuildNodeSteps(context, table_node, true, false, kKinds);
}

int32_t BuildLoadBatchSteps(CExecuteContext& context, uint8_t* table_node) {
  // A batch may mix deleted, updated and inserted heads. All row steps come first, then both kinds
  // of key removal, then both kinds of key insertion; a kind without matching heads adds nothing.
  static constexpr StepKind kKinds[] = {StepKind::kDeleteRow,         StepKind::kUpdateRow,
                                        StepKind::kInsertRow,         StepKind::kDeleteIndex,
                                        StepKind::kUpdateDeleteIndex, StepKind::kUpdateInsertIndex,
                                        StepKind::kInsertIndex};
  return BuildNodeSteps(context, table_node, true, true, kKinds);
}

// The node must not be null. First handle and count are copied here, so a step appended in the
// middle of a walk leaves a link beyond the copied count, which Next reports as kBadArgument.
StepListCursor::StepListCursor(CExecuteContext& context, const uint8_t* table_node)
    : m_context(context),
      m_next(reinterpret_cast<const TableNodeHead*>(table_node)->first_step),
      m_left(reinterpret_cast<const TableNodeHead*>(table_node)->step_count) {
  // No list holds more steps than its arena has cells for: a count past
  // that (a damaged buffer, a chain that loops) walks no further.
  const uint32_t cells =
      context.arena != nullptr ? context.arena->GetSerializedSize() / static_cast<uint32_t>(sizeof(StepRecord)) : 0;
  if (m_left > cells) m_left = cells;
}

int32_t StepListCursor::Next(StepRecord** step) {
  *step = nullptr;
  if (m_left == 0) return kOk;
  StepRecord* record = StepAt(m_context, m_next);
  // The count promises another step but the handle names none, so the list is broken rather than
  // finished.
  if (record == nullptr) return kBadArgument;
  --m_left;
  m_next = record->next_step;
  // With a count of 2 and three linked cells, the second call fails here and leaves the step null.
  if (m_left == 0 && m_next != 0) return kBadArgument;  // longer than its count: a loop
  *step = record;
  return kOk;
}

}  // namespace trelun
