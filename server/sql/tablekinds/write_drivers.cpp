// The collecting drivers of INSERT, UPDATE and DELETE: the statement's tables
// locked, then each table node's rows collected into record heads (the
// steps that change data files and indexes come later, from the heads).
#include <cstring>
#include <optional>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/tablekinds/duplicate_rows.h"
#include "server/sql/tablekinds/duplicate_updates.h"
#include "server/sql/tablekinds/ignored_update_keys.h"
#include "server/sql/statement_rows/insert_rows.h"
#include "server/storage/records/record_builder.h"
#include "server/sql/statement_rows/record_head_walk.h"
#include "server/sql/tablekinds/repeated_targets.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/target_rows.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// The chain's first node, bound, with the chain's tables locked.
[[nodiscard]] int32_t LockedFirstNode(CExecuteContext& context, uint8_t** first) {
  *first = nullptr;
  // The checks made here cover the callers too: they dereference context.services and write_inputs
  // without testing them again once this has answered kOk.
  if (context.services == nullptr || context.services->tables == nullptr ||
      context.services->write_inputs == nullptr) {
    return kNullArgument;
  }
  uint8_t* node = FirstTableNode(context);
  // A statement with no table node is an error, not an empty success, so after kOk the caller can
  // take *first as non-null.
  if (node == nullptr) return kNullArgument;
  // One call locks for the whole chain, given its first node, and it comes before any node is
  // bound or any row collected. Only the first node is bound here; callers that walk the chain
  // bind the others themselves.
  if (const int32_t code = context.services->write_inputs->LockTables(context, node); code != kOk) return code;
  if (const int32_t code = context.services->tables->BindTableRef(context, node); code != kOk) return code;
  *first = node;
  return kOk;
}

// An INSERT or REPLACE's rows collected into the chain's first node.
[[nodiscard]] int32_t CollectNewRows(CExecuteContext& context, uint8_t** node, InsertCollection* collection,
                                     InsertResult* result) {
  if (const int32_t code = LockedFirstNode(context, node); code != kOk) return code;
  // The insert inputs and the row collection both work on the bound table, which is dereferenced
  // below, so a bind that left no object stops here.
  if (context.current_object == nullptr) return kNullArgument;
  IWriteStatementInputs& inputs = *context.services->write_inputs;
  if (const int32_t code = inputs.InsertInputs(context, *node, collection); code != kOk) return code;
  return CollectInsertRows(context, *node, *context.current_object, *collection, result);
}

// The new values and record length of one collected row; a row whose new
// record is its old one byte for byte, leaving aside the columns that only
// follow a change, is matched, not changed; a changed one meets the
// table's CHECK constraints.
class UpdatedRows {
 public:
  // Keeps references to the assignments and the repeated targets, so both must outlive this
  // object. CollectUpdateNode has already checked set.build and current_object, which are
  // dereferenced here without a test.
  UpdatedRows(CExecuteContext& context, const UpdateAssignments& set, RepeatedTargets& repeated)
      : m_context(context),
        m_set(set),
        m_repeated(repeated),
        m_keep(repeated.KeepsRowsOf(context.current_object)),
        m_builder(*set.build),
        m_cells(set.build->columns.columnCount) {
    if (set.rules.ignore_errors) m_ignored_keys.emplace(context, *context.current_object);
  }
  // Row releases the cells only when the next row begins, so the buffers of the last row, or of
  // the row that failed, are still held at this point.
  ~UpdatedRows() {
    for (ValueCell& cell : m_cells) cell.ReleaseBuffer();
  }
  UpdatedRows(const UpdatedRows&) = delete;
  UpdatedRows& operator=(const UpdatedRows&) = delete;

