#pragma once
// TRUNCATE's table mark in the redo log: a control record naming the
// emptied table, synced before the statement is answered. An instance that
// logs no data changes (system parameter 9 off) recovers nothing from the
// log, and records nothing.
#include <cstdint>

#include "server/catalog/schema/table_emptied_log.h"

namespace trelun {

class TransactionLog;

class TableEmptiedRedo final : public TableEmptiedLog {
 public:
  explicit TableEmptiedRedo(TransactionLog& log) : log_(log) {}
  [[nodiscard]] int32_t LogTableEmptied(int32_t object_id, int64_t stamp) override;

 private:
  TransactionLog& log_;
};

}  // namespace trelun
