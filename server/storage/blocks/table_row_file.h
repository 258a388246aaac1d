#pragma once
// ITableRowFile: the row operations a statement runs on the data file of
// its table, whichever kind of file holds the table (a cached table file,
// whose blocks are pinned in the buffer cache for each call, or a memory
// data file, whose blocks lie in its mapping). The statement's steps, its
// undo, its row reads and the redo replay reach a table's rows through
// this alone; each operation runs the block's own row operation and keeps
// the file's block chains and change marks.
#include <cstdint>

#include "core/common/result_codes.h"
#include "formats/system_data_id.h"
#include "server/storage/blocks/block_requests.h"

namespace trelun {

class CBsonCellList;
struct BlockContext;
struct BlockLockCell;
struct RowReadRequest;

// One row of a batch whose DataIDs are reserved together: its length in,
// its DataID out.
struct BatchRow {
  int32_t length = 0;
  DataID id = 0;
};

class ITableRowFile {
 public:
  // LockRecord's types: 1 waits the session's lock time-out, 2 and 3 do
  // not wait, 4 waits the given seconds.
  static constexpr uint8_t kRowLockSessionWait = 1;
  static constexpr uint8_t kRowLockGivenWait = 4;
  // LockRecord's answer for a row deleted since it was found.
  static constexpr int32_t kRowLockRowDeleted = -1;

  // Reserves a DataID for each row in blocks the statement holds (noted
  // in `list`), taking new blocks as needed.
  [[nodiscard]] virtual int32_t AllocRecordBatch(BlockContext& context, CBsonCellList* list, BatchRow* rows,
                                                 int32_t count) = 0;
  // Writes a row at its reserved DataID; with `compact` a block without
  // room is compacted and tried once more.
  [[nodiscard]] virtual int32_t InsertData(BlockContext& context, const RowWrite& row, bool compact) = 0;
  // Changes a row in place.
  [[nodiscard]] virtual int32_t UpdateData(BlockContext& context, const RowWrite& row) = 0;
  [[nodiscard]] virtual int32_t DeleteData(BlockContext& context, DataID id) = 0;
  // The slot of a row the statement placed given back (its revert or undo).
  [[nodiscard]] virtual int32_t FreeData(BlockContext& context, DataID id) = 0;
  // A deleted row live again as written by `stamp`.
  [[nodiscard]] virtual int32_t RestoreData(BlockContext& context, DataID id, int64_t stamp) = 0;
  // Where a row's new record of `length` bytes goes: *new_id 0 in place,
  // else a DataID reserved in another block the statement holds.
  [[nodiscard]] virtual int32_t BindUpdateDataID(BlockContext& context, CBsonCellList* list, int32_t length,
                                                 DataID id, DataID* new_id) = 0;
  // Moves the row of `old_id` to the reserved `row.id` with its new bytes.
  [[nodiscard]] virtual int32_t MoveData(BlockContext& context, RowWrite row, DataID old_id) = 0;
  // Takes back MoveData: the row lies at `row.id` again with the old image
  // `row`, and `moved_to` is free.
  [[nodiscard]] virtual int32_t TakeBackMove(BlockContext& context, RowWrite row, DataID moved_to) = 0;
  // The version the reader sees, copied into the request.
  [[nodiscard]] virtual int32_t ReadRecord(BlockContext& context, RowReadRequest& request) = 0;
  // Locks the row of *id (a migrated row's target: *id changes); types as
  // above, any other 25.
  [[nodiscard]] virtual int32_t LockRecord(BlockContext& context, DataID* id, uint8_t type, uint16_t wait_s) = 0;
  // The statement's mode 2 lock of a block let go.
  [[nodiscard]] virtual int32_t ReleaseStatementBlock(BlockContext& context, CBsonCellList* list,
                                                      uint32_t block_number) = 0;
  // A block the statement took from a recycle chain whose compaction
  // would give much back goes to the tail of the table's insert chain.
  [[nodiscard]] virtual int32_t ReviewTouchedBlocks(BlockContext& context, CBsonCellList* list) = 0;
  // The table's row counters take a statement's net change.
  [[nodiscard]] virtual int32_t AdjustObjectCounters(BlockContext& context, int64_t added, int64_t subtracted) = 0;
  // A statement changed the table's rows and left its counters as they
  // were (an UPDATE): a file whose save passes over the tables it finds
  // unchanged notes the table changed.
  [[nodiscard]] virtual int32_t NoteRowsChanged(BlockContext&) { return kOk; }
  // The rows of the context's table the reader sees.
  [[nodiscard]] virtual int32_t CountTableRecords(BlockContext& context, int64_t* count) = 0;
  // Replay: takes up a row's slot again as recorded (state bit 0: the
  // slot was appended).
  [[nodiscard]] virtual int32_t RecoverRowSlot(BlockContext& context, DataID id, uint8_t state,
                                               int32_t length) = 0;
  // Replay: takes the block a logged statement's cell names again.
  [[nodiscard]] virtual int32_t ReplayRecordedBlock(BlockContext& context, const BlockLockCell& cell) = 0;

 protected:
  ~ITableRowFile() = default;
};

}  // namespace trelun
