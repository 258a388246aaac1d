/*
 * Runs the planned query blocks of one statement and hands their rows to a result writer, to
 * SELECT ... INTO, or to a caller that reads them itself. ExecuteQueryChain sends a lone block
 * through RunPlain and a chain of set operations through a runner that calls back into RunBlock.
 * RunPlain fills a row container from a ready count, a system view or the join driver; derived
 * tables and WITH entries are copied out before the driver that reads them starts. Results stay in
 * rows_ or chain_ until ReleaseQueryObjects, while pending_limit_ holds the LIMIT still to be
 * applied when they are read.
 */
#include "server/sql/exec/engine/host_query.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/plan_records.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/catalog/views/show_argument_reader.h"
#include "server/catalog/views/system_view_frame.h"
#include "server/sql/exec/engine/chain_result_rows.h"
#include "server/sql/exec/engine/derived_step_storage.h"
#include "server/sql/exec/engine/export_file_run.h"
#include "server/sql/exec/engine/index_served_block.h"
#include "server/sql/exec/engine/limited_result_rows.h"
#include "server/sql/exec/engine/select_list_columns.h"
#include "server/sql/exec/engine/stored_column_shape.h"
#include "server/system/mysql_login_part.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/exec/query_driver.h"
#include "server/sql/exec/statement_tables.h"
#include "server/sql/exec/system_view_iterator.h"
#include "server/sql/exec/whole_table_count.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_parameters.h"

