#pragma once
// The start's last fill of keys, after the redo passes: a key the passes
// met no step for in a statement they took back or applied again
// (server/sql/tablekinds/keys_without_steps.h) was made after that
// statement, so its keys are still those the index check filled from the
// stored rows before the passes, or those it had on disk. It is emptied
// and filled again from the rows as the passes left them, which are the
// committed ones: every open transaction's statements are taken back by
// then, so a row whose slot is deleted gives no key (a committed DELETE's
// mark) and every other row gives the keys of its stored version.
#include <cstdint>
#include <utility>
#include <vector>

#include "server/host/start/start_index_check.h"

namespace trelun {

// The keys to fill again, each once: (table id, index id).
class KeysWithoutSteps {
 public:
  // kOk, or kOutOfMemory.
  [[nodiscard]] int32_t Add(int32_t table_id, int32_t index_id);
  bool Has(int32_t table_id, int32_t index_id) const;
  bool empty() const { return keys_.empty(); }

 private:
  std::vector<std::pair<int32_t, int32_t>> keys_;
};

// Fills every key of `keys` again from its table's rows (uniqueness
// unchecked, as the check's rebuild; each logged): the keys of user tables
// whose rows lie in a cached table file or a memory data file; a table or
// key dropped since is passed over. 0 or the first failure (logged): the start cannot
// go on with that key. `stamp` marks the blocks.
[[nodiscard]] int32_t RefillKeysWithoutSteps(const StartIndexParts& parts, int64_t stamp, const KeysWithoutSteps& keys);

}  // namespace trelun
