/*
 * Assembles what a write statement's row steps consume: rows, value fitting, checks, rules and,
 * afterwards, the counts for the client. One object serves one statement, and the structures it
 * fills point into its own members, so it must outlive their use. The table has to be bound in the
 * context before InsertInputs, TargetInputs or UpdateInputs is called. Those share one session
 * evaluator and one build context, which PrepareBuild resets before statement-specific adjustments
 * are made. The Set calls store results that DescribeWriteOutcome later turns into the client's
 * outcome.
 */
#include "server/sql/exec/engine/host_write_inputs.h"

#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/session/binder_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "core/session/update_delete_records.h"

#include "core/common/result_codes.h"
#include "core/text/sql_mode.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/keep_bound_table.h"
#include "server/sql/exec/engine/statement_table_locks.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/storage/records/record_columns.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
int32_t HostWriteInputs::LockTables(CExecuteContext& context, uint8_t* first_node) {
  // The binder and the stamps are dereferenced below, so they must be present; the lock queues and
  // the stop byte are handed on as they are, null included.
  if (context.services == nullptr || context.services->tables == nullptr || parts_.stamps == nullptr) {
    return kNullArgument;
  }
  const TableLockCalls calls{parts_.lock_queues, parts_.lock_stop};
  return LockStatementTables(context, first_node, *context.services->tables, calls, *parts_.stamps);
}

HostWriteInputs::HostWriteInputs(const HostWriteInputsParts& parts) : parts_(parts) {
  // Without a session there is no evaluator, and the three Inputs methods then answer
  // kNullArgument instead of evaluating values.
  if (parts_.session != nullptr) evaluator_.emplace(*parts_.session, parts_.stop, parts_.system_file, parts_.user_variables);
  if (evaluator_) evaluator_->SetSubqueries(parts_.subqueries);
  if (evaluator_) evaluator_->UseNamedLocks(parts_.user_locks, parts_.lock_waits);
  // Sequences need both the dictionary and the blocks. The address given is that of the member
  // copy in parts_, not of the constructor's argument, so it stays valid as long as this object.
  if (evaluator_ && parts_.schema.dictionary != nullptr && parts_.schema.blocks != nullptr) {
    evaluator_->SetSequences(&parts_.schema);
  }
}

// Expects the evaluator, the arena, the session and the current table to exist; the callers check
// before coming here. It starts build_ over from nothing, so any change to strictness or to the
// evaluator must be made after this call.
void HostWriteInputs::PrepareBuild(CExecuteContext& context) {
  const ObjectInfo& table = *context.current_object;
  evaluator_->Bind(context, &table);
  // Drops any joined row source left from an earlier target table; a joined UPDATE sets its own
  // again after this returns.
  evaluator_->ReadJoinedRows(nullptr);
  buffers_.emplace(*context.arena);
  const uint32_t sql_mode = parts_.session->settings.sql_mode;
  build_ = RecordBuildContext{};
  build_.columns = ColumnsOfObject(table);
  build_.buffers = &*buffers_;
  build_.evaluator = &*evaluator_;
  build_.pool = &pool_;
  // Either strict flag alone is enough, whatever the table's storage kind.
  build_.strict = (sql_mode & (sql_mode::kStrictTransTables | sql_mode::kStrictAllTables)) != 0;
  build_.no_zero_date = (sql_mode & sql_mode::kNoZeroDate) != 0;
  build_.no_zero_in_date = (sql_mode & sql_mode::kNoZeroInDate) != 0;
  build_.client_charset = parts_.session->variables.connection_charset;
  build_.message_text = context.message_text;
  build_.message_size = context.message_size;
}