namespace trelun {
namespace {

// The catalogue object a column reference names, for reading its
// columns out of a stored record.
const ObjectInfo* FindTableObject(int32_t object_id, uint8_t object_kind, void* context) {
  // The untyped context is the dictionary the constructor gave to services_ beside this function.
  // It may be null, and then no object is found.
  const auto* dictionary = static_cast<const CDictionaryManage*>(context);
  ObjectInfo* object = dictionary != nullptr ? dictionary->FindObjectByID(object_id) : nullptr;
  if (object == nullptr || ResolveCompanionObject(object_kind, object) != kOk) return nullptr;
  return object;
}

// The block's HAVING condition, 0 for none.
uint32_t HavingOf(ExprEvaluator& evaluator, const QueryBlock& query) {
  // Two hops lead to the condition: the block's clause record, then the HAVING node. An offset of
  // 0 at either means there is none.
  if (query.clauses == 0) return 0;
  const uint8_t* clauses = evaluator.At(query.clauses, sizeof(BlockClauses));
  if (clauses == nullptr) return 0;
  const uint32_t having = LoadRecord<BlockClauses>(clauses).having;
  if (having == 0) return 0;
  const uint8_t* node = evaluator.At(having, sizeof(HavingNode));
  return node != nullptr ? LoadRecord<HavingNode>(node).condition : 0;
}

// The warning of a SELECT ... INTO variables that met no row.
constexpr uint16_t kNoRowsFetchedNumber = 1329;
// The longest chain of set operations INTO is looked for in.
constexpr uint32_t kMostChainBlocks = 4096;

// The lock mode of a locking SELECT when `query_block` is its own block
// (0 otherwise: a write statement's query, a block of another statement
// kind).
uint8_t LockModeOf(const CExecuteContext& context, uint32_t query_block) {
  if (context.statement_head == nullptr) return 0;
  const auto head = LoadRecord<StatementHeadRecord>(reinterpret_cast<const uint8_t*>(context.statement_head));
  const bool select = head.statement_class == static_cast<uint8_t>(StatementClass::kSelect);
  return select && head.first_record == query_block ? head.lock_mode : 0;
}

// What a SHOW or DESCRIBE named for its view, read from the statement
// document as far as its head says it reaches and the arena holds.
int32_t ReadShowArgumentOf(const CExecuteContext& context, SystemViewContext& view_context) {
  if (context.statement_head == nullptr || context.arena == nullptr) return kOk;
  const auto* head = reinterpret_cast<const uint8_t*>(context.statement_head);
  // The reader gets the smaller of what the head claims and what the arena can hold past its base
  // offset. With a capacity of 8192, a base of 1024 and a data_end of 9000 it may read 7168 bytes.
  const uint64_t held = context.arena->Capacity() - uint64_t{context.arena->BaseOffset()};
  const uint64_t end = std::min<uint64_t>(LoadRecord<StatementHeadRecord>(head).data_end, held);
  return ReadShowArgument({head, static_cast<size_t>(end)}, view_context);
}

}  // namespace

// The dictionary travels to FindTableObject as an untyped pointer. The cast drops const for that
// trip alone, as the function puts it back before use.
HostQuery::HostQuery(const HostQueryParts& parts)
    : parts_(parts),
      view_(*parts.session, parts.stop),
      services_(parts.user_variables != nullptr ? parts.user_variables : &parts.session->core, &view_,
                &FindTableObject, const_cast<CDictionaryManage*>(parts.dictionary)) {
  services_.SetSystemVariableSource(parts.session, parts.system_file);
  view_.SetLargestResultText(static_cast<uint64_t>(MaxAllowedPacket(parts.system_file)));
  // The schema parts are handed over only when both the dictionary and the block source are
  // present.
  if (parts_.schema.dictionary != nullptr && parts_.schema.blocks != nullptr) view_.SetSequences(&parts_.schema);
  subqueries_.SetRowsStay(parts.rows_stay);
  view_.UseNamedLocks(parts.user_locks, parts.lock_waits);
}

// A container brings an evaluator of its own, which has to be given the statement's services,
// context, arena and sub-query runner before records are read through it. That is why LoadBlock
// and RunPlain start here.
ExprEvaluator& HostQuery::BindEvaluator(CDataIDContainer& rows, CExecuteContext& context) {
  ExprEvaluator& evaluator = rows.Evaluator();
  evaluator.services = &services_;
  evaluator.context = &context;
  evaluator.arena = context.arena;
  evaluator.subqueries = &subqueries_;
  return evaluator;
}

// Init is not given the sub-query runner, so it is attached afterwards, on each initialisation. A
// null table_map is what the driver's path passes; RunView passes a map of its own.
void HostQuery::InitChecker(ConditionChecker& checker, const uint8_t* table_map) {
  checker.Init(&services_, context_, context_->arena, nullptr, table_map);
  checker.evaluator.subqueries = &subqueries_;
}

bool HostQuery::LoadBlock(CExecuteContext& context, uint32_t query_block, QueryBlock& out) {
  // Binding comes before the tests because callers go on using the evaluator of rows_ after this
  // returns. The block is copied out, so a caller may change its copy without touching the plan in
  // the arena.
  ExprEvaluator& evaluator = BindEvaluator(rows_, context);
  if (context.arena == nullptr || query_block == 0) return false;
  const uint8_t* place = evaluator.At(query_block, sizeof(QueryBlock));
  if (place == nullptr) return false;
  out = LoadRecord<QueryBlock>(place);
  return true;
}

// Rows are written once the block has finished: the container decides
// the order, groups and duplicates before the first row goes out.
bool HostQuery::CanStream(CExecuteContext&, uint32_t) { return false; }

// On success out is the block that carries the INTO, which need not be query_block: for A UNION B
// INTO @x the walk follows A's link to B. False means that no block of the chain has one, or that
// a record could not be read.
bool HostQuery::IntoBlock(CExecuteContext& context, uint32_t query_block, QueryBlock& out) {
  if (!LoadBlock(context, query_block, out)) return false;
  const ExprEvaluator& evaluator = rows_.Evaluator();
  for (uint32_t blocks = 0; out.into_chain == 0 && out.outfile_name == 0; ++blocks) {
    const uint8_t* link = evaluator.At(out.set_link, sizeof(SetOperationLink));
    // The link is used only once set_link is known not to be 0, whatever At gave for it. The count
    // ends a walk whose links lead back on themselves.
    if (out.set_link == 0 || link == nullptr || blocks > kMostChainBlocks) return false;
    const uint8_t* next = evaluator.At(LoadRecord<SetOperationLink>(link).right, sizeof(QueryBlock));
    if (next == nullptr) return false;
    out = LoadRecord<QueryBlock>(next);
  }
  return true;
}

bool HostQuery::HasInto(CExecuteContext& context, uint32_t query_block) {
  QueryBlock into{};
  return IntoBlock(context, query_block, into);
}

// The rows come from the merged chain if there is one, else from the container with its pending
// LIMIT, just as for variables.
int32_t HostQuery::ExportRows(CExecuteContext& context, const QueryBlock& into) {
  ExportFileTarget target;
  std::string argument;
  int32_t code = ReadExportTarget(rows_.Evaluator(), into, &target, &argument);
  uint64_t written = 0;
  if (code == kOk) {
    // argument is shared by the reader of the target and the writer of the file. Text left there
    // when either fails becomes the statement's message below.
    const ExportFileRun run{parts_.files, columns_, &argument};
    if (chain_.has_value()) {
      ChainResultRows rows(*chain_);
      code = WriteExportFile(run, target, rows, &written);
    } else {
      LimitedResultRows rows(rows_, pending_limit_);
      code = WriteExportFile(run, target, rows, &written);
    }
  }
  if (code != kOk) {
    if (!argument.empty() && context.message_text != nullptr && context.message_size > 0) {
      std::snprintf(context.message_text, context.message_size, "%s", argument.c_str());
    }
    return code;
  }
  exported_rows_ = static_cast<int64_t>(written);
  found_rows_ = exported_rows_;
  return kOk;
}

// The single row's visible cells go to the variables in order: no row
// leaves them as they were and says so in a warning; a second row is an
// error before any variable changes.
int32_t HostQuery::AssignSelectInto(CExecuteContext& context, uint32_t query_block) {
  QueryBlock query{};
  if (!IntoBlock(context, query_block, query)) return kInvalidExpression;
  // A file takes any number of rows, so this leaves before the rule of a single row applies.
  if (query.outfile_name != 0) return ExportRows(context, query);
  // The INTO of a chain's last block takes the chain's merged rows.
  if (chain_.has_value()) {
    ChainResultRows rows(*chain_);
    return AssignRow(context, query, rows);
  }
  LimitedResultRows rows(rows_, pending_limit_);
  return AssignRow(context, query, rows);
}

int32_t HostQuery::AssignRow(CExecuteContext& context, const QueryBlock& query, mysql::ResultRowSource& rows) {
  const ValueCell* row = nullptr;
  const ValueCell* second = nullptr;
  if (int32_t code = rows.MoveFirst(); code != kOk) return code;
  if (int32_t code = rows.NextRow(&row); code != kOk) return code;
  if (row == nullptr) {
    found_rows_ = 0;
    // Meeting no row is still a success: the note code and the warning tell of it, and the
    // variables are not touched.
    context.note_code = kCursorFinished;
    RaiseCondition(ConditionLevel::kWarning, kNoRowsFetchedNumber, "No data - zero rows fetched, selected, or processed");
    return kOk;
  }
  // The first row's cells are read further down, after this second fetch. A row source used here
  // must therefore keep a row's cells in place while it looks for the next one.
  if (int32_t code = rows.NextRow(&second); code != kOk) return code;
  if (second != nullptr) return kRecordNumberIncorrect;
  found_rows_ = 1;
  ExprEvaluator& evaluator = rows_.Evaluator();
  const uint8_t* list_place = evaluator.At(query.into_chain, sizeof(IntoTargetList));
  if (list_place == nullptr) return kInvalidExpression;
  // cell runs over the row's cells and target over the variables, side by side. With cells a, a
  // hidden one and b, and targets @x and @y, a goes to @x, the hidden cell is passed over and b
  // goes to @y. A third target would find no cell left and end in kIntoVariableCountMismatch.
  uint32_t cell = 0;
  for (uint32_t target = LoadRecord<IntoTargetList>(list_place).first; target != 0;) {
    const uint8_t* place = evaluator.At(target, sizeof(IntoTargetCell));
    if (place == nullptr) return kInvalidExpression;
    const auto into = LoadRecord<IntoTargetCell>(place);
    while (cell < rows.CellCount() && rows.Hidden(cell)) ++cell;
    if (cell >= rows.CellCount()) return kIntoVariableCountMismatch;
    // The target is a lone variable: an expression node of one operand.
    const uint8_t* node_place = evaluator.At(into.expression, sizeof(ExprNodeRecord));
    if (node_place == nullptr) return kInvalidExpression;
    const auto node = LoadRecord<ExprNodeRecord>(node_place);
    const uint8_t* variable = node.left_kind == kOperandIsValue ? evaluator.OperandAt(node.left) : nullptr;
    if (variable == nullptr) return kInvalidExpression;
    const auto head = LoadRecord<OperandRecord>(variable);
    // The variable's own data follows its operand record directly, hence the pointer just past the
    // head.
    if (int32_t code = services_.SetVariableValue(head, variable + sizeof(OperandRecord), row[cell]); code != kOk) {
      return code;
    }
    ++cell;
    target = into.next;
  }
  return kOk;
}

// Readers go before what they read: the source readers before rows_ and chain_, and the derived
// sources before the common tables, chains and containers under them. Keep that order when a new
// list is added.
void HostQuery::ReleaseQueryObjects(CExecuteContext&) {
  source_rows_.reset();
  source_chain_rows_.reset();
  rows_.Reset();
  subqueries_.Clear();
  derived_sources_.clear();
  common_table_sources_.clear();
  common_tables_.Clear();
  derived_chains_.clear();
  derived_rows_.clear();
  chain_.reset();
}

int32_t HostQuery::ExecuteQueryChain(CExecuteContext& context, uint32_t query_block, IResultWriter*) {
  QueryBlock query{};
  if (!LoadBlock(context, query_block, query)) return kInvalidExpression;
  // Kept for the calls further down that are not handed a context: RunPlain, RunView and
  // ReadCommonTable follow context_ without testing it.
  context_ = &context;
  calc_found_rows_ = query.calc_found_rows != 0;
  driver_counted_ = false;
  lock_mode_ = LockModeOf(context, query_block);
  if (lock_mode_ != 0) {
    if (query.set_link != 0) return kUnderDevelopment;  // the rows of a chain of blocks are not locked
    // A request for one run: RunPlain takes the flag and clears it, so blocks run after the
    // statement's own do not lock.
    lock_next_driver_ = true;
    // The value -1 goes on to the locker when the mode carries no number of seconds of its own.
    lock_wait_seconds_ = (lock_mode_ & kRowLockWaitMask) == kRowLockWaitSeconds ? query.wait_seconds : -1;
  }
  if (query.set_link == 0) return RunPlain(query, rows_, 0, checker_);
  // An engaged chain_ is how Write, RunSourceQuery and the INTO paths later know that the result
  // is the merged chain and not rows_.
  chain_.emplace();
  // The qualified name is needed: the member function of the same name hides the free one that
  // walks the chain and calls RunBlock for its blocks.
  return trelun::ExecuteQueryChain(rows_.Evaluator(), query_block, *this, nullptr, *chain_);
}

// Gives the caller the data ids of the rows found, not their values. A block with select items
// runs as a full query whose container keeps the ids as well; one without them lets the driver
// write straight into target_ids_. In both cases the caller has to apply the limit it gets in
// pending.
int32_t HostQuery::RunTargetQuery(CExecuteContext& context, uint32_t query_block, IRowIds** rows,
                                  DriverLimit* pending) {
  QueryBlock query{};
  if (!LoadBlock(context, query_block, query)) return kInvalidExpression;
  if (query.set_link != 0) return kUnderDevelopment;  // a chain's rows keep no data ids
  if (query.select_count != 0) {
    // The block sorts by items of its own: the container keeps each row's
    // data ids with it. A query run again starts from no rows.
    ReleaseQueryObjects(context);
    rows_.ForceDataIds();
    if (int32_t code = ExecuteQueryChain(context, query_block, nullptr); code != kOk) return code;
    *rows = &row_ids_.emplace(rows_);
    *pending = pending_limit_;
    return kOk;
  }
  context_ = &context;
  BindEvaluator(target_ids_, context);
  target_ids_.Start(query.from_count);
  // RunPlain, which clears the limit of an earlier run, is not on this path, so it is done here.
  pending_limit_ = DriverLimit{};
  if (int32_t code = RunDriver(query, target_ids_, 0, checker_); code != kOk) return code;
  *rows = &target_ids_;
  *pending = pending_limit_;
  return kOk;
}

int32_t HostQuery::RunSourceQuery(CExecuteContext& context, uint32_t query_block, mysql::ResultRowSource** rows) {
  *rows = nullptr;
  // The readers of the last run refer to rows_ and chain_, which the new run fills again, so they
  // are dropped first.
  source_rows_.reset();
  source_chain_rows_.reset();
  if (int32_t code = ExecuteQueryChain(context, query_block, nullptr); code != kOk) return code;
  if (chain_.has_value()) {
    *rows = &source_chain_rows_.emplace(*chain_);
  } else {
    *rows = &source_rows_.emplace(rows_, pending_limit_);
  }
  return kOk;
}

// The limit is handed out at once because pending_limit_ is one member for the whole object, and
// the chain's next block overwrites it.
int32_t HostQuery::RunBlock(uint32_t, const QueryBlock& query, CQueryDataID& rows, DriverLimit& limit) {
  const int32_t code = RunPlain(query, rows, 0, checker_);
  limit = pending_limit_;
  return code;
}

// One block of a chain that is a derived table's body, as deep in derived
// tables as the chain.
class HostQuery::DerivedChainRun final : public IQueryBlockRun {
 public:
  DerivedChainRun(HostQuery& host, uint32_t depth, ConditionChecker& checker)
      : host_(host), depth_(depth), checker_(checker) {}

