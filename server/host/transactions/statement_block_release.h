#pragma once
// The end of a write statement on a table, with the blocks it holds in the
// table's file: they are let go (and the table's row counters settled)
// before the table lock goes.
#include <cstdint>

#include "server/host/wiring/host_data_file.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

class StatementBlockRelease final : public IStatementRelease {
 public:
  StatementBlockRelease(HostDataFile& rows, IStatementRelease& tables) : rows_(rows), tables_(tables) {}

  // The table lock goes even when letting go of the blocks failed; the
  // first failure is the answer.
  [[nodiscard]] int32_t UnlockTable(CExecuteContext& context, uint8_t* table_node) override {
    const int32_t released = rows_.ReleaseTable(context);
    const int32_t unlocked = tables_.UnlockTable(context, table_node);
    return released != 0 ? released : unlocked;
  }
  bool InTransaction(CExecuteContext& context) override { return tables_.InTransaction(context); }
  void ReleaseModifiedFiles(CExecuteContext& context) override { tables_.ReleaseModifiedFiles(context); }

 private:
  HostDataFile& rows_;
  IStatementRelease& tables_;
};

}  // namespace trelun