  // Takes one head through building, comparing and checking, and writes the outcome into the head
  // itself. A row that ends up unchanged or skipped still answers kOk, so that the walk goes on;
  // any other code ends the statement.
  [[nodiscard]] int32_t Row(RecordHeadRecord& head, uint8_t head_kind) {
    if (!IsLiveRecordHead(head)) return kOk;
    // Must run before old_image and old_length are read: when the statement names a table twice,
    // the second change has to start from the row that the earlier node built and passed to Keep.
    m_repeated.BuildOnEarlier(m_context.current_object, head);
    const RecordView previous{ArenaItemSized(m_context, head.old_image, head.old_length), head.old_length};
    if (previous.bytes == nullptr) return kNullArgument;
    for (ValueCell& cell : m_cells) cell.ReleaseBuffer();
    if (m_set.build->evaluator != nullptr) m_set.build->evaluator->SetTargetRow(head.data_id);
    // Fresh flags for each row, one per column slot, so a column changed in the previous row
    // cannot count as changed in this one.
    bool changed[256] = {};
    uint32_t length = 0;
    if (const int32_t code = m_builder.PrepareUpdateValues(m_set.assignments, previous, head_kind, m_cells.data(),
                                                           changed, &length, m_set.order, m_set.order_count,
                                                           m_set.order_items);
        code != kOk) {
      return code;
    }
    head.new_length = length;
    // Has to come before the byte comparison. Say a row holds a=5 and a column that takes the
    // current time on a change: SET a=5 would give that column a new time, the bytes would differ,
    // and the row would wrongly count as changed. Leaving such columns aside, nothing changes, and
    // the row is marked here.
    if (m_set.follows != nullptr) {
      bool changes = false;
      if (const int32_t code =
              m_builder.ChangesBesides(m_cells.data(), changed, m_set.follows, previous, head_kind, &changes);
          code != kOk) {
        return code;
      }
      if (!changes) {
        MarkUnchangedRow(head);
        return kOk;
      }
    }
    RecordDescriptor built;
    if (const int32_t code = m_builder.RebuildWithValues(m_cells.data(), changed, previous, length, built);
        code != kOk) {
      return code;
    }
    // The lengths are compared first, so memcmp never reads past the end of the shorter record.
    if (built.length == previous.length && std::memcmp(built.record, previous.bytes, previous.length) == 0) {
      MarkUnchangedRow(head);
      return kOk;
    }
    // UPDATE IGNORE leaves a row as it was when its new keys would collide, and carries on with
    // the next one. Being ahead of the constraint check and of Keep, a skipped row raises no CHECK
    // error and saves no values.
    if (m_ignored_keys) {
      bool duplicate = false;
      if (const int32_t code = m_ignored_keys->Meets(head.data_id, previous, RecordView{built.record, built.length},
                                                     &duplicate);
          code != kOk) {
        return code;
      }
      if (duplicate) {
        MarkUnchangedRow(head);
        return kOk;
      }
    }
    const RowSource image{RowSourceKind::kStoredImage, built.length, built.record};
    const ObjectInfo& table = *m_context.current_object;
    // Checks the complete new record, not just the assigned values, since a constraint may also
    // name columns the SET list leaves alone.
    if (const int32_t code = CheckTableConstraints(m_context, table, image, m_set.checks, m_set.rules); code != kOk) {
      return code;
    }
    // The step builds the row again from exactly these values.
    const uint32_t slots = m_set.build->columns.columnCount;
    // The flag passed below says whether the build has more column slots than the table has
    // fields: 6 slots against 5 fields gives true, 5 against 5 gives false.
    uint32_t saved = 0;
    if (const int32_t code =
            SaveChangedValues(m_context, m_cells.data(), changed, slots, slots > table.m_nFieldNum, &saved);
        code != kOk) {
      return code;
    }
    // Set only once every check has passed, so an unchanged or skipped row gets no saved values
    // from here.
    head.saved_values = saved;
    if (m_keep) return m_repeated.Keep(m_context, &table, head.data_id, RecordView{built.record, built.length});
    return kOk;
  }

 private:
  CExecuteContext& m_context;
  const UpdateAssignments& m_set;
  RepeatedTargets& m_repeated;
  const bool m_keep;  // a later node changes this table again
  CRecordBuilder m_builder;
  std::vector<ValueCell> m_cells;
  std::optional<IgnoredUpdateKeys> m_ignored_keys;  // UPDATE IGNORE
};

