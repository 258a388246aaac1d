#pragma once
// The rows of a memory table as the query driver reads them: a full scan
// that hands out the data id of every slot in use, block by block along the
// table's block list (blocks added during the scan are met at the list's
// end), and the read of one row by data id through the table's row file,
// which gives the version the statement's snapshot sees. The file checks
// the session between blocks, so a killed session's scan ends at the next
// block change.
#include <cstdint>

#include "server/sql/evaluator/record_source.h"
#include "server/sql/exec/row_iterator.h"
#include "server/storage/blocks/block_context.h"
#include "server/storage/blocks/row_versions.h"
#include "server/storage/memfile/scan_cursor.h"

namespace trelun {

class CMemoryFile;
class ITableRowFile;

class MemoryTableScan final : public RowIterator {
 public:
  // `context` is the statement's block context on the file and table.
  MemoryTableScan(CMemoryFile& file, const BlockContext& context) : file_(file), context_(context) {}

  [[nodiscard]] int32_t Open() override;
  // The data id of the next slot in use; the file's codes (39 when the
  // session was killed).
  [[nodiscard]] int32_t Next(SourceRow& row) override;

 private:
  CMemoryFile& file_;
  BlockContext context_;
  ScanCursor cursor_;
};

// Rows read by data id through a table's row file.
class TableRowRecords final : public INewestRecordSource {
 public:
  TableRowRecords(ITableRowFile& file, const BlockContext& context) : file_(file), context_(context) {}

  // kOk (no image when no version is visible), or the file's codes.
  [[nodiscard]] int32_t ReadRecord(RecordFetch& fetch) override;
  void ReadNewestNext(DataID id) override { newest_ = id; }

 private:
  ITableRowFile& file_;
  BlockContext context_;
  RowReadRequest request_;
  DataID newest_ = 0;
};

}  // namespace trelun