int32_t HostWriteInputs::ReadSourceRows(CExecuteContext& context) {
  if (parts_.queries == nullptr) return kUnderDevelopment;
  mysql::ResultRowSource* result = nullptr;
  {
    // The guard spans just the run of the source query. PrepareBuild later reads
    // context.current_object, which must still be the INSERT's target and not a table of the
    // SELECT.
    const KeepBoundTable keep(context);
    if (const int32_t code = parts_.queries->RunSourceQuery(context, rows_.source_block(), &result); code != kOk) {
      return code;
    }
  }
  if (result == nullptr) return kNullArgument;
  if (const int32_t code = result->MoveFirst(); code != kOk) return code;
  // Pointers to the cells are gathered, not the cells themselves, so the result must keep its
  // earlier rows in place while later ones are fetched and until the INSERT has used them.
  std::vector<const ValueCell*> rows;
  for (;;) {
    const ValueCell* row = nullptr;
    if (const int32_t code = result->NextRow(&row); code != kOk) return code;
    // A null row with kOk is the end of the result. A query that finds nothing therefore hands on
    // an empty list and is no error.
    if (row == nullptr) break;
    rows.push_back(row);
  }
  rows_.SetSourceRows(std::move(rows), result->CellCount());
  return kOk;
}

// The steps depend on their order: opening the rows tells whether there is a source query and
// whether IGNORE was given, the query's rows must be in before they are counted, and the build is
// prepared before IGNORE and the source rows adjust it.
int32_t HostWriteInputs::InsertInputs(CExecuteContext& context, uint8_t*, InsertCollection* inputs) {
  if (inputs == nullptr || !evaluator_ || parts_.sink == nullptr || context.arena == nullptr ||
      context.current_object == nullptr || context.statement_head == nullptr) {
    return kNullArgument;
  }
  const bool replace =
      context.statement_head->statement_class == static_cast<uint8_t>(StatementClass::kReplace);
  if (const int32_t code = rows_.Open(context, ColumnsOfObject(*context.current_object), replace); code != kOk) {
    return code;
  }
  // INSERT IGNORE only warns about a text read as a number, as outside
  // strict mode.
  if (DiagnosticsArea* area = CurrentDiagnostics(); area != nullptr && rows_.ignore_duplicates()) {
    area->SetTruncationFails(false);
  }
  if (rows_.source_block() != 0) {
    if (const int32_t code = ReadSourceRows(context); code != kOk) return code;
  }
  insert_rows_ = rows_.RowCount();
  PrepareBuild(context);
  // With a source query, rows_ stands in front as the build's evaluator and has the session's
  // evaluator behind it. PrepareBuild has just set the plain one, so the swap has to follow it.
  if (rows_.source_block() != 0) {
    rows_.SetEvaluator(&*evaluator_);
    build_.evaluator = &rows_;
  }
  *inputs = InsertCollection{};
  inputs->rows = &rows_;
  inputs->sink = parts_.sink;
  inputs->checks = Checks();
  inputs->build = &build_;
  inputs->auto_increment = AutoIncrementSettingsOf(parts_.header);
  inputs->rules.sql_mode = parts_.session->settings.sql_mode;
  const bool strict = (inputs->rules.sql_mode & (sql_mode::kStrictTransTables | sql_mode::kStrictAllTables)) != 0;
  // Outside strict mode, a single VALUES row leaves this false, three rows make it true, and a
  // source query makes it true even when it returns one row. It is computed from the session's
  // mode, before IGNORE clears the strict bits below.
  inputs->rules.nulls_take_default = !strict && (insert_rows_ > 1 || rows_.source_block() != 0);
  inputs->ignore_duplicates = rows_.ignore_duplicates();
  inputs->reader = parts_.reader;
  if (rows_.ignore_duplicates()) {
    // IGNORE makes the statement lenient as a non-strict mode is: a value
    // too long is cut, a NOT NULL column left out or given NULL takes its
    // type's default.
    build_.strict = false;
    // Clears the bits in this statement's copy of the mode; the session's setting is untouched.
    inputs->rules.sql_mode &= ~(sql_mode::kStrictTransTables | sql_mode::kStrictAllTables);
    inputs->rules.ignore_errors = true;
  }
  // Comes last because the duplicate update copies build_ and the rules, and must get them with
  // IGNORE's changes already made.
  return rows_.duplicate_update() != 0 ? DuplicateUpdateInputs(context, inputs) : kOk;
}

