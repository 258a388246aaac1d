#pragma once
// The gate through which plain reads pass a table's exclusive lock while
// a key of the table is built. The build holds the lock for its whole
// length so that no row changes under it, but it changes nothing a reader
// sees: the rows stay as they are and the new key joins the table's list
// only once it is whole. So, with the gate open, a read that takes no row
// locks and keeps no table lock past its statement reads the table without
// its lock. Before the key joins the list the build closes the gate and
// waits until every read that passed has ended.
#include <atomic>
#include <cstdint>

#include "server/catalog/dictionary/table_lock_fields.h"

namespace trelun {

// Opened by the build, which holds the table's exclusive lock.
void OpenReadsThrough(TableLockFields& fields);
// Closed; returns once no read that passed is still running.
void CloseReadsThrough(TableLockFields& fields);

// A read's try: true when the gate is open, the read then counted until
// LeaveReadThrough. False: the read takes the table lock as always.
bool EnterReadThrough(TableLockFields& fields);
void LeaveReadThrough(TableLockFields& fields);

// The gate held open for a scope.
class ReadsThroughScope {
 public:
  explicit ReadsThroughScope(TableLockFields& fields) : fields_(fields) { OpenReadsThrough(fields_); }
  ~ReadsThroughScope() { Close(); }
  ReadsThroughScope(const ReadsThroughScope&) = delete;
  ReadsThroughScope& operator=(const ReadsThroughScope&) = delete;
  void Close() {
    if (open_) CloseReadsThrough(fields_);
    open_ = false;
  }

 private:
  TableLockFields& fields_;
  bool open_ = true;
};

}  // namespace trelun
