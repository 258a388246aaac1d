#pragma once
// What undoing a transaction's recorded row changes reaches through an
// interface: the session's undo chain, the tables its groups name, the row
// versions of their data files, and the row and key undo operations.
#include <cstdint>

#include "server/sql/statement_rows/step_record.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

class CUndoChain;
struct CExecuteContext;
struct IndexInfo;

enum class RowVersionKind : uint8_t {
  kCurrent = 1,  // the row as it is now
  kSaved = 3,    // the image saved in the rollback zone before the change
};

// The change kinds of undo items.
enum class UndoChange : uint8_t {
  kInserted = 1,
  kDeleted = 2,
  kUpdated = 3,
};

class IUndoRows {
 public:
  virtual ~IUndoRows() = default;
  // The session's undo chain, or null.
  virtual CUndoChain* Chain(CExecuteContext& context) = 0;
  // Makes the object (its companion table when `companion`) the context's
  // current table; kNullArgument when it is gone.
  [[nodiscard]] virtual int32_t BindObject(CExecuteContext& context, int32_t object_id, bool companion) = 0;
  // kSaved: the row as it was before statement `step` of the transaction
  // first changed it (kCurrent ignores `step`).
  // kRollbackTimestampFailed when the version is no longer kept. *read_at:
  // where the row lies now (another row than `data_id` once an update
  // moved it).
  [[nodiscard]] virtual int32_t ReadVersion(CExecuteContext& context, uint64_t data_id, RowVersionKind kind, uint16_t step,
                                            RecordView* image, uint64_t* read_at) = 0;
  [[nodiscard]] virtual int32_t UndoRow(CExecuteContext& context, uint64_t data_id, UndoChange change,
                                        uint16_t step) = 0;
  // Undoes an update that moved the row of `data_id` to `moved_to`: the row
  // lies at `data_id` again as saved before the transaction.
  [[nodiscard]] virtual int32_t UndoMove(CExecuteContext& context, uint64_t data_id, uint64_t moved_to) = 0;
  // Undoes one row's change on one index: `kind` is the index step kind
  // whose work is taken back (6 inserted key, 7 deleted key, 8 an update's
  // new key, 9 its old key). Update kinds leave an index whose key the
  // update did not change alone (its two images give equal keys).
  [[nodiscard]] virtual int32_t UndoIndexChange(CExecuteContext& context, uint64_t data_id, StepKind kind,
                                                const IndexInfo& index, RecordView saved, RecordView current) = 0;
};

}  // namespace trelun
