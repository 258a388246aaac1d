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
  // Transactions with logged work, by how they ended.
  int64_t committed = 0;
  int64_t rolled_back = 0;
  int64_t open = 0;
};

// 0, or 3 when memory cannot be had.
[[nodiscard]] int32_t BuildRedoRecoveryPlan(const CTrelunRedoParse& parse, RedoRecoveryPlan* plan);

}  // namespace trelun
