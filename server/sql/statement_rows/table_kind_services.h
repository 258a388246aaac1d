#pragma once
// What the table-kind handlers reach through interfaces, because other
// parts of the server own it: the record heads a statement collected, the
// table a table node names and its data file, how a changed row's record
// is rebuilt, and the query driver and result writer of SELECT. The server
// wires the real ones at start-up; tests wire stand-ins.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/storage/records/record_head.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

struct CExecuteContext;
struct IndexInfo;
class IUndoRows;
class IReplayDataFile;

// The record heads of a table node's row list, in collection order.
class IRecordHeadList {
 public:
  virtual ~IRecordHeadList() = default;
  // Starts the walk over the node's heads; *count heads follow.
  [[nodiscard]] virtual int32_t MoveFirst(CExecuteContext& context, uint8_t* table_node, uint32_t* count) = 0;
  // The next head and its handle; kRecordHeaderInvalid when there is none.
  [[nodiscard]] virtual int32_t NextRecordHead(RecordHeadRecord** head, uint32_t* handle) = 0;
};

// The data-file operations the steps use, on the current table's file.
class ITableDataFile {
 public:
  virtual ~ITableDataFile() = default;
  // Places the statement's `rows` new records (their record heads get
  // their rows).
  [[nodiscard]] virtual int32_t PlaceNewRows(CExecuteContext& context, uint8_t* table_node, uint32_t rows) = 0;
  // Makes room for a row's new record (it may move: the head's moved_to).
  [[nodiscard]] virtual int32_t RewriteRow(CExecuteContext& context, RecordHeadRecord& head) = 0;
  [[nodiscard]] virtual int32_t InsertData(CExecuteContext& context, RecordHeadRecord& head, RecordView record) = 0;
  [[nodiscard]] virtual int32_t DeleteRow(CExecuteContext& context, RecordHeadRecord& head) = 0;
  [[nodiscard]] virtual int32_t UpdateData(CExecuteContext& context, RecordHeadRecord& head, RecordView record) = 0;
  [[nodiscard]] virtual int32_t MoveRow(CExecuteContext& context, RecordHeadRecord& head, uint64_t to,
                                        RecordView record) = 0;
  // Takes back MoveRow: the row lies at head.data_id again with the old
  // image `record`, and `from` is free.
  [[nodiscard]] virtual int32_t MoveRowBack(CExecuteContext& context, RecordHeadRecord& head, uint64_t from,
                                            RecordView record) = 0;
  [[nodiscard]] virtual int32_t RemoveInsertedRow(CExecuteContext& context, RecordHeadRecord& head) = 0;
  [[nodiscard]] virtual int32_t RestoreDeletedRow(CExecuteContext& context, RecordHeadRecord& head) = 0;
  // Raises the file's last-change stamp to the statement's.
  virtual void SetFileModified(CExecuteContext& context) = 0;
  // Adds the visible rows of the blocks in [from, to) to *rows.
  [[nodiscard]] virtual int32_t CountVisibleRows(CExecuteContext& context, int64_t from, int64_t to,
                                                 uint64_t* rows) = 0;
  // The newest bytes the file holds for the row, whoever wrote them: an
  // empty view when the slot holds no live row. The view lasts until the
  // next call. kUnderDevelopment where the file cannot tell.
  [[nodiscard]] virtual int32_t ReadStoredRow(CExecuteContext& /*context*/, uint64_t /*data_id*/, RecordView* row) {
    *row = RecordView{};
    return kUnderDevelopment;
  }
};

// Tables of table nodes and their files.
class ITableBinder {
 public:
  virtual ~ITableBinder() = default;
  // Makes the node's table current (the context's object and table node).
  [[nodiscard]] virtual int32_t BindTableRef(CExecuteContext& context, uint8_t* table_node) = 0;
  // The current table's data file, or null.
  virtual ITableDataFile* DataFile(CExecuteContext& context) = 0;
  // Tells an index's file that it changed.
  virtual void SetIndexModified(CExecuteContext& context, const IndexInfo& index) = 0;
  // Empties an index held in a cached index file, and builds it again from
  // the table's rows (`unique`: duplicates are refused).
  [[nodiscard]] virtual int32_t ClearIndex(CExecuteContext& context, const IndexInfo& index) = 0;
  [[nodiscard]] virtual int32_t BuildIndex(CExecuteContext& context, const IndexInfo& index, bool unique) = 0;
  // The columns an UPDATE of this node changes, by column number (254 the
  // JSON column): true when changed.
  [[nodiscard]] virtual int32_t ChangedColumns(CExecuteContext& context, uint8_t* table_node,
                                               bool (&changed)[256]) = 0;
};

