#pragma once
// The rows of a SubqueryRows (a WITH entry's result) as the readers of a
// finished result read them: every cell visible.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/record_set_bson.h"
#include "server/sql/evaluator/subquery_rows.h"

namespace trelun {

class SubqueryRowsSource final : public mysql::ResultRowSource {
 public:
  explicit SubqueryRowsSource(const SubqueryRows& rows) : rows_(rows) {}

  [[nodiscard]] int32_t MoveFirst() override {
    next_ = 0;
    return kOk;
  }
  [[nodiscard]] int32_t NextRow(const ValueCell** row) override {
    *row = next_ < rows_.Count() ? rows_.Row(next_++) : nullptr;
    return kOk;
  }
  uint32_t CellCount() const override { return rows_.Width(); }
  bool Hidden(uint32_t) const override { return false; }

 private:
  const SubqueryRows& rows_;
  uint64_t next_ = 0;
};

}  // namespace trelun
