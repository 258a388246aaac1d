/*
 * Walks a cached table's slots through a scan cursor that Open resets and Next advances until the
 * file gives id 0, and reads single rows through one reused request.
 */
#include "server/sql/exec/cached_table_rows.h"

#include "core/common/result_codes.h"
#include "server/sql/exec/snapshot_read.h"

namespace trelun {

int32_t CachedTableScan::Open() {
  end_ = false;
  scan_ = TableScan{};
  const int32_t code = file_.BeginScan(context_, table_, scan_);
  if (code != kOk) end_ = true;
  return code;
}

int32_t CachedTableScan::Next(SourceRow& row) {
  row = SourceRow{};
  if (end_) return kOk;
  DataID id = 0;
  const int32_t code = file_.NextScanDataID(context_, guard_, scan_, &id);
  if (code != kOk) {
    end_ = true;
    return code;
  }
  if (id == 0) {
    end_ = true;
    (void)guard_.Release(guard_.session);  // the last block's pin goes with the scan
    return kOk;
  }
  row.id = id;
  return kOk;
}

int32_t CachedTableRecords::ReadRecord(RecordFetch& fetch) {
  ClearFetch(fetch);
  PrepareSnapshotRead(request_, fetch.asked);
  if (newest_ != 0 && newest_ == fetch.asked) request_.mode = kReadNewest;
  // The wish for the newest version lasts one read: it is dropped here before the read, even when
  // it named another id or the read fails.
  newest_ = 0;
  const int32_t code = file_.ReadRecord(context_, guard_, request_);
  if (code != kOk) return code;
  FillFetch(request_, fetch);
  return kOk;
}

}  // namespace trelun
