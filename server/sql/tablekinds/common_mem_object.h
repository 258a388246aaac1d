#pragma once
// The handlers of the table kinds. CCommonMemObject, the ordinary tables'
// handler, implements every operation of the interface and adds the step
// and driver operations the kinds share; the system, B-tree and graph
// handlers derive from it and replace what their kind does otherwise.
// Handlers hold no data: everything a statement needs is in its context.
//
// Operations whose work is done by other parts of the server not yet
// present answer kUnderDevelopment (99) until they are filled in.
#include <cstdint>

#include "core/messages/log_entries.h"
#include "server/sql/statement_rows/step_record.h"
#include "server/storage/records/record_head.h"
#include "server/system/registry/virtual_mem_object.h"

namespace trelun {

struct ObjectInfo;
struct TableKindServices;

class CBaseMemObject {};

class CCommonMemObject : public CBaseMemObject, public IVirtualMemObject {
 public:
  // ---- The interface ----
  // The handlers live for the whole process (registered once, shared by
  // every session): releasing one leaves it in place.
  int32_t Release() override { return 0; }
  int32_t CountRows(CExecuteContext& context, int64_t from, int64_t to) override;
  int32_t ExecuteDML(CExecuteContext& context, int64_t ignored, int64_t pass) override;
  int32_t PrepareStatement(CExecuteContext& context) override;
  int32_t ExecuteRowTriggers(CExecuteContext& context, uint8_t timing) override;
  int32_t ExecuteTable(CExecuteContext& context, int64_t first, int64_t second) override;
  int32_t SelectTable(CExecuteContext& context, int64_t pass) override;
  int32_t UpdateTableRecordset(CExecuteContext& context, int64_t first, int64_t second) override;
  int32_t GetObjectInfo(CExecuteContext& context, const char* name, void* output, void* schema) override;
  int32_t ImportObject(CExecuteContext& context, const char* name, const uint8_t* record) override;
  int32_t RebuildIndexes(CExecuteContext& context, ObjectInfo* table) override;
  // Ends a statement on its tables. After a failure (`code` not kOk) the
  // applied steps of every user table's node are reverted, last first, and
  // the outcome logged by table name (never the statement's text, which
  // may carry a password). Every node's table locks are released, and the
  // session's changed files when no transaction is open. kOk, or
  // kStatementRevertIncomplete when a revert failed (the transaction can
  // then only roll back), or the failure of the walk itself.
  int32_t RollbackStep(CExecuteContext& context, int32_t code) override;
  static constexpr int32_t kRollbackDone = kLogRollbackSuccessfulUpdateTable.code;
  static constexpr int32_t kRollbackFailed = kLogRollbackFailedErrorCode.code;
  // The second half of applying a logged plan: every table node's steps
  // in order (the first failure is answered), then the tables' data and
  // index files marked changed. Sets the replay flag of `context`.
  int32_t ExecuteRecover(CExecuteContext& context, int32_t flags) override;
  // The first half: per table node the auto-increment counter raised past
  // the node's last value, the recorded blocks taken, inserted rows'
  // DataIDs reserved, and the rows about to change backed up; a row found
  // missing whose head carries its old image is restored (logged) first,
  // one found deleted after that has its steps disabled. Skipped heads are
  // passed over. Sets the replay flag of `context`.
  int32_t PreRecover(CExecuteContext& context, int32_t flags) override;
  // Both halves in one call without backups: counters, blocks and
  // DataIDs, then every node's steps in order (with rows_only, row steps
  // only), each counted applied before it runs; the first failure is
  // answered and what was applied stays for the statement's revert.
  int32_t ReplaySteps(CExecuteContext& context, uint8_t rows_only) override;
  // A replayed plan taken back, every table node newest step first: its
  // row steps, then (without rows_only) its index steps. Every step is
  // taken back even when one fails; then kStatementRevertIncomplete.
  int32_t RevertSteps(CExecuteContext& context, uint8_t rows_only) override;
  // The index steps alone taken back, newest first, as RevertSteps.
  int32_t RevertIndexSteps(CExecuteContext& context) override;
  // The index steps alone applied in order; the first failure is answered.
  int32_t ReplayIndexSteps(CExecuteContext& context) override;
  // Undoes the session's recorded changes of statements numbered
  // `position` or later, newest first: rows, then their keys in every
  // index (an index gone since is logged and skipped), and leaves the chain
  // at the newest group kept (empty when every group was undone). A row or
  // key that could not be undone is logged and the walk goes on; the
  // answer is then kStatementRevertIncomplete. A group whose table is gone
  // or a failed read stops the walk at that group.
  int32_t ExecuteUndoByUndoManager(CExecuteContext& context, uint16_t position) override;

