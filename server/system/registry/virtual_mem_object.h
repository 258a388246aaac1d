#pragma once
// IVirtualMemObject: the interface of the table-kind handlers. A handler is
// stateless: all state of a statement travels in the CExecuteContext that
// each operation takes first, so any number of sessions use one handler at
// once. Every operation answers a result code (0 success). The operations
// are in the order of the handlers' operation table; the storage layer
// implements them and registers one handler per kind at start-up.
#include <cstdint>

#include "server/system/execute_context.h"

namespace trelun {

struct ObjectInfo;

class IVirtualMemObject {
 public:
  virtual ~IVirtualMemObject() = default;

  // Deletes the handler (never done for the registered ones).
  virtual int32_t Release();
  // Counts the visible rows of the current table into the row counter.
  virtual int32_t CountRows(CExecuteContext& context, int64_t from, int64_t to) = 0;
  // Collects the rows of a write statement by its class.
  virtual int32_t ExecuteDML(CExecuteContext& context, int64_t ignored, int64_t pass) = 0;
  // Turns the collected rows into step lists; records the arena lengths.
  virtual int32_t PrepareStatement(CExecuteContext& context) = 0;
  // Row triggers of one timing (0 BEFORE, 1 AFTER) for every collected row.
  virtual int32_t ExecuteRowTriggers(CExecuteContext& context, uint8_t timing) = 0;
  // Runs the statement's steps and every statement chained behind it.
  virtual int32_t ExecuteTable(CExecuteContext& context, int64_t first, int64_t second) = 0;
  // Runs a query and writes its result set.
  virtual int32_t SelectTable(CExecuteContext& context, int64_t pass) = 0;
  // Runs the steps of a batch of row changes.
  virtual int32_t UpdateTableRecordset(CExecuteContext& context, int64_t first, int64_t second) = 0;
  // The object information record of a named object, for export.
  virtual int32_t GetObjectInfo(CExecuteContext& context, const char* name, void* output, void* schema) = 0;
  // Creates or fills an object from an import record.
  virtual int32_t ImportObject(CExecuteContext& context, const char* name, const uint8_t* record) = 0;
  // Empties and rebuilds the table's indexes held in cached index files.
  virtual int32_t RebuildIndexes(CExecuteContext& context, ObjectInfo* table) = 0;
  // Closes a statement: keeps or rolls back its changes by its code.
  virtual int32_t RollbackStep(CExecuteContext& context, int32_t code) = 0;
  // Applies the steps of a replayed or forwarded statement.
  virtual int32_t ExecuteRecover(CExecuteContext& context, int32_t flags) = 0;
  // Prepares a replayed or forwarded statement.
  virtual int32_t PreRecover(CExecuteContext& context, int32_t flags) = 0;
  // Applies the step list forward (flag set: row steps only).
  virtual int32_t ReplaySteps(CExecuteContext& context, uint8_t rows_only) = 0;
  // Reverts the step list backward.
  virtual int32_t RevertSteps(CExecuteContext& context, uint8_t rows_only) = 0;
  virtual int32_t RevertIndexSteps(CExecuteContext& context) = 0;
  virtual int32_t ReplayIndexSteps(CExecuteContext& context) = 0;
  // Rolls the session's undo chain back to a position.
  virtual int32_t ExecuteUndoByUndoManager(CExecuteContext& context, uint16_t position) = 0;
};

inline int32_t IVirtualMemObject::Release() {
  delete this;
  return 0;
}

}  // namespace trelun
