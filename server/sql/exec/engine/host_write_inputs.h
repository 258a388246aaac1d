#pragma once
// What a write statement of a MySQL session takes from its front end: the
// table locks of its table nodes, and what it leaves in the session for the
// client (the LAST_INSERT_ID it generated, UPDATE's matched and changed
// rows for the OK packet's information text). One per statement.
//
// An INSERT's rows are its bound row records, their values evaluated for
// the session; each new row of a table with CHECK constraints is checked
// against them, prepared once for the statement (or by the evaluator the
// parts give). An
// UPDATE or DELETE's rows are those its row query finds (run once for the
// statement, each target table reading its own rows' data ids), read for
// change by the table's row reader; a single-table statement's WHERE is
// evaluated again over a row changed since the query read it. An UPDATE's
// SET list is mapped onto each target table's columns and evaluated over
// the row's previous version. INSERT ... SELECT's rows are its source
// query's, read whole before the first row is collected (a source reading
// the target sees none of the statement's rows). Not built, and answered
// as such (kUnderDevelopment): a joined UPDATE whose values read columns
// (they come from the row query's select list), a source that is a chain
// of blocks (UNION).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/memory/arena_pool.h"
#include "server/catalog/schema/create_table.h"
#include "server/sql/exec/engine/bound_insert_rows.h"
#include "server/sql/exec/engine/bound_set_list.h"
#include "server/sql/exec/engine/query_target_rows.h"
#include "server/sql/exec/engine/session_assignment_evaluator.h"
#include "server/sql/exec/engine/table_check_evaluator.h"
#include "server/sql/exec/engine/where_recheck.h"
#include "server/sql/exec/result_row_source.h"
#include "server/sql/exec/statement_outcome.h"
#include "server/sql/statement_rows/insert_rows.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/target_rows.h"

namespace trelun {

class CLockQueueManage;
class CTimestampManage;
struct CoreSessionContext;
struct SessionInfo;
class CUserLockTable;
struct LockWaitServices;
struct SystemFileHeader;

struct HostWriteInputsParts {
  SessionInfo* session = nullptr;
  // Where table locks wait, and the byte that ends a wait.
  CLockQueueManage* lock_queues = nullptr;
  const std::atomic<uint8_t>* lock_stop = nullptr;
  CTimestampManage* stamps = nullptr;
  IRecordHeadSink* sink = nullptr;             // the statement's row lists
  ICheckEvaluator* checks = nullptr;           // null: the statement's own
  const SystemFileHeader* header = nullptr;    // auto-increment step and offset; may be null
  const ServiceStopFlags* stop = nullptr;      // may be null
  const SystemFileImage* system_file = nullptr;  // may be null
  // The user variables values read: those SET @x writes (null: the
  // session record's own).
  CoreSessionContext* user_variables = nullptr;
  // What an UPDATE or DELETE reads its rows with: the row query's runner
  // and the reader that locks each row for change (null: such statements
  // answer kUnderDevelopment).
  IRowQueryRunner* queries = nullptr;
  ITargetRowReader* reader = nullptr;
  // Runs the sub-queries of values and conditions (null: they answer kUnderDevelopment).
  ISubqueryRunner* subqueries = nullptr;
  // Where NEXTVAL in a value writes its windows (no dictionary: sequences
  // answer "under development").
  SchemaServices schema{};
  // Where GET_LOCK and its kin in a value take the session's named locks
  // (either null: none).
  CUserLockTable* user_locks = nullptr;
  const LockWaitServices* lock_waits = nullptr;
};

class HostWriteInputs final : public IWriteStatementInputs {
 public:
  // `parts.session` and `parts.stamps` are required.
  explicit HostWriteInputs(const HostWriteInputsParts& parts);
  HostWriteInputs(const HostWriteInputs&) = delete;
  HostWriteInputs& operator=(const HostWriteInputs&) = delete;

  [[nodiscard]] int32_t LockTables(CExecuteContext& context, uint8_t* first_node) override;
  [[nodiscard]] int32_t InsertInputs(CExecuteContext& context, uint8_t* table_node,
                                     InsertCollection* inputs) override;
  [[nodiscard]] int32_t TargetInputs(CExecuteContext& context, uint8_t* table_node,
                                     TargetCollection* inputs) override;
  [[nodiscard]] int32_t UpdateInputs(CExecuteContext& context, uint8_t* table_node,
                                     UpdateAssignments* inputs) override;
  void SetLastInsertId(CExecuteContext& context, uint64_t value) override;
  void SetLastAssigned(CExecuteContext&, uint64_t value) override { last_assigned_id_ = value; }
  void SetUpdateCounts(CExecuteContext& context, const UpdateCounts& counts) override;
  void SetDuplicates(CExecuteContext& context, uint32_t duplicates, bool ignored) override;
  void SetDuplicateUpdates(CExecuteContext& context, uint32_t changed, uint32_t unchanged) override;
  ICheckEvaluator* RowChecks(CExecuteContext&) override { return Checks(); }

