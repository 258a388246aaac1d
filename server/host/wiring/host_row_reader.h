#pragma once
// The rows an UPDATE or DELETE changes on a cached table, locked and read
// for change. The version the statement's query saw is read first; then
// the row lock is taken (waiting for another transaction's lock as long as
// the session's lock_wait_timeout allows; taking it saves the row's image
// for rollback and for older snapshots), and the newest version, which the
// statement changes, is compared with it: a row deleted meanwhile is gone,
// one whose bytes differ was changed and committed since the query read it.
#include <cstdint>

#include "server/host/wiring/host_data_file.h"
#include "server/storage/blocks/row_versions.h"
#include "server/sql/statement_rows/target_rows.h"

namespace trelun {

class HostRowReader final : public ITargetRowReader {
 public:
  explicit HostRowReader(const HostDataFileParts& parts) : parts_(parts) {}

  // kUnderDevelopment for a table that is not cached; the lock's and the
  // reads' codes (the lock wait's time-out among them).
  [[nodiscard]] int32_t ReadForChange(CExecuteContext& context, RecordHeadRecord& head, TargetRead* read) override;

 private:
  HostDataFileParts parts_;
  RowReadRequest seen_;
  RowReadRequest newest_;
};

}  // namespace trelun