  [[nodiscard]] int32_t RunBlock(uint32_t, const QueryBlock& query, CQueryDataID& rows, DriverLimit& limit) override {
    // HostQuery::RunBlock would start at depth 0 again and use the statement's own checker.
    // Passing on the depth keeps the bound on nesting in MaterialiseDerived working through chains
    // as well.
    const int32_t code = host_.RunPlain(query, rows, depth_, checker_);
    limit = host_.pending_limit_;
    return code;
  }

 private:
  HostQuery& host_;
  uint32_t depth_;
  ConditionChecker& checker_;
};

int32_t HostQuery::RunSubquery(CExecuteContext& context, ExprEvaluator& outer, uint32_t block, SubqueryRows*& rows) {
  // A context set by an earlier call stays. It is filled in here for a sub-query that runs before
  // any block of the statement, since RunSubqueryBlock refuses to work without one.
  if (context_ == nullptr) context_ = &context;
  return subqueries_.RunSubquery(outer, block, rows);
}

int32_t HostQuery::RunSubqueryBlock(const QueryBlock& query, CQueryDataID& rows, ConditionChecker& checker,
                                    DriverLimit& limit) {
  if (context_ == nullptr) return kNullArgument;
  // The block around the sub-query still has its LIMIT to apply.
  const DriverLimit outer = pending_limit_;
  const int32_t code = RunPlain(query, rows, 0, checker);
  // The inner limit has to be copied out before the outer one is put back, as both live in the
  // same member. The outer one returns even when the run failed.
  limit = pending_limit_;
  pending_limit_ = outer;
  return code;
}

namespace {

// An access record's next link and direction, turned for one read and put
// back after it: the plan is the statement's (a prepared statement runs it
// again).
class TurnedRecord {
 public:
  explicit TurnedRecord(uint8_t* record) : record_(record) {}
  ~TurnedRecord() {
    // Both fields are written back whichever was changed, so the destructor needs no record of
    // what was done.
    std::memcpy(record_ + offsetof(IndexAccessRecord, next), &next_, sizeof next_);
    record_[offsetof(IndexAccessRecord, scan_flags)] = flags_;
  }
  TurnedRecord(const TurnedRecord&) = delete;
  TurnedRecord& operator=(const TurnedRecord&) = delete;
  void Detach() {
    const uint32_t none = 0;
    std::memcpy(record_ + offsetof(IndexAccessRecord, next), &none, sizeof none);
  }
  void TurnDirection() {
    // The flag is turned from the saved value, not from the record's present one: calling this
    // twice gives the turned direction again, not the first one.
    record_[offsetof(IndexAccessRecord, scan_flags)] = static_cast<uint8_t>(flags_ ^ kAccessScanBackward);
  }