  // ---- Row and index steps ----
  virtual int32_t ExecuteInsertRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node);
  virtual int32_t ExecuteDeleteRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node);
  virtual int32_t ExecuteUpdateRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node);
  virtual int32_t ExecuteInsertIndex(CExecuteContext& context, uint8_t* table_node, StepRecord& step);
  virtual int32_t ExecuteDeleteIndex(CExecuteContext& context, uint8_t* table_node, StepRecord& step);
  virtual int32_t ExecuteUpdateInsertIndex(CExecuteContext& context, uint8_t* table_node, StepRecord& step);
  virtual int32_t ExecuteUpdateDeleteIndex(CExecuteContext& context, uint8_t* table_node, StepRecord& step);
  virtual int32_t RevertInsertRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node);
  virtual int32_t RevertDeleteRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node);
  virtual int32_t RevertUpdateRow(CExecuteContext& context, StepRecord& step, uint8_t* table_node);
  // Reverts one index step (the index code's rollback of its kind).
  virtual int32_t RevertIndexStep(CExecuteContext& context, uint8_t* table_node, StepRecord& step);
  // Applies one step by its kind: kind 0 does nothing; an unknown kind is
  // kInvalidStepType; every other failure is the step's.
  virtual int32_t ExecuteStep(CExecuteContext& context, StepRecord& step, uint8_t* table_node);
  // Reverts one step by its kind (an unknown kind does nothing). A step
  // that could not be reverted is logged (kRevertStepFailed) with its row,
  // index and code, and its code answered.
  virtual int32_t RevertStep(CExecuteContext& context, StepRecord& step, uint8_t* table_node);
  static constexpr int32_t kRevertStepFailed = kLogRevertingStepFailed.code;
  // Log line of an index step whose index is gone: the step answers
  // kNullArgument, its revert kOk (no key of it is left to take back).
  static constexpr int32_t kIndexStepIndexGone = 105000001;
  static constexpr int32_t kIndexStepFailed = kLogIndexStepFailed.code;
  // Log line of a row or key change the undo could not take back.
  static constexpr int32_t kUndoItemFailed = kLogUndoFailedRecordDataID.code;

  // ---- Replay of logged plans ----
  // Puts a missing row back from the head's old image under its DataID,
  // then its key in every index of the table (a stale key of the row is
  // removed first): kOk, kNullArgument without a data file or image,
  // kNullPrimaryKey for an all-NULL primary key, or the insert's failure.
  virtual int32_t RestoreMissingRow(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head);
  // Empties every step of the node that names the record head `handle`,
  // so that the replay passes over the row.
  static int32_t DisableRowSteps(CExecuteContext& context, uint8_t* table_node, uint32_t handle);
  // Log line of a missing row restored during a replay.
  static constexpr int32_t kMissingRowRestored = kLogApplyingDataTable.code;

  // ---- Drivers ----
  virtual int32_t ExecuteInsert(CExecuteContext& context, int64_t ignored, int64_t pass);
  virtual int32_t ExecuteDelete(CExecuteContext& context, int64_t ignored, int64_t pass);
  virtual int32_t ExecuteUpdate(CExecuteContext& context, int64_t ignored, int64_t pass);
  virtual int32_t ExecuteReplace(CExecuteContext& context, int64_t ignored, int64_t pass);
  virtual int32_t ExecuteLoadBatch(CExecuteContext& context, int64_t ignored, int64_t pass);
  // A changing statement, failing in strict mode on a text it read as a number.
  int32_t ExecuteStrictlyRead(CExecuteContext& context, int64_t pass);

  // ---- Step lists of table nodes ----
  // Applies the node's steps in order, counting each as applied before it
  // runs (the node's steps_applied); the first failure ends the walk.
  virtual int32_t ExecuteTableSteps(CExecuteContext& context, uint8_t* table_node);
  // Reverts the node's applied steps, last first, and clears the count.
  // Every applied step is reverted even when one fails; then the answer
  // is kStatementRevertIncomplete (each failure is logged), else kOk.
  virtual int32_t RevertTableSteps(CExecuteContext& context, uint8_t* table_node);
  // ExecuteTableSteps for every node of a chain, each bound first.
  virtual int32_t ExecuteChainSteps(CExecuteContext& context, uint8_t* first_node);
  virtual int32_t ExecuteInsertSteps(CExecuteContext& context);
  virtual int32_t ExecuteUpdateSteps(CExecuteContext& context, int64_t first, int64_t second);
  virtual int32_t ExecuteDeleteSteps(CExecuteContext& context, int64_t pass);
  virtual int32_t ExecuteReplaceSteps(CExecuteContext& context, int64_t first, int64_t second);

 protected:
  // The step runners' common path: `expected` is the class they serve.
  int32_t RunClassSteps(CExecuteContext& context, uint8_t expected);
  // The record head a step names, or null.
  static RecordHeadRecord* StepHead(CExecuteContext& context, const StepRecord& step);
  // Binds each table node of the statement's chain and visits it; the
  // first failure (of a bind or a visit) ends the walk and is answered.
  template <typename Visit>
  int32_t ForEachBoundNode(CExecuteContext& context, Visit visit);
  // Takes back the row steps, then the index steps, of every node, newest
  // first: kOk, kStatementRevertIncomplete after a step that could not be
  // taken back, or the walk's failure.
  // The context says so while it runs (kContextTakingBack).
  int32_t TakeStepsBack(CExecuteContext& context, bool rows, bool indexes);
  int32_t TakeNodeStepsBack(CExecuteContext& context, bool rows, bool indexes);
  // Per bound node of the chain: the auto-increment counter and the
  // recorded blocks taken again, then the node's record heads prepared
  // (DataIDs of inserted rows reserved; with `backups`, changed rows
  // backed up and missing ones restored).
  int32_t TakeRecordedPlaces(CExecuteContext& context, bool backups);
  int32_t PrepareRecordedRows(CExecuteContext& context, uint8_t* table_node, bool backups);
  int32_t BackUpRecordedRow(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head, uint32_t handle);
};

}  // namespace trelun
