#pragma once
// INSERT ... ON DUPLICATE KEY UPDATE: the collected rows of the statement
// taken in order, as if each were inserted before the next is looked at.
// A row whose key (the primary key or any unique index, in the table's
// index order) another row holds is not inserted: that row is updated
// instead, the update's VALUES(column) reading the new row's values.
//
// The row met is one the statement inserts or updated already (the
// statement's own keys are looked at first) or a stored row: that one is
// locked and read for change as an UPDATE reads its rows, and gets an
// update head in the node; a row changed and committed since it was found
// is updated from its latest version, and looked up again when it no
// longer holds the key. A stored row the statement changed holds only the
// keys of its new image.
//
// An update whose new image takes a key another row holds refuses the
// statement (kDuplicateEntry, the key named); an update that changes
// nothing leaves the row as it is. The inserted rows that were updated get
// their new values; a stored row's final values become its update head's
// saved values (a row updated to what it was gives no step).
//
// A key another transaction inserts meanwhile is still refused by the
// insert step's uniqueness test.
#include <cstdint>

#include "server/sql/statement_rows/insert_rows.h"

namespace trelun {

struct CExecuteContext;

struct DuplicateUpdateOutcome {
  uint32_t inserted = 0;   // rows inserted
  uint32_t changed = 0;    // updates that changed their row
  uint32_t unchanged = 0;  // updates that left their row as it was
  // The auto-increment value generated for the first row inserted, 0 none;
  // the one of the row inserted or changed last (0: none, or no such
  // column).
  uint64_t first_generated = 0;
  uint64_t last_written = 0;
};

// Settles the insert heads of the node (bound as the context's current
// table) with `collection.duplicate_update`.
[[nodiscard]] int32_t SettleDuplicateUpdates(CExecuteContext& context, uint8_t* table_node,
                                             const InsertCollection& collection, DuplicateUpdateOutcome* outcome);

}  // namespace trelun