// The new record of a changed row, as the row steps write it.
class IStepRecordSource {
 public:
  virtual ~IStepRecordSource() = default;
  [[nodiscard]] virtual int32_t BuildInsertedRecord(CExecuteContext& context, uint8_t* table_node,
                                                    RecordHeadRecord& head, RecordView* record) = 0;
  [[nodiscard]] virtual int32_t BuildUpdatedRecord(CExecuteContext& context, uint8_t* table_node,
                                                   RecordHeadRecord& head, RecordView* record) = 0;
};

// The write side of a query's result set.
class IResultWriter {
 public:
  virtual ~IResultWriter() = default;
  [[nodiscard]] virtual int32_t Prepare(CExecuteContext& context) = 0;
  // True once a result has begun to go out.
  virtual bool Started() const = 0;
  // Writes the rows in the form the head's result-form byte selects.
  [[nodiscard]] virtual int32_t Write(CExecuteContext& context, uint8_t result_form) = 0;
};

// What SELECT runs: the query driver over the statement's query block,
// into a row container that it owns for the call.
class IQueryRunner {
 public:
  virtual ~IQueryRunner() = default;
  // Whether the block's rows can go out as they are produced (no INTO, no
  // ORDER BY, GROUP BY, DISTINCT or set operation over the block).
  virtual bool CanStream(CExecuteContext& context, uint32_t query_block) = 0;
  virtual bool HasInto(CExecuteContext& context, uint32_t query_block) = 0;
  // Runs the block and every block chained to it; `writer` is given when
  // rows are streamed. -6 when the writer ended the query after its rows.
  [[nodiscard]] virtual int32_t ExecuteQueryChain(CExecuteContext& context, uint32_t query_block,
                                                  IResultWriter* streaming) = 0;
  // SELECT ... INTO: assigns the single row to the block's variables.
  [[nodiscard]] virtual int32_t AssignSelectInto(CExecuteContext& context, uint32_t query_block) = 0;
  // Releases what the query registered in the statement arena.
  virtual void ReleaseQueryObjects(CExecuteContext& context) = 0;
};

// Which image of a changed row a key is built from.
enum class KeyImage : uint8_t {
  kNone = 0,
  kNew = 1,  // the record the row's step builds
  kOld = 2,  // the old image the statement read
};

enum class KeyOperation : uint8_t {
  kInsert = 1,
  kDelete = 2,
  kUndoInsert = 3,  // takes back a key the statement inserted
};

// One index step's key work, as the step decided it.
struct IndexKeyRequest {
  const IndexInfo* index = nullptr;
  RecordHeadRecord* head = nullptr;
  KeyImage image = KeyImage::kNone;
  // The row's other image: when its key is equal, the key is left alone.
  KeyImage unchanged_against = KeyImage::kNone;
  uint64_t data_id = 0;  // the row the key names
  KeyOperation operation = KeyOperation::kInsert;
  bool check_unique = false;        // refuse a duplicate (kDuplicateEntry)
  bool refuse_null_primary = false; // an all-NULL primary key: kNullPrimaryKey
  bool own_version = false;         // the key of the statement's own row version
  // A replay's take-back puts a key back only where the file holds its row:
  // a row the log does not fully explain (a change older than the log) keeps
  // the keys of what it holds.
  bool only_with_stored_row = false;
};

// Builds an index's key from a row image and hands it to the index file.
// A removal of a key the index does not hold answers kKeyNotFound; an
// insert of a key the index already holds for the same row answers kOk (a
// revert puts back a key whose removal failed).
class IIndexKeyWriter {
 public:
  virtual ~IIndexKeyWriter() = default;
  [[nodiscard]] virtual int32_t ApplyKey(CExecuteContext& context, uint8_t* table_node,
                                         const IndexKeyRequest& request) = 0;
};