// Expects the node to be bound already. The totals in counts grow only when the whole node
// succeeds.
[[nodiscard]] int32_t CollectUpdateNode(CExecuteContext& context, uint8_t* node, RepeatedTargets& repeated,
                                        UpdateCounts* counts) {
  IWriteStatementInputs& inputs = *context.services->write_inputs;
  if (context.current_object == nullptr) return kNullArgument;
  UpdateAssignments set;
  if (const int32_t code = inputs.UpdateInputs(context, node, &set); code != kOk) return code;
  if (set.assignments == nullptr || set.given == nullptr || set.build == nullptr) return kNullArgument;
  // A joined table the SET list does not assign is only read: none of its
  // rows is matched or changed.
  bool assigned = false;
  // With UPDATE t1 JOIN t2 SET t1.x = 1, every slot of t2 is null, so its node returns before any
  // row is collected; for t1 the loop ends at the slot of x.
  for (uint32_t slot = 0; slot < set.build->columns.columnCount && !assigned; ++slot) {
    assigned = set.assignments[slot] != nullptr;
  }
  if (!assigned) return kOk;
  if (const int32_t code = CheckNotNullColumns(context, *context.current_object, set.given,
                                               set.build->columns.columnCount, false, set.rules);
      code != kOk) {
    return code;
  }
  TargetCollection collection;
  if (const int32_t code = inputs.TargetInputs(context, node, &collection); code != kOk) return code;
  // Set after TargetInputs, so the rows are collected as update heads whatever that call left in
  // the field.
  collection.kind = RecordHeadKind::kUpdate;
  uint32_t matched = 0;
  if (const int32_t code = CollectTargetRows(context, node, collection, &matched); code != kOk) return code;
  UpdatedRows rows(context, set, repeated);
  const uint8_t head_kind = AsTableNode(node)->head_kind;
  // The node's rows are all collected before the first new value is computed.
  if (const int32_t code = ForEachRecordHead(context, node, [&](RecordHeadRecord& head, uint32_t) {
        return rows.Row(head, head_kind);
      });
      code != kOk) {
    return code;
  }
  // Counted from the heads only after the walk, because Row decides there which matched rows are
  // unchanged. The matched count from the collection cannot tell the two apart.
  UpdateCounts node_counts;
  if (const int32_t code = CountUpdateRows(context, node, &node_counts); code != kOk) return code;
  counts->matched += node_counts.matched;
  counts->changed += node_counts.changed;
  return kOk;
}

// INSERT ... ON DUPLICATE KEY UPDATE once its rows are collected. As MySQL
// counts them: 1 for each row inserted, 2 for each update that changed its
// row, 0 for one that did not (1 when the client asked for found rows).
[[nodiscard]] int32_t SettleInsertUpdates(CExecuteContext& context, uint8_t* node, const InsertCollection& collection) {
  DuplicateUpdateOutcome outcome;
  if (const int32_t code = SettleDuplicateUpdates(context, node, collection, &outcome); code != kOk) return code;
  // With 3 rows inserted, 2 changed and 1 unchanged this adds 3 + 2 * 2 = 7; the unchanged row is
  // reported separately through SetDuplicateUpdates.
  context.affected_rows += outcome.inserted + 2u * outcome.changed;
  IWriteStatementInputs& inputs = *context.services->write_inputs;
  inputs.SetDuplicateUpdates(context, outcome.changed, outcome.unchanged);
  // If no row was inserted or changed, 0 is reported instead of last_written.
  inputs.SetLastAssigned(context, outcome.inserted + outcome.changed != 0 ? outcome.last_written : 0);
  if (outcome.first_generated != 0) inputs.SetLastInsertId(context, outcome.first_generated);
  return kOk;
}

}  // namespace

int32_t CCommonMemObject::ExecuteUpdate(CExecuteContext& context, int64_t, int64_t) {
  uint8_t* first = nullptr;
  if (const int32_t code = LockedFirstNode(context, &first); code != kOk) return code;
  UpdateCounts counts;
  RepeatedTargets repeated;
  // Every table is noted before any row is collected, because UpdatedRows asks at the first node
  // whether its table comes up again and its built rows must be kept.
  for (uint8_t* node = first; node != nullptr; node = NextTableNode(context, node)) {
    if (const int32_t code = context.services->tables->BindTableRef(context, node); code != kOk) return code;
    repeated.Note(context.current_object);
  }
  for (uint8_t* node = first; node != nullptr; node = NextTableNode(context, node)) {
    // The pass above left the last node bound, so each node, the first included, is bound again
    // before its rows are collected.
    if (const int32_t code = context.services->tables->BindTableRef(context, node); code != kOk) return code;
    repeated.Enter(context.current_object);
    if (const int32_t code = CollectUpdateNode(context, node, repeated, &counts); code != kOk) return code;
  }
  // As MySQL counts them: the rows changed are the affected ones.
  context.affected_rows += counts.changed;
  // Reached only when every node succeeded; an error on the way leaves both affected_rows and the
  // reported counts untouched.
  context.services->write_inputs->SetUpdateCounts(context, counts);
  return kOk;
}

