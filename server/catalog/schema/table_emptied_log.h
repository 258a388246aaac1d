#pragma once
// Where TRUNCATE records, before it is answered, that it emptied a table.
// Its rows go without a statement record: a recovery after a crash must
// know the place among the logged statements where the table became empty,
// so that it neither applies the table's earlier statements again nor keeps
// rows of it a save had kept.
#include <cstdint>

namespace trelun {

class TableEmptiedLog {
 public:
  virtual ~TableEmptiedLog() = default;
  // 0 once the record is durable (also when the instance logs no changes),
  // or the failure.
  [[nodiscard]] virtual int32_t LogTableEmptied(int32_t object_id, int64_t stamp) = 0;
};

}  // namespace trelun
