#pragma once
// The rows of a cached table as the query driver reads them: a full scan
// that hands out the data id of every slot in use, block by block in the
// order the table listed its blocks when the scan began, and the read of
// one row by data id, which gives the version the statement's snapshot
// sees. The file checks the session between blocks, so a killed session's
// scan ends at the next block change.
#include <cstdint>

#include "server/sql/evaluator/record_source.h"
#include "server/sql/exec/row_iterator.h"
#include "server/storage/blocks/block_context.h"
#include "server/storage/blocks/row_versions.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/cache_table_file.h"

namespace trelun {

class CachedTableScan final : public RowIterator {
 public:
  // `context` is the statement's block context on the file; `cache` the
  // buffer cache the file's blocks are pinned in.
  CachedTableScan(CCacheTableFile& file, CBufferCacheManage* cache, CTableManage& table, const BlockContext& context)
      : file_(file), table_(table), context_(context), guard_(cache) {}

  // Lists the table's blocks anew: kOk, or the file's code.
  [[nodiscard]] int32_t Open() override;
  // The data id of the next slot in use; the file's codes (39 when the
  // session was killed).
  [[nodiscard]] int32_t Next(SourceRow& row) override;

 private:
  CCacheTableFile& file_;
  CTableManage& table_;
  BlockContext context_;
  CacheBlockGuard guard_;
  TableScan scan_;
};

class CachedTableRecords final : public INewestRecordSource {
 public:
  // The last row's block stays pinned until a row of another block is read
  // or the source goes.
  CachedTableRecords(CCacheTableFile& file, const BlockContext& context)
      : file_(file), context_(context), guard_(file.cache()) {}

  // kOk (no image when no version is visible), or the file's codes.
  [[nodiscard]] int32_t ReadRecord(RecordFetch& fetch) override;
  // The next read of `id` gives its newest version, not the snapshot's:
  // a row the statement has just locked is read as it is now.
  void ReadNewestNext(DataID id) override { newest_ = id; }

 private:
  CCacheTableFile& file_;
  BlockContext context_;
  CacheBlockGuard guard_;
  RowReadRequest request_;
  DataID newest_ = 0;
};

}  // namespace trelun
