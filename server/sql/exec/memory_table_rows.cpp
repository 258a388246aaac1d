/*
 * Hands out the data ids of a scan and reads single rows by id, passing on the codes of the file.
 */
#include "server/sql/exec/memory_table_rows.h"

#include "core/common/result_codes.h"
#include "server/sql/exec/snapshot_read.h"
#include "server/storage/memfile/memory_file.h"

namespace trelun {

int32_t MemoryTableScan::Open() {
  end_ = false;
  cursor_ = ScanCursor{};
  return kOk;
}

int32_t MemoryTableScan::Next(SourceRow& row) {
  row = SourceRow{};
  if (end_) return kOk;
  DataID id = 0;
  const int32_t code = file_.NextScanDataID(context_, cursor_, &id);
  // Id 0 with kOk is the end of the scan. A failure sets end_ too, so its code is returned once
  // and later calls give an empty row with kOk until Open.
  if (code != kOk || id == 0) {
    end_ = true;
    return code;
  }
  row.id = id;
  return kOk;
}

int32_t TableRowRecords::ReadRecord(RecordFetch& fetch) {
  ClearFetch(fetch);
  PrepareSnapshotRead(request_, fetch.asked);
  // The wish for the newest version holds for one read: it is cleared below even when another id
  // was asked.
  if (newest_ != 0 && newest_ == fetch.asked) request_.mode = kReadNewest;
  newest_ = 0;
  const int32_t code = file_.ReadRecord(context_, request_);
  if (code != kOk) return code;
  FillFetch(request_, fetch);
  return kOk;
}

}  // namespace trelun
