/*
 * Declares three handlers that differ from CCommonMemObject by which virtual methods they replace.
 * An override with a body here answers a constant and leaves the context alone. A method a class
 * does not name keeps the common behaviour, so removing an override brings the ordinary tables'
 * work back rather than disabling the call.
 */
#pragma once
// The handlers of the system, B-tree and graph kinds: what each replaces of
// the ordinary tables' handler. "Does nothing" answers are built here; the
// kinds' own work answers kUnderDevelopment (99) until it is filled in.
#include "server/sql/tablekinds/common_mem_object.h"

namespace trelun {

// Both directions of the step work are replaced: the reverts answer 0, and ReplaySteps has a
// version of its own in place of the common loop over bound nodes.
class CSysMemObject : public CCommonMemObject {
 public:
  // Nothing to count, prepare, trigger, rebuild, close or revert for the
  // system objects: their statements change the catalogue directly.
  int32_t CountRows(CExecuteContext&, int64_t, int64_t) override { return 0; }
  int32_t PrepareStatement(CExecuteContext&) override { return 0; }
  int32_t ExecuteRowTriggers(CExecuteContext&, uint8_t) override { return 0; }
  int32_t RebuildIndexes(CExecuteContext&, ObjectInfo*) override { return 0; }
  int32_t RollbackStep(CExecuteContext&, int32_t) override { return 0; }
  int32_t RevertSteps(CExecuteContext&, uint8_t) override { return 0; }
  int32_t RevertIndexSteps(CExecuteContext&) override { return 0; }
  int32_t ReplayIndexSteps(CExecuteContext&) override { return 0; }

  int32_t ExecuteDML(CExecuteContext& context, int64_t ignored, int64_t pass) override;
  int32_t ExecuteTable(CExecuteContext& context, int64_t first, int64_t second) override;
  int32_t UpdateTableRecordset(CExecuteContext& context, int64_t first, int64_t second) override;
  int32_t GetObjectInfo(CExecuteContext& context, const char* name, void* output, void* schema) override;
  int32_t ImportObject(CExecuteContext& context, const char* name, const uint8_t* record) override;
  int32_t ExecuteRecover(CExecuteContext& context, int32_t flags) override;
  int32_t ReplaySteps(CExecuteContext& context, uint8_t rows_only) override;
};

// The row statements answer 0 without touching a row, while PreRecover, ExecuteRecover and
// ReplaySteps stay the common ones; a replay thus still reaches this kind through ExecuteStep.
class CHBTreeMemObject : public CCommonMemObject {
 public:
  // B-tree tables are filled by import and replay only.
  int32_t SelectTable(CExecuteContext&, int64_t) override { return 0; }
  // An answer of 0 does not tell the caller that no row was written; the same holds for the three
  // overrides below.
  int32_t ExecuteInsert(CExecuteContext&, int64_t, int64_t) override { return 0; }
  int32_t ExecuteDelete(CExecuteContext&, int64_t, int64_t) override { return 0; }
  int32_t ExecuteUpdate(CExecuteContext&, int64_t, int64_t) override { return 0; }
  int32_t ExecuteLoadBatch(CExecuteContext&, int64_t, int64_t) override { return 0; }

  int32_t GetObjectInfo(CExecuteContext& context, const char* name, void* output, void* schema) override;
  int32_t ImportObject(CExecuteContext& context, const char* name, const uint8_t* record) override;
  int32_t ExecuteStep(CExecuteContext& context, StepRecord& step, uint8_t* table_node) override;

  // Reserved operations of the kind.
  virtual int32_t ReservedOperation48(CExecuteContext&) { return 0; }
  virtual int32_t ReservedOperation49(CExecuteContext&) { return 0; }
  // Answers 1 where the other two answer 0, so the three are not interchangeable.
  virtual int32_t ReservedOperation50(CExecuteContext&) { return 1; }
};

// ReplaySteps and ExecuteUpdate are not replaced and run the common code; ReplaySteps then calls
// this class's ExecuteStep for the steps of a graph node.
class CGraphMemObject : public CCommonMemObject {
 public:
  int32_t PrepareStatement(CExecuteContext& context) override;
  int32_t UpdateTableRecordset(CExecuteContext& context, int64_t first, int64_t second) override;
  int32_t GetObjectInfo(CExecuteContext& context, const char* name, void* output, void* schema) override;
  int32_t ImportObject(CExecuteContext& context, const char* name, const uint8_t* record) override;
  int32_t ExecuteRecover(CExecuteContext& context, int32_t flags) override;
  // Runs in place of the common version, which sets kContextReplay and takes the recorded places
  // with backups.
  int32_t PreRecover(CExecuteContext& context, int32_t flags) override;
  int32_t ExecuteStep(CExecuteContext& context, StepRecord& step, uint8_t* table_node) override;
  int32_t RevertStep(CExecuteContext& context, StepRecord& step, uint8_t* table_node) override;
  int32_t ExecuteInsert(CExecuteContext& context, int64_t ignored, int64_t pass) override;
  int32_t ExecuteDelete(CExecuteContext& context, int64_t ignored, int64_t pass) override;
  int32_t ExecuteLoadBatch(CExecuteContext& context, int64_t ignored, int64_t pass) override;
  int32_t ExecuteDeleteSteps(CExecuteContext& context, int64_t pass) override;
};

}  // namespace trelun
