#pragma once
// Reading a cached table's row for an UPDATE or DELETE: the row lock is
// taken first (waiting as the session's lock time-out allows; the lock
// saves the row's committed image for readers and for undo), then the row
// is read at its newest version into the statement's arena as the head's
// old image. A row deleted meanwhile is gone; a row whose committed
// version is newer than the statement's snapshot was changed since the
// query read it, and the image is that newer version.
//
// Made per statement: CachedRowReader reader(RowWriteParts(runtime)), given
// to TargetCollection::reader. It reads the context's current table.
#include <cstdint>

#include "server/host/host_data_file.h"
#include "server/storage/blocks/row_versions.h"
#include "server/storage/tablekinds/target_rows.h"

namespace trelun {

class CachedRowReader final : public ITargetRowReader {
 public:
  explicit CachedRowReader(const HostDataFileParts& parts) : parts_(parts) {}

  // kOk; kNullArgument for a table that is not a cached one or a head
  // without a row; the lock's code (its time-out, a deadlock, the stop);
  // the read's code.
  [[nodiscard]] int32_t ReadForChange(CExecuteContext& context, RecordHeadRecord& head, TargetRead* read) override;

 private:
  HostDataFileParts parts_;
  RowReadRequest newest_;
  RowReadRequest committed_;
};

}  // namespace trelun
