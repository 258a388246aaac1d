#pragma once
// What a recovery does with the logged work a load of the redo found
// (data lists 1 and 2, control lists A and B of CTrelunRedoParse): the
// statements of committed transactions are applied again, oldest first;
// the work of every other transaction is taken back, newest first. A
// transaction counts as committed when its last commit or whole rollback
// record is a commit: a commit whose wait failed is followed by its
// rollback, and was never acknowledged.
//
// A table a TRUNCATE emptied left a table mark in the log, not a
// statement: the apply pass empties the table again at the mark's place
// among the statements (whatever a save kept of it).
//
// Work a save already holds undone is left alone. A transaction stamped at
// or below the lowest persisted point had ended before the save covered
// its stamp: the points pass only stamps whose transactions ended, and
// after a recovery they move to the log's newest stamp, past every
// transaction it took back (which stays without an end in the log). So
// the saved rows hold it as it ended. None of the statements of such a
// transaction that did not commit is taken back, nor, of one that
// committed, a statement a cancel or a partial rollback took back. Taking
// one back would put its old image on a row that no longer holds its
// change; and the log may have lost the transaction's first statements
// (their group was reused once the points passed it), so nothing would
// take back what that old image carries.
#include <cstdint>
#include <span>
#include <vector>

#include "server/storage/transaction/redo_entry_lists.h"

namespace trelun {

class CTrelunRedoParse;

struct RedoPlanItem {
  const RedoEntryList* list = nullptr;
  const RedoDataEntry* entry = nullptr;
  std::span<const uint8_t> bytes() const { return list->bytes(*entry); }
};

// A table mark: TRUNCATE emptied the table `object_id` at `sequence`.
struct RedoTableEmptied {
  int32_t object_id = 0;
  uint64_t sequence = 0;
};

struct RedoRecoveryPlan {
  std::vector<RedoPlanItem> revert;  // newest first
  std::vector<RedoPlanItem> apply;   // oldest first
  std::vector<RedoTableEmptied> emptied;  // oldest first
  int64_t left_as_saved = 0;  // statements in neither list: the save holds them undone
  // Transactions with logged work, by how they ended.
  int64_t committed = 0;
  int64_t rolled_back = 0;
  int64_t open = 0;
};

// `saved_through` is the lowest persisted point, 0 when one was never
// recorded (then every statement is taken back). 0, or 3 when memory
// cannot be had.
[[nodiscard]] int32_t BuildRedoRecoveryPlan(const CTrelunRedoParse& parse, int64_t saved_through,
                                            RedoRecoveryPlan* plan);

}  // namespace trelun