  // Whether the statement reported UPDATE counts, and which.
  bool has_update_counts() const { return has_update_counts_; }
  const UpdateCounts& update_counts() const { return update_counts_; }
  // The LAST_INSERT_ID the statement generated, 0 none.
  uint64_t generated_id() const { return generated_id_; }
  // The rows an INSERT named (0 for other statements), and whether a
  // query gave them.
  uint32_t insert_rows() const { return insert_rows_; }
  bool rows_from_query() const { return rows_.source_block() != 0; }
  // The auto-increment value an INSERT stored last, generated or given
  // (0: none, or no such column).
  uint64_t last_assigned_id() const { return last_assigned_id_; }
  // An INSERT IGNORE's rows left out, or a REPLACE's rows deleted.
  uint32_t duplicates() const { return duplicates_; }
  // The rows an INSERT IGNORE left out: each is a warning (1062).
  uint32_t ignored_rows() const { return ignored_rows_; }
  // ON DUPLICATE KEY UPDATE: the updates that left their row as it was.
  uint32_t unchanged_updates() const { return unchanged_updates_; }

 private:
  // The value fitting of the context's current table, over the session's
  // evaluator bound to it.
  void PrepareBuild(CExecuteContext& context);
  // INSERT ... SELECT: runs the source query and hands its rows on.
  [[nodiscard]] int32_t ReadSourceRows(CExecuteContext& context);
  // ON DUPLICATE KEY UPDATE: its list mapped onto the table, evaluated by
  // the session's evaluator with VALUES() reading the new row.
  [[nodiscard]] int32_t DuplicateUpdateInputs(CExecuteContext& context, InsertCollection* inputs);

  // The CHECK evaluator of the statement's rows.
  ICheckEvaluator* Checks();

  HostWriteInputsParts parts_;
  TableCheckEvaluator table_checks_;
  // What an INSERT's collection reads, for the statement's life.
  std::optional<SessionAssignmentEvaluator> evaluator_;
  BoundInsertRows rows_;
  std::optional<ArenaRecordBuffers> buffers_;
  RecordBuildContext build_;
  CTrelunBufferPool pool_;  // values converted to their columns
  // What an UPDATE or DELETE reads, for the statement's life.
  std::optional<QueryTargetRows> targets_;
  // Made by the UPDATE or DELETE that checks its rows again.
  std::optional<WhereRecheck> recheck_;
  BoundSetList set_list_;
  BoundSetList duplicate_list_;
  RecordBuildContext duplicate_build_;
  UpdateAssignments duplicate_update_;
  UpdateCounts update_counts_;
  uint32_t insert_rows_ = 0;
  uint32_t duplicates_ = 0;
  uint32_t ignored_rows_ = 0;
  uint32_t unchanged_updates_ = 0;
  bool has_update_counts_ = false;
  uint64_t generated_id_ = 0;
  uint64_t last_assigned_id_ = 0;
};

// The OK packet's information text of an UPDATE, written into `out`
// (cut to its size, always terminated); the text's view.
std::string_view UpdateInfoText(const UpdateCounts& counts, uint32_t warnings, char* out, size_t size);

// What the OK packet of a write statement tells the client: its affected
// rows (an UPDATE's changed rows; its matched rows when the client asked
// for found rows), its insert id (the first auto-increment value it
// generated, else the last one it stored as given, as mysql_insert_id()
// reports them; LAST_INSERT_ID() keeps generated values only), and its
// information text (an UPDATE's counts, an INSERT's of several rows or of
// a query's).
void DescribeWriteOutcome(const HostWriteInputs& inputs, StatementClass statement_class, uint32_t warnings,
                          bool found_rows, uint64_t affected_rows, mysql::StatementOutcome* outcome);

// The same for an INSERT of several rows: "Records: 3  Duplicates: 0
// Warnings: 0".
std::string_view InsertInfoText(uint32_t records, uint32_t duplicates, uint32_t warnings, char* out, size_t size);

}  // namespace trelun