 private:
  // The initialisers of next_ and flags_ read through record_, and members are initialised in the
  // order they are declared, so record_ has to stay first.
  uint8_t* record_;
  uint32_t next_ = LoadRecord<uint32_t>(record_ + offsetof(IndexAccessRecord, next));
  uint8_t flags_ = record_[offsetof(IndexAccessRecord, scan_flags)];
};

}  // namespace

// Finds a MIN or MAX by short reads from the ends of index ranges, with the same container
// collecting what they give. Three ranges A, B and C that need both ends make six driver runs: A
// forward and turned, then B, then C. Without a chain of ranges a single RunEnds on the step's
// access is enough.
int32_t HostQuery::RunBoundaryReads(const QueryBlock& query, const IndexServedBlock& served, CQueryDataID& rows,
                                    uint32_t depth, ConditionChecker& checker) {
  ExprEvaluator& evaluator = rows.Evaluator();
  if (!served.ranges) return RunEnds(query, served, served.access, rows, depth, checker);
  uint8_t* step = evaluator.At(served.step, sizeof(PlanTableRecord));
  if (step == nullptr) return kInvalidExpression;
  // Each range of the chain becomes the step's only range for its reads.
  const uint32_t first = served.access;
  int32_t code = kOk;
  for (uint32_t handle = first; handle != 0 && code == kOk;) {
    uint8_t* record = evaluator.At(handle, sizeof(IndexAccessRecord));
    if (record == nullptr) return kInvalidExpression;
    // Read before Detach sets the link in the record to 0, else the loop would end after the first
    // range.
    const uint32_t next = LoadRecord<uint32_t>(record + offsetof(IndexAccessRecord, next));
    {
      // The inner scope ends before the loop moves on, so the record has its link back by the time
      // the next range is run.
      TurnedRecord alone(record);
      alone.Detach();
      std::memcpy(step + offsetof(PlanTableRecord, access), &handle, sizeof handle);
      code = RunEnds(query, served, handle, rows, depth, checker);
    }
    handle = next;
  }
  // The step points at the head of its chain again, also after a run that failed, because a code
  // other than kOk just ends the loop.
  std::memcpy(step + offsetof(PlanTableRecord, access), &first, sizeof first);
  return code;
}

int32_t HostQuery::RunEnds(const QueryBlock& query, const IndexServedBlock& served, uint32_t access,
                           CQueryDataID& rows, uint32_t depth, ConditionChecker& checker) {
  int32_t code = RunDriver(query, rows, depth, checker, false);
  // One end is enough unless the block asks for both, as a MIN together with a MAX would.
  if (code != kOk || !served.both_ends) return code;
  uint8_t* record = rows.Evaluator().At(access, sizeof(IndexAccessRecord));
  if (record == nullptr) return kInvalidExpression;
  // When the ranges are read one by one, the caller's TurnedRecord for this same record is still
  // alive. This one saves and restores the detached link, and the caller's restores the real one
  // after it; the nesting must stay that way round.
  TurnedRecord turned(record);
  turned.TurnDirection();
  return RunDriver(query, rows, depth, checker, false);
}

// Runs one block without set operations into rows and leaves its remaining LIMIT in
// pending_limit_. Callers must take that value before another block runs. The steps keep an order:
// bind the evaluator, ask what an index can serve, set up the container, fill it in one of three
// ways, then finish it.
int32_t HostQuery::RunPlain(const QueryBlock& written, CQueryDataID& rows, uint32_t depth, ConditionChecker& checker) {
  ExprEvaluator& evaluator = BindEvaluator(rows, *context_);
  // Rows read in the ORDER BY's order need no sort, and the driver can
  // stop at the LIMIT; a MIN or MAX read from its end stops at its value.
  const IndexServedBlock served = parts_.storage != nullptr
                                      ? IndexServedBlockOf(evaluator, written, *parts_.storage, lock_next_driver_)
                                      : IndexServedBlock{};
  // The ORDER BY is dropped from a copy, so the block in the arena keeps it for a later run of the
  // same plan.
  QueryBlock query = written;
  if (served.order) query.order_by = 0;
  if (int32_t code = rows.SetQuery(query); code != kOk) return code;
  if (served.boundary) rows.StopAtFirstValue(served.boundary_column);
  if (served.order_but_smallest) rows.StopPastSmallestKeys();
  // Its sides read the select items of the finished rows (the binder
  // placed each), so no column reference is preloaded.
  if (const uint32_t having = HavingOf(evaluator, query); having != 0) rows.SetHaving(having, nullptr, 0);
  pending_limit_ = DriverLimit{};
  // Only the statement's own block locks rows: neither its derived tables
  // (run inside the driver's run) nor its sub-queries (run later).
  const bool lock = std::exchange(lock_next_driver_, false);
  int32_t code = kOk;
  bool counted = false;
  // A count takes no row in hand, so there would be nothing to lock: a locking read goes on to the
  // driver.
  if (!lock) {
    if (code = CountWholeTable(query, rows, counted); code != kOk) return code;
  }
  if (counted) {
    // The count is a result row like any other and the written LIMIT still applies to it: with
    // LIMIT 0 it is not sent.
    pending_limit_ = WrittenLimitOf(query);
  } else if (const ObjectInfo* view = SingleViewOf(evaluator, query); view != nullptr) {
    code = RunView(query, *view, rows, checker);
  } else {
    code = served.boundary ? RunBoundaryReads(query, served, rows, depth, checker)
                           : RunDriver(query, rows, depth, checker, lock);
  }
  if (code != kOk) return code;
  // The address test limits this to the statement's own container; derived tables and sub-queries
  // bring others and must not change what it says.
  if (served.boundary && &rows == &rows_) boundary_rows_ = rows.AggregateRowsArrived() ? 1 : 0;
  return rows.FinishQueryBlock();
}

// Answers a block whose select items are counts of the whole table without reading its rows.
// Whenever a condition is not met it returns kOk with counted still false, and RunPlain goes on to
// read the rows. The container is left alone until the count is known, so that it is still ready
// for the driver.
int32_t HostQuery::CountWholeTable(const QueryBlock& query, CQueryDataID& rows, bool& counted) {
  counted = false;
  ExprEvaluator& evaluator = rows.Evaluator();
  // Sets the size of the access array below; a longer select list is turned away before the array
  // is filled.
  constexpr uint32_t kMostCountItems = 64;
  if (parts_.storage == nullptr || parts_.dictionary == nullptr || rows.SelectCount() > kMostCountItems ||
      query.from_count != 1) {
    return kOk;
  }
  const uint8_t* head = evaluator.At(PlanHeadOf(query), sizeof(JoinPlanHead));
  if (PlanHeadOf(query) == 0 || head == nullptr) return kOk;
  const uint8_t* place = evaluator.At(LoadRecord<JoinPlanHead>(head).first_step, sizeof(PlanTableRecord));
  if (place == nullptr) return kOk;
  const auto step = LoadRecord<PlanTableRecord>(place);
  // The plan must be a lone table step read by a full scan: a join or an index range would make
  // the number of rows differ from the table's count.
  if (step.form != kPlanStepTable || step.next != 0 || step.access_kind != kAccessFullScan) return kOk;
  if (!CountsWholeTable(evaluator, query, parts_.dictionary->FindObjectByID(step.object_id))) return kOk;
  IndexAccess access[kMostCountItems];
  for (uint32_t i = 0; i < rows.SelectCount(); ++i) access[i] = IndexAccess::kAnswered;
  uint64_t count = 0;
  bool answered = false;
  // Storage may decline with kOk and answered false. The same return serves that case and a real
  // failure.
  if (int32_t code = parts_.storage->CountTableRows(step, evaluator, FirstTableHints(evaluator, query), answered, count); code != kOk || !answered) {
    return code;
  }
  if (int32_t code = rows.PrepareIndexAggregate(access, rows.SelectCount()); code != kOk) return code;
  const ValueCell value = BigintCell(static_cast<int64_t>(count));
  // The items share one value: SELECT COUNT(*), COUNT(*) over 500 rows sets both to 500.
  for (uint32_t i = 0; i < rows.SelectCount(); ++i) {
    if (int32_t code = rows.SetIndexAnswer(i, value); code != kOk) return code;
  }
  counted = true;
  return kOk;
}

// Null means that the block is not a read of one system view alone. A view joined with something
// else has a from_count above 1 and is left to the driver, as is a table of another kind.
const ObjectInfo* HostQuery::SingleViewOf(const ExprEvaluator& evaluator, const QueryBlock& query) const {
  if (query.from_count != 1 || parts_.dictionary == nullptr) return nullptr;
  const uint8_t* head = evaluator.At(PlanHeadOf(query), sizeof(JoinPlanHead));
  if (PlanHeadOf(query) == 0 || head == nullptr) return nullptr;
  const uint8_t* step = evaluator.At(LoadRecord<JoinPlanHead>(head).first_step, sizeof(PlanTableRecord));
  if (step == nullptr) return nullptr;
  const auto plan = LoadRecord<PlanTableRecord>(step);
  if (plan.form != kPlanStepTable) return nullptr;
  const ObjectInfo* object = parts_.dictionary->FindObjectByID(plan.object_id);
  const bool view = object != nullptr && object->m_nObjectType == static_cast<uint8_t>(ObjectKind::SystemView);
  return view ? object : nullptr;
}

int32_t HostQuery::RunView(const QueryBlock& query, const ObjectInfo& view, CQueryDataID& rows,
                           ConditionChecker& checker) {
  // A where of 0 tells the iterator that the block has no condition.
  uint32_t where = 0;
  if (query.clauses != 0) {
    const uint8_t* clauses = rows.Evaluator().At(query.clauses, sizeof(BlockClauses));
    if (clauses == nullptr) return kInvalidExpression;
    where = LoadRecord<BlockClauses>(clauses).where;
  }
  // The view is the block's only table: whatever number it has reads slot 1.
  uint8_t table_map[256];
  std::memset(table_map, 1, sizeof table_map);
  InitChecker(checker, table_map);
  RowSlot slots[1];
  uint64_t data_ids[1] = {};
  SystemViewIterator iterator(checker, where, rows, slots, data_ids, 0);
  SystemViewContext view_context;
  view_context.session = parts_.session;
  view_context.pool = &view_pool_;
  view_context.system_file = parts_.system_file;
  view_context.view = &view;
  view_context.dictionary = parts_.dictionary;
  view_context.accounts = parts_.accounts;
  view_context.sessions = parts_.sessions;
  view_context.manage = parts_.manage;
  view_context.message_text = context_->message_text;
  view_context.message_size = context_->message_size;
  // The argument has to be in view_context before the iterator runs, since the view is given
  // nothing else of what the SHOW or DESCRIBE named.
  if (int32_t code = ReadShowArgumentOf(*context_, view_context); code != kOk) return code;
  // The iterator is not handed the LIMIT, so the whole of it is left to whoever reads the rows.
  pending_limit_ = WrittenLimitOf(query);
  return iterator.Run(view.m_nObjectID, view_context, view.m_nFieldNum);
}

// Walks the plan's steps and, for those that read a derived table or a WITH entry, produces the
// rows and registers them in storage under the step's table number. Steps on stored tables are
// passed over. Derived tables inside a body are reached by recursion, through RunPlain and
// RunDriver back to here.
int32_t HostQuery::MaterialiseDerived(ExprEvaluator& evaluator, const QueryBlock& query, uint32_t depth,
                                      DerivedStepStorage& storage, ConditionChecker& checker) {
  constexpr uint32_t kMostNested = 16;
  const uint8_t* head = evaluator.At(PlanHeadOf(query), sizeof(JoinPlanHead));
  if (PlanHeadOf(query) == 0 || head == nullptr) return kOk;  // ReadPlannedBlock tells
  for (uint32_t handle = LoadRecord<JoinPlanHead>(head).first_step; handle != 0;) {
    const uint8_t* place = evaluator.At(handle, sizeof(PlanTableRecord));
    if (place == nullptr) return kInvalidExpression;
    const auto plan = LoadRecord<PlanTableRecord>(place);
    if (plan.form != kPlanStepTable) return kOk;  // ReadPlannedBlock tells
    // Advanced before the branches, as several of them continue with the next step.
    handle = plan.next;
    if (plan.access_kind == kAccessCommonTable) {
      if (int32_t code = ReadCommonTable(evaluator, query, plan.table_number, storage); code != kOk) return code;
      continue;
    }
    if (plan.access_kind != kAccessView) continue;
    // The statement's own block has depth 0, so sixteen levels of derived tables run and a
    // seventeenth fails. The bound also keeps the recursion from using up the stack.
    if (depth >= kMostNested) return kBadArgument;
    const uint8_t* inner_place = evaluator.At(plan.access, sizeof(QueryBlock));
    if (plan.access == 0 || inner_place == nullptr) return kInvalidExpression;
    const auto inner = LoadRecord<QueryBlock>(inner_place);
    // A derived table's rows go to the block around it, so a body that writes a file is refused.
    if (inner.outfile_name != 0) return kUnderDevelopment;
    if (inner.set_link != 0) {
      if (int32_t code = MaterialiseChain(evaluator, plan, depth + 1, storage, checker); code != kOk) return code;
      continue;
    }
    // The run below adds the rows of the derived tables inside this one to
    // the same lists, which may move their elements: only the owned
    // objects themselves are held across it.
    CQueryDataID* rows = derived_rows_.emplace_back(std::make_unique<CQueryDataID>()).get();
    if (int32_t code = RunPlain(inner, *rows, depth + 1, checker); code != kOk) return code;
    // pending_limit_ is still the one the body just left, and the reader takes it over. Another
    // block run between these two statements would replace it.
    DerivedTableRows* source =
        derived_sources_.emplace_back(std::make_unique<DerivedTableRows>(*rows, pending_limit_)).get();
    storage.Add(plan.table_number, *source);
  }
  return kOk;
}

int32_t HostQuery::MaterialiseChain(ExprEvaluator& evaluator, const PlanTableRecord& plan, uint32_t depth,
                                    DerivedStepStorage& storage, ConditionChecker& checker) {
  // The result is owned by derived_chains_, not by this call: the source made below reads its rows
  // while the outer driver runs. The depth passed in is already that of the chain's blocks.
  OwnedChainResult* result = derived_chains_.emplace_back(std::make_unique<OwnedChainResult>()).get();
  DerivedChainRun run(*this, depth, checker);
  if (int32_t code = trelun::ExecuteQueryChain(evaluator, plan.access, run, nullptr, result->chain); code != kOk) {
    return code;
  }
  DerivedTableRows* source =
      derived_sources_.emplace_back(std::make_unique<DerivedTableRows>(result->rows, result->chain.CellCount())).get();
  storage.Add(plan.table_number, *source);
  return kOk;
}

int32_t HostQuery::ReadCommonTable(ExprEvaluator& evaluator, const QueryBlock& query, uint8_t table_number,
                                   DerivedStepStorage& storage) {
  // The reference's name finds its entry.
  char name[kObjectNameSize + 1] = {};
  // The plan step carries only a table number, so the block's FROM list is searched for the
  // reference with that number, and the name is read from there.
  uint32_t item = query.first_table_ref;
  for (uint32_t n = 0; item != 0 && name[0] == '\0' && n < 4096; ++n) {
    const uint8_t* place = evaluator.At(item, sizeof(TableRef));
    if (place == nullptr) return kInvalidExpression;
    const auto ref = LoadRecord<TableRef>(place);
    // The test of the table number is part of the loop's condition, so other references copy no
    // letter and leave name empty. The buffer is zeroed and one byte longer than the longest name,
    // so a name of kObjectNameSize letters still ends in a zero.
    for (uint32_t i = 0; ref.table_number == table_number && i < kObjectNameSize; ++i) {
      const uint8_t* letter = evaluator.At(ref.name + i, 1);
      if (letter == nullptr || *letter == 0) break;
      name[i] = static_cast<char>(*letter);
    }
    item = ref.next;
  }
  if (name[0] == '\0') return kCteFieldNull;
  SubqueryRows* rows = nullptr;
  // This may run the entry's blocks, and with them other WITH entries, before it returns. The rows
  // stay owned by common_tables_.
  if (int32_t code = common_tables_.Rows(evaluator, *context_, name, rows); code != kOk) return code;
  // Two references to one entry share its rows but get a source and an iterator each. Both are
  // owned through pointers, so growth of the lists does not move them.
  SubqueryRowsSource* source = common_table_sources_.emplace_back(std::make_unique<SubqueryRowsSource>(*rows)).get();
  DerivedTableRows* iterator =
      derived_sources_.emplace_back(std::make_unique<DerivedTableRows>(*source, rows->Width())).get();
  storage.Add(table_number, *iterator);
  return kOk;
}

// Plans the block's steps and runs the join driver over them. It also settles who applies the
// LIMIT: the driver, or later the reader of the container through pending_limit_.
int32_t HostQuery::RunDriver(const QueryBlock& query, CDataIDContainer& rows, uint32_t depth,
                             ConditionChecker& checker, bool lock) {
  // Wraps the stored tables' access and adds the derived rows to it. The planned steps may refer
  // to it, so it has to live until the driver is done.
  DerivedStepStorage storage(parts_.storage);
  if (int32_t code = MaterialiseDerived(rows.Evaluator(), query, depth, storage, checker); code != kOk) return code;
  // Comes after the derived tables, because their bodies ran with this same checker and left it
  // set up for themselves.
  InitChecker(checker, nullptr);
  PlannedBlock planned;
  if (int32_t code = ReadPlannedBlock(checker.evaluator, query, storage, planned); code != kOk) return code;
  // The lockers are set on the planned steps, so this has to stand between the planning and the
  // run.
  if (lock) {
    if (int32_t code = LockSteps(storage, planned); code != kOk) return code;
  }
  // The driver applies the LIMIT of plain rows itself, unless HAVING may
  // still drop rows it passes.
  if (rows.HasHaving()) planned.block.limit = DriverLimit{};
  // Exactly one side gets the LIMIT. For LIMIT 5 OFFSET 2 a driver that takes it leaves nothing
  // pending; if it has none, because of a sort or a HAVING, an offset of 2 and a count of 5 are
  // left for the reader.
  pending_limit_ = planned.block.limit.count == DriverLimit::kNone && planned.block.limit.offset == 0
                       ? WrittenLimitOf(query)
                       : DriverLimit{};
  // Reads pending_limit_, so it must follow the assignment above and precede the driver's first
  // row.
  KeepFirstSortedRows(query, rows);
  // Only the statement's own block asks for its rows to be counted (a
  // sub-query run later never does).
  const bool counts = query.calc_found_rows != 0 &&
                      (planned.block.limit.count != DriverLimit::kNone || planned.block.limit.offset != 0);
  // A driver that applies the LIMIT would otherwise stop at it, and the number SQL_CALC_FOUND_ROWS
  // asks for would be lost. Without a LIMIT in the driver the container's reader does the counting
  // in Write.
  planned.block.count_past_limit = counts;
  QueryDriver driver(checker, rows, nullptr);
  const int32_t code = driver.Run(planned.block);
  if (counts) {
    driver_counted_ = true;
    driver_rows_ = driver.Combinations();
  }
  return code;
}

// ORDER BY with a LIMIT the driver cannot apply: the container keeps only
// the rows the LIMIT may send. Grouping, DISTINCT and HAVING decide rows
// after the sort sees them, and SQL_CALC_FOUND_ROWS counts every row, so
// they keep the whole sort.
void HostQuery::KeepFirstSortedRows(const QueryBlock& query, CDataIDContainer& rows) const {
  constexpr uint64_t kMostHeldRows = 1u << 16;  // past this a full sort is as good
  if (query.order_by == 0 || query.group_by != 0 || query.distinct != 0 || query.aggregate != 0) return;
  if (rows.HasHaving() || query.calc_found_rows != 0) return;
  // Both parts are tested before they are added, so the sum cannot overflow.
  if (pending_limit_.count > kMostHeldRows || pending_limit_.offset > kMostHeldRows) return;  // kNone among them
  const uint64_t held = pending_limit_.offset + pending_limit_.count;
  // LIMIT 10 OFFSET 20 keeps 30 rows, as the skipped ones must be sorted too. An offset and a
  // count of 40000 each pass the test above, but their sum of 80000 is more than 65536 and leaves
  // the full sort.
  if (held == 0 || held > kMostHeldRows) return;
  rows.KeepFirstSorted(static_cast<uint32_t>(held));
}

// A step without a reader of its own (a derived table, a WITH entry)
// reads rows already copied out: nothing of them is locked. A stored
// table's step that cannot be locked fails the statement.
int32_t HostQuery::LockSteps(IStepStorage& storage, PlannedBlock& planned) {
  RowLockMode mode = RowLockMode::kWait;
  // Modes without a case here stay at kWait, a wait of given seconds among them; the seconds go to
  // the locker instead.
  switch (lock_mode_ & kRowLockWaitMask) {
    case kRowLockNoWait: mode = RowLockMode::kNoWait; break;
    case kRowLockSkipLocked: mode = RowLockMode::kSkipLocked; break;
    default: break;
  }
  for (uint8_t s = 0; s < planned.block.step_count; ++s) {
    DriverStep& step = planned.steps[s];
    if (step.records == nullptr) continue;
    step.locker = storage.RowLocker(step.records, lock_wait_seconds_);
    if (step.locker == nullptr) return kOutOfMemory;
    step.lock = mode;
  }
  return kOk;
}

// Works out the result's columns from the statement document and the dictionary, without running
// the query. Write needs them to start a result.
int32_t HostQuery::DescribeColumns(CExecuteContext& context) {
  QueryBlock query{};
  if (!LoadBlock(context, FirstRecordOffset(context), query)) return kInvalidExpression;
  SelectListColumns described;
  if (int32_t code = ReadSelectListColumns(rows_.Evaluator(), FirstRecordOffset(context), parts_.dictionary, &described);
      code != kOk) {
    return code;
  }
  names_ = std::move(described.names);
  SystemViewContext shown;
  // A failure to read the SHOW argument is not passed on here; the heading then stays as the
  // select list gave it. The heading must be in names_ before the loop below, which takes both
  // names of the column from there.
  if (ReadShowArgumentOf(context, shown) == kOk && shown.show_heading != nullptr && !names_.empty()) {
    names_[0] = shown.show_heading;
  }
  // Starts from fresh definitions, so nothing stays from a statement described before.
  columns_.assign(names_.size(), mysql::ResultColumn{});
  for (size_t i = 0; i < names_.size(); ++i) {
    columns_[i].definition.name = names_[i];
    columns_[i].definition.org_name = names_[i];
    columns_[i].static_type = described.types[i];
    const auto& [field, table] = described.stored[i];
    // Comes last, so whatever it sets for a stored column wins over the values given above. A
    // computed item has no field and keeps those.
    if (field != nullptr) DescribeStoredColumn(*field, *table, &columns_[i]);
  }
  return kOk;
}

void HostQuery::DescribeStoredColumn(const FieldInfo& field, const ObjectInfo& table, mysql::ResultColumn* column) const {
  // Without a session the column is described with a default view of one.
  const mysql::ResultSessionView session =
      parts_.session != nullptr ? mysql::ResultSessionOf(parts_.session->login) : mysql::ResultSessionView{};
  DescribeStoredResultColumn(session, field, table, column);
}

int32_t HostQuery::Prepare(CExecuteContext& context) {
  // Tested here so that a missing arena gives kNullArgument; LoadBlock would turn it into
  // kInvalidExpression.
  if (context.arena == nullptr) return kNullArgument;
  return DescribeColumns(context);
}

int32_t HostQuery::Write(CExecuteContext&, uint8_t) {
  // The first call starts the result from columns_, so Prepare has to come before it. A later call
  // goes on with the same writer.
  if (writer_ == nullptr) writer_ = parts_.results->StartResult(columns_);
  if (writer_ == nullptr) return kOutOfMemory;
  if (chain_.has_value()) {
    ChainResultRows rows(*chain_);
    const int32_t code = writer_->Write(rows, true);
    // The chain keeps every row it merged, whatever its LIMIT.
    found_rows_ = calc_found_rows_ ? chain_->Count() : writer_->rows_written();
    return code;
  }
  // The third argument tells the reader that the rows are to be counted, which the use of Passed
  // below depends on.
  LimitedResultRows rows(rows_, pending_limit_, calc_found_rows_);
  const int32_t code = writer_->Write(rows, true);
  if (!calc_found_rows_) {
    found_rows_ = writer_->rows_written();
  } else {
    // With SQL_CALC_FOUND_ROWS and LIMIT 10 over 250 matching rows this gives 250 while ten rows
    // are sent. The number is the driver's if it applied the LIMIT itself, since the container
    // then holds no more than those ten; otherwise it is what the reader passed.
    found_rows_ = static_cast<int64_t>(driver_counted_ ? driver_rows_ : rows.Passed());
  }
  return code;
}

}  // namespace trelun