// What ends a statement's hold on its tables: its table locks, and outside
// a transaction the files it changed.
class IStatementRelease {
 public:
  virtual ~IStatementRelease() = default;
  // Releases the statement's locks on the bound table of the node.
  [[nodiscard]] virtual int32_t UnlockTable(CExecuteContext& context, uint8_t* table_node) = 0;
  // True while the session has a transaction open.
  virtual bool InTransaction(CExecuteContext& context) = 0;
  // Hands the session's changed files their change and empties its list.
  virtual void ReleaseModifiedFiles(CExecuteContext& context) = 0;
};

class ICheckEvaluator;
struct InsertCollection;
struct TargetCollection;
struct UpdateAssignments;
struct UpdateCounts;

// What the write drivers take from the statement's front end: its table
// locks, and per table node the rows an INSERT names or the rows an UPDATE
// or DELETE's query found.
class IWriteStatementInputs {
 public:
  virtual ~IWriteStatementInputs() = default;
  // Locks the table of every node of the chain from `first_node` (each
  // bound first) as the session's isolation wants.
  [[nodiscard]] virtual int32_t LockTables(CExecuteContext& context, uint8_t* first_node) = 0;
  [[nodiscard]] virtual int32_t InsertInputs(CExecuteContext& context, uint8_t* table_node,
                                             InsertCollection* inputs) = 0;
  [[nodiscard]] virtual int32_t TargetInputs(CExecuteContext& context, uint8_t* table_node,
                                             TargetCollection* inputs) = 0;
  // UPDATE: the SET list mapped onto the node's table.
  [[nodiscard]] virtual int32_t UpdateInputs(CExecuteContext& context, uint8_t* table_node,
                                             UpdateAssignments* inputs) = 0;
  // The session's LAST_INSERT_ID after a statement that generated values.
  virtual void SetLastInsertId(CExecuteContext& context, uint64_t value) = 0;
  // The last row's auto-increment value of an INSERT or REPLACE, generated
  // or not: what the OK packet reports when nothing was generated.
  virtual void SetLastAssigned(CExecuteContext& /*context*/, uint64_t /*value*/) {}
  // UPDATE's "Rows matched: n Changed: m".
  virtual void SetUpdateCounts(CExecuteContext& context, const UpdateCounts& counts) = 0;
  // The duplicates of an INSERT IGNORE (rows left out) or a REPLACE (rows
  // deleted), for "Records: n  Duplicates: d".
  virtual void SetDuplicates(CExecuteContext& /*context*/, uint32_t /*duplicates*/, bool /*ignored*/) {}
  // INSERT ... ON DUPLICATE KEY UPDATE: the updates that changed their
  // row and those that left it as it was.
  virtual void SetDuplicateUpdates(CExecuteContext& /*context*/, uint32_t /*changed*/, uint32_t /*unchanged*/) {}
  // The evaluator of the CHECK constraints over rows a BEFORE trigger
  // changed (null: none; such a row of a table with checks is refused).
  virtual ICheckEvaluator* RowChecks(CExecuteContext& /*context*/) { return nullptr; }
};

struct TriggerRecord;
struct ValueCell;

// Runs a row trigger's program for one row. NEW and OLD hold one cell per
// column slot (`slot_count`); a row without one (OLD of an insert, NEW of a
// delete) gets cells that are all NULL. *changed says the program assigned
// to NEW. The first failure of the program is answered.
class IRowTriggerRunner {
 public:
  virtual ~IRowTriggerRunner() = default;
  [[nodiscard]] virtual int32_t RunTrigger(CExecuteContext& context, const TriggerRecord& trigger,
                                           uint32_t slot_count, ValueCell* new_row, const ValueCell* old_row,
                                           bool* changed) = 0;
};

struct TableKindServices {
  IRecordHeadList* record_heads = nullptr;
  ITableBinder* tables = nullptr;
  IStepRecordSource* step_records = nullptr;
  IQueryRunner* queries = nullptr;
  IResultWriter* result_writer = nullptr;
  IIndexKeyWriter* index_keys = nullptr;
  IUndoRows* undo_rows = nullptr;
  IStatementRelease* release = nullptr;
  IWriteStatementInputs* write_inputs = nullptr;
  IReplayDataFile* replay = nullptr;  // what a replay of a logged statement takes again
  // Without a runner, a change of a table that has row triggers is refused
  // (kUnderDevelopment): a trigger is never passed over.
  IRowTriggerRunner* triggers = nullptr;
};

}  // namespace trelun