int32_t HostWriteInputs::DuplicateUpdateInputs(CExecuteContext& context, InsertCollection* inputs) {
  const ObjectInfo& table = *context.current_object;
  if (const int32_t code =
          duplicate_list_.Map(DocumentView(context.arena), rows_.duplicate_update(), table, 0, ColumnsOfObject(table));
      code != kOk) {
    return code;
  }
  // The copy keeps the strictness and buffers settled for the INSERT but goes back to the
  // session's evaluator, since build_ may by now evaluate through rows_ for a source query.
  duplicate_build_ = build_;
  duplicate_build_.evaluator = &*evaluator_;
  duplicate_update_ = UpdateAssignments{};
  duplicate_update_.assignments = duplicate_list_.assignments();
  duplicate_update_.given = duplicate_list_.given();
  duplicate_update_.follows = duplicate_list_.follows();
  duplicate_update_.order = duplicate_list_.order();
  duplicate_update_.order_items = duplicate_list_.order_items();
  duplicate_update_.order_count = duplicate_list_.order_count();
  duplicate_update_.build = &duplicate_build_;
  duplicate_update_.checks = Checks();
  duplicate_update_.rules = inputs->rules;
  inputs->duplicate_update = &duplicate_update_;
  // The same evaluator is also handed the new row, which is how the update's values can refer to
  // the row that failed to go in.
  inputs->inserted_row = &*evaluator_;
  return kOk;
}

namespace {

// The query block choosing an UPDATE or DELETE's rows: both statement
// records name it at the same place.
static_assert(offsetof(UpdateStatementRecord, block) == offsetof(DeleteStatementRecord, block));

// Reads either statement through the DELETE record, which the assertion above allows for this
// field. A block of 0 is refused, as there would be no query to find the rows.
[[nodiscard]] int32_t RowQueryOf(const DocumentView& view, uint32_t first_record, uint32_t* block) {
  DeleteStatementRecord statement{};
  if (!view.Load(first_record, statement) || statement.block == 0) return kBadArgument;
  *block = statement.block;
  return kOk;
}

// UPDATE IGNORE and DELETE IGNORE: both records hold the mark at the same
// place.
static_assert(offsetof(UpdateStatementRecord, ignore) == offsetof(DeleteStatementRecord, ignore));

// A record that cannot be loaded counts as having no IGNORE.
bool IgnoresRowErrors(const DocumentView& view, uint32_t first_record) {
  DeleteStatementRecord statement{};
  return view.Load(first_record, statement) && statement.ignore != 0;
}

// The WHERE of the block, 0 none.
uint32_t WhereOf(const DocumentView& view, uint32_t block) {
  QueryBlock query{};
  BlockClauses clauses{};
  // The WHERE is reached in two hops, from the block to its clauses and from there to the
  // condition. A block without clauses, or a failed load on the way, also gives 0.
  if (!view.Load(block, query) || query.clauses == 0 || !view.Load(query.clauses, clauses)) return 0;
  return clauses.where;
}

}  // namespace

int32_t HostWriteInputs::TargetInputs(CExecuteContext& context, uint8_t* table_node, TargetCollection* inputs) {
  if (inputs == nullptr || table_node == nullptr || !evaluator_ || parts_.sink == nullptr ||
      context.arena == nullptr || context.current_object == nullptr) {
    return kNullArgument;
  }
  if (parts_.queries == nullptr || parts_.reader == nullptr) return kUnderDevelopment;
  const DocumentView view(context.arena);
  uint32_t block = 0;
  if (const int32_t code = RowQueryOf(view, FirstRecordOffset(context), &block); code != kOk) return code;
  BoundTableRef table{};
  if (!view.Load(AsTableNode(table_node)->table_entry, table)) return kBadArgument;
  // Created once and kept, because a statement with several target tables comes here for each of
  // them, and UpdateInputs may already have made it and kept its address.
  if (!targets_) targets_.emplace(*parts_.queries, parts_.stamps);
  // IGNORE: a text read as a number in the row query only warns.
  if (DiagnosticsArea* area = CurrentDiagnostics();
      area != nullptr && IgnoresRowErrors(view, FirstRecordOffset(context))) {
    area->SetTruncationFails(false);
  }
  {
    // Starting the rows can run the row query, while the recheck below still binds to
    // context.current_object as this method's target table.
    const KeepBoundTable keep(context);
    if (const int32_t code = targets_->Start(context, block, table.table_number); code != kOk) return code;
  }
  *inputs = TargetCollection{};
  inputs->rows = &*targets_;
  inputs->reader = parts_.reader;
  inputs->sink = parts_.sink;
  inputs->limit = targets_->limit();
  inputs->joined = targets_->joined();
  // A joined statement's WHERE also reads the other tables' rows, which a
  // single row's image does not give: it is not evaluated again.
  if (!inputs->joined) {
    // The object is made once, but it is bound anew at each call to the current table and its
    // condition, using the session evaluator's services.
    if (!recheck_) recheck_.emplace();
    recheck_->Bind(&evaluator_->services(), context, context.current_object, WhereOf(view, block), parts_.subqueries);
    inputs->recheck = &*recheck_;
  }
  return kOk;
}

