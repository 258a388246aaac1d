#pragma once
// A row iterator hands the query driver the rows of one table reference of a
// plan, one call at a time: a full scan of a table's data file, a key-range
// scan through an index, or rows kept in memory (intermediate rows of an
// earlier step, the rows of a view, a common table expression or a system
// view). The driver opens it once per outer row and pulls rows until the
// end; reading, checking and locking the row is the driver's work.
#include <cstdint>

#include "formats/system_file.h"
#include "server/sql/evaluator/row_slot.h"

namespace trelun {

// How a row comes out of a source.
enum class SourceRowForm : uint8_t {
  kDataId = 0,      // a data id only: the driver reads the row
  kSlot = 2,        // a row slot with its image (cells or a record)
  kIndexEntry = 4,  // a data id and the index entry that led to it
};

struct SourceRow {
  DataID id = 0;
  SourceRowForm form = SourceRowForm::kDataId;
  // kSlot: the row, valid until the next call to Next.
  const RowSlot* slot = nullptr;
};

class RowIterator {
 public:
  virtual ~RowIterator() = default;
  // Positions before the first row; a source may be opened again to read
  // its rows once more (the inner table of a nested loop).
  [[nodiscard]] virtual int32_t Open() = 0;
  // The next row, or the end (IsEnd true, row.id 0).
  [[nodiscard]] virtual int32_t Next(SourceRow& row) = 0;
  // Lets go of what a source stopped before its end still holds (an index
  // leaf, its locks, the index held for reading), so that the statement
  // that read it can go on to change those rows; Open starts it again.
  virtual void Close() { end_ = true; }
  // The row Next gave last is one the statement's snapshot sees (told by a
  // reader that takes no row lock): a source that knows no other row can
  // follow (one key of a unique index) need not look for one.
  virtual void RowSeen() {}
  // Whether the row Next gave last lies in key ranges that decide the
  // predicates the plan marked kPredicateKeyBounded.
  virtual bool RowInKeyRange() { return false; }
  bool IsEnd() const { return end_; }

 protected:
  bool end_ = true;
};

}  // namespace trelun