int32_t CCommonMemObject::ExecuteInsert(CExecuteContext& context, int64_t, int64_t) {
  uint8_t* node = nullptr;
  InsertCollection collection;
  InsertResult result;
  if (const int32_t code = CollectNewRows(context, &node, &collection, &result); code != kOk) return code;
  IWriteStatementInputs& inputs = *context.services->write_inputs;
  // SettleInsertUpdates does its own counting and id reporting, so nothing below may run for such
  // a statement.
  if (collection.duplicate_update != nullptr) return SettleInsertUpdates(context, node, collection);
  DuplicateOutcome duplicates;
  if (collection.ignore_duplicates) {
    if (const int32_t code = SettleDuplicateKeys(context, node, DuplicateRule::kIgnore, nullptr, nullptr, &duplicates);
        code != kOk) {
      return code;
    }
    inputs.SetDuplicates(context, duplicates.skipped, true);
  }
  // With 5 rows collected and 2 skipped by IGNORE, 3 are affected. Without IGNORE nothing fills
  // duplicates, and the count relies on its initial skipped value.
  context.affected_rows += result.rows - duplicates.skipped;
  // An id of 0 means there is none to report, so the call is left out; SetLastAssigned below is
  // made either way.
  if (result.last_insert_id != 0) inputs.SetLastInsertId(context, result.last_insert_id);
  inputs.SetLastAssigned(context, result.last_assigned);
  return kOk;
}

int32_t CCommonMemObject::ExecuteReplace(CExecuteContext& context, int64_t, int64_t) {
  uint8_t* node = nullptr;
  InsertCollection collection;
  InsertResult result;
  if (const int32_t code = CollectNewRows(context, &node, &collection, &result); code != kOk) return code;
  DuplicateOutcome duplicates;
  if (const int32_t code = SettleDuplicateKeys(context, node, DuplicateRule::kReplace, collection.reader,
                                               collection.sink, &duplicates);
      code != kOk) {
    return code;
  }
  // As MySQL counts them: each row inserted, and each row deleted, a row
  // of the statement that a later one replaced among them.
  const uint32_t deleted = duplicates.deleted + duplicates.superseded;
  // The rows were counted before duplicates were settled, so superseded ones are included. For 3
  // rows, where one replaces a stored row and another replaces an earlier row of the statement,
  // deleted is 2 and 3 + 2 = 5 are affected.
  context.affected_rows += result.rows + deleted;
  IWriteStatementInputs& inputs = *context.services->write_inputs;
  inputs.SetDuplicates(context, deleted, false);
  if (result.last_insert_id != 0) inputs.SetLastInsertId(context, result.last_insert_id);
  inputs.SetLastAssigned(context, result.last_assigned);
  return kOk;
}

int32_t CCommonMemObject::ExecuteDelete(CExecuteContext& context, int64_t, int64_t) {
  uint8_t* first = nullptr;
  if (const int32_t code = LockedFirstNode(context, &first); code != kOk) return code;
  IWriteStatementInputs& inputs = *context.services->write_inputs;
  // One pass is enough here, unlike in ExecuteUpdate: no new values are built, so no node depends
  // on the rows of another.
  for (uint8_t* node = first; node != nullptr; node = NextTableNode(context, node)) {
    if (const int32_t code = context.services->tables->BindTableRef(context, node); code != kOk) return code;
    TargetCollection collection;
    if (const int32_t code = inputs.TargetInputs(context, node, &collection); code != kOk) return code;
    collection.kind = RecordHeadKind::kDelete;
    uint32_t matched = 0;
    if (const int32_t code = CollectTargetRows(context, node, collection, &matched); code != kOk) return code;
    // A matched row has no unchanged outcome in a DELETE, so the collection's own count serves:
    // nodes matching 3 and 4 rows add 7.
    context.affected_rows += matched;
  }
  return kOk;
}

}  // namespace trelun