int32_t HostWriteInputs::UpdateInputs(CExecuteContext& context, uint8_t* table_node, UpdateAssignments* inputs) {
  if (inputs == nullptr || !evaluator_ || context.arena == nullptr || context.current_object == nullptr) {
    return kNullArgument;
  }
  const DocumentView view(context.arena);
  UpdateStatementRecord statement{};
  QueryBlock query{};
  // The second load takes its offset from the record the first one filled, so the order of the two
  // conditions matters.
  if (!view.Load(FirstRecordOffset(context), statement) || !view.Load(statement.block, query)) return kBadArgument;
  const ObjectInfo& table = *context.current_object;
  if (const int32_t code = set_list_.Map(view, statement.first_assignment, table, TableNumberOfNode(view, table_node),
                                         ColumnsOfObject(table));
      code != kOk) {
    return code;
  }
  // A joined UPDATE's values read the joined row that found each target
  // row, through the row query's select list.
  IJoinedRowCells* joined = nullptr;
  // UPDATE t1 JOIN t2 SET t1.a = t2.b reads a column with two tables in FROM, so it needs the
  // joined rows. SET t1.a = 5 over the same join does not, and neither does a one-table UPDATE,
  // whose values come from the row itself.
  if (set_list_.reads_columns() && query.from_count > 1) {
    if (parts_.queries == nullptr) return kUnderDevelopment;
    // Made here if TargetInputs has not done so yet, so both methods can run in either order and
    // still share one set of rows.
    if (!targets_) targets_.emplace(*parts_.queries, parts_.stamps);
    joined = &*targets_;
  }
  PrepareBuild(context);
  // Has to follow PrepareBuild, which sets the joined rows to null.
  evaluator_->ReadJoinedRows(joined);
  *inputs = UpdateAssignments{};
  inputs->assignments = set_list_.assignments();
  inputs->given = set_list_.given();
  inputs->follows = set_list_.follows();
  inputs->order = set_list_.order();
  inputs->order_items = set_list_.order_items();
  inputs->order_count = set_list_.order_count();
  inputs->build = &build_;
  inputs->checks = Checks();
  inputs->rules.sql_mode = parts_.session->settings.sql_mode;
  if (statement.ignore != 0) {
    // UPDATE IGNORE is lenient as INSERT IGNORE is: a value that does not
    // fit is cut or clipped with a warning, NULL into NOT NULL takes the
    // type's default, a row whose new key another row holds is left as it
    // was.
    build_.strict = false;
    // As for INSERT IGNORE, this changes the statement's rules and not the session's mode.
    inputs->rules.sql_mode &= ~(sql_mode::kStrictTransTables | sql_mode::kStrictAllTables);
    inputs->rules.ignore_errors = true;
    if (DiagnosticsArea* area = CurrentDiagnostics(); area != nullptr) area->SetTruncationFails(false);
  }
  return kOk;
}

// An evaluator given in the parts wins over the statement's own. Otherwise the same member is
// returned at each call, borrowing the session evaluator's services, so the pointer is good for
// this object's life.
ICheckEvaluator* HostWriteInputs::Checks() {
  if (parts_.checks != nullptr) return parts_.checks;
  if (!evaluator_) return nullptr;  // no session to evaluate with
  table_checks_.Use(&evaluator_->services());
  return &table_checks_;
}

