#pragma once
// A range scan's row filter for the key classes (CheckScanKey): the scan's
// condition checked on the row of a key's data id, read from the table's
// storage by the checker.
#include <cstdint>

#include "server/sql/exec/condition_checker.h"
#include "server/storage/btree/key_scan_state.h"

namespace trelun {

class ConditionRowFilter final : public KeyRowFilter {
 public:
  explicit ConditionRowFilter(ConditionChecker* checker) : checker_(checker) {}

  // The row matches when the condition holds on the version the statement
  // sees; no visible version matches nothing. The checker's codes.
  [[nodiscard]] int32_t RowMatches(int64_t data_id, bool* match) const override;

 private:
  ConditionChecker* checker_;
};

}  // namespace trelun
