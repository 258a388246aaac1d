#pragma once
// Rebuilds of auto-increment counters and columns (ALTER TABLE, on
// request) and the recycling of an index's metadata blocks. They work on
// small interfaces that the table kinds and index files provide: a row
// scan with the column's value, the table's counter, the largest key of an
// index, and the index file's recycle step. Long scans report through the
// server's progress record.
#include <cstdint>

#include "server/system/sessions/index_lock.h"
#include "server/system/sessions/server_progress.h"

namespace trelun {

// A key or column value as the counters read it.
struct CounterValue {
  enum class Kind : uint8_t { kNull, kInteger, kReal, kDecimal };
  Kind kind = Kind::kNull;
  int64_t integer = 0;  // kInteger, and kDecimal already rounded to an integer
  double real = 0;      // kReal
};

// The integer a value gives the counter: integers as they are, reals by
// adding 0.5 and truncating, decimals rounded; 0 for NULL.
int64_t CounterIntegerOf(const CounterValue& value);

// One table as the auto-increment rebuilds see it.
class IAutoIncrementTable {
 public:
  virtual ~IAutoIncrementTable() = default;
  virtual const char* Name() = 0;
  virtual uint32_t BlockCount() = 0;
  // Moves to the next row: kOk with *end set after the last; *new_block
  // when the row is the first of a block.
  [[nodiscard]] virtual int32_t NextRow(bool* end, bool* new_block) = 0;
  // The auto-increment column's value in the current row.
  [[nodiscard]] virtual int32_t ColumnValue(CounterValue* value) = 0;
  // Writes a value into the current row's column (in place or moved).
  [[nodiscard]] virtual int32_t WriteColumnValue(int64_t value) = 0;
  // The table's next auto-increment value (advances the counter).
  [[nodiscard]] virtual int32_t TakeNextValue(int64_t* value) = 0;
  // Moves the counter past `value` (never back).
  virtual void RaiseCounter(int64_t value) = 0;
};

// Raises the counter past the largest non-NULL value of the column.
[[nodiscard]] int32_t SetAutoIncrementFromData(IAutoIncrementTable& table, ServerProgress& progress,
                                               TransactionClock& clock);
// Gives every row whose value is NULL or 0 the next counter value.
[[nodiscard]] int32_t InsertAutoIncrementField(IAutoIncrementTable& table, ServerProgress& progress,
                                               TransactionClock& clock);

// The table's indexes that lead with the auto-increment column, in order.
class IAutoIncrementIndexes {
 public:
  virtual ~IAutoIncrementIndexes() = default;
  virtual int32_t Count() = 0;
  // False when the index has no key.
  virtual bool LargestKey(int32_t index, CounterValue* key) = 0;
};

// Raises the counter from the first index whose largest key gives a
// non-zero integer: true when it did (the caller marks the system file
// changed and counts the table).
bool RefreshTableAutoIncrement(IAutoIncrementTable& table, IAutoIncrementIndexes& indexes);

// An index file's side of metadata recycling.
class IMetaBlockRecycler {
 public:
  virtual ~IMetaBlockRecycler() = default;
  // False while the service stops, the system file is missing or held
  // after a flush, storage is paused, or the file is no memory index file.
  virtual bool Ready() = 0;
  virtual bool Stopping() = 0;
  virtual bool HasMetaBlocksToRecycle() = 0;
  // A system stamp transaction around each recycle step.
  [[nodiscard]] virtual int32_t StartTransaction() = 0;
  virtual void EndTransaction() = 0;
  // 0, kMetaRecycleBusy, or a failure.
  [[nodiscard]] virtual int32_t RecycleMetaBlocks() = 0;
  // The session's modified-file holds after a step.
  virtual void ReleaseModifiedFiles() = 0;
  virtual const char* ObjectName() = 0;
};

inline constexpr int32_t kMetaRecycleBusy = -3;
inline constexpr int32_t kMetaRecycleBusyLimit = 10;

// Recycles the index's metadata blocks unless the index is locked
// exclusively or queued for; always 0. Busy answers are retried (more than
// ten only with `unlimited_retries`), each in a new transaction.
int32_t RecycleMetaBlock(IMetaBlockRecycler& recycler, const IndexLockView& index, CLockQueueManage* queues,
                         bool unlimited_retries, const LockWaitServices& services);

}  // namespace trelun