// Kept in two places: generated_id_ feeds this statement's outcome, while the session variable
// remains after the statement is over.
void HostWriteInputs::SetLastInsertId(CExecuteContext&, uint64_t value) {
  generated_id_ = value;
  // The session variable keeps the value's 64 bits.
  if (parts_.session != nullptr) parts_.session->variables.last_insert_id = static_cast<int64_t>(value);
}

void HostWriteInputs::SetUpdateCounts(CExecuteContext&, const UpdateCounts& counts) {
  update_counts_ = counts;
  // A separate flag, because an UPDATE that matched nothing has counts of zero and must still get
  // its information text.
  has_update_counts_ = true;
}

void HostWriteInputs::SetDuplicateUpdates(CExecuteContext&, uint32_t changed, uint32_t unchanged) {
  // Shares duplicates_ with SetDuplicates, so whichever of the two is called last decides the
  // number shown as Duplicates.
  duplicates_ = changed;
  unchanged_updates_ = unchanged;
}

void HostWriteInputs::SetDuplicates(CExecuteContext&, uint32_t duplicates, bool ignored) {
  duplicates_ = duplicates;
  // Two duplicates with `ignored` set give two ignored rows; two rows replaced by a REPLACE give
  // none. The reset to 0 also clears an earlier value.
  ignored_rows_ = ignored ? duplicates : 0;
}

namespace {

// The view of what snprintf wrote into `out` (cut to its size, always
// terminated).
std::string_view WrittenText(char* out, size_t size, int written) {
  if (written < 0) {
    out[0] = '\0';
    return {};
  }
  // snprintf returns the length the whole text would have had. With a size of 16, a result of 20
  // or of 16 gives a view of 15 characters, and a result of 10 gives 10. The size must not be 0,
  // or size - 1 would wrap; both callers rule that out.
  const size_t length = static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
  return std::string_view(out, length);
}

}  // namespace

std::string_view UpdateInfoText(const UpdateCounts& counts, uint32_t warnings, char* out, size_t size) {
  // Nothing can be written, not even the terminator, so the view is empty.
  if (out == nullptr || size == 0) return {};
  return WrittenText(out, size,
                     std::snprintf(out, size, "Rows matched: %u  Changed: %u  Warnings: %u", counts.matched,
                                   counts.changed, warnings));
}

std::string_view InsertInfoText(uint32_t records, uint32_t duplicates, uint32_t warnings, char* out, size_t size) {
  if (out == nullptr || size == 0) return {};
  return WrittenText(out, size,
                     std::snprintf(out, size, "Records: %u  Duplicates: %u  Warnings: %u", records, duplicates,
                                   warnings));
}

void DescribeWriteOutcome(const HostWriteInputs& inputs, StatementClass statement_class, uint32_t warnings,
                          bool found_rows, uint64_t affected_rows, mysql::StatementOutcome* outcome) {
  *outcome = mysql::StatementOutcome{};
  outcome->affected_rows = affected_rows;
  // ON DUPLICATE KEY UPDATE: a row updated to what it was is found.
  if (found_rows) outcome->affected_rows += inputs.unchanged_updates();
  // A generated value of 0 means none was generated, and the last assigned one is reported in its
  // place.
  outcome->last_insert_id = inputs.generated_id() != 0 ? inputs.generated_id() : inputs.last_assigned_id();
  std::string_view info;
  if (inputs.has_update_counts()) {
    // An UPDATE that matched 5 rows and changed 2 reports 5 with found rows, and otherwise the
    // affected rows passed in.
    if (found_rows) outcome->affected_rows = inputs.update_counts().matched;
    info = UpdateInfoText(inputs.update_counts(), warnings, outcome->info, sizeof outcome->info);
  } else if ((inputs.insert_rows() > 1 || inputs.rows_from_query()) && statement_class != StatementClass::kDelete) {
    // A plain one-row INSERT does not get here and sends no text, whereas INSERT ... SELECT does
    // even for one row or none.
    info = InsertInfoText(inputs.insert_rows(), inputs.duplicates(), warnings, outcome->info, sizeof outcome->info);
  }
  // The length is that of the text as cut to the buffer, and 0 when neither branch wrote one.
  outcome->info_length = info.size();
}

}  // namespace trelun
