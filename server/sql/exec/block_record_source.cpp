#include "server/sql/exec/block_record_source.h"

#include "core/common/result_codes.h"
#include "server/sql/exec/snapshot_read.h"
#include "server/storage/blocks/memory_block.h"

namespace trelun {

int32_t BlockRecordSource::ReadRecord(RecordFetch& fetch) {
  ClearFetch(fetch);
  if (context_.file == nullptr) return kNullArgument;
  CMemoryBlock* block = context_.file->GetBlockByDataID(fetch.asked);
  if (block == nullptr) return kBlockNotInFile;
  PrepareSnapshotRead(request_, fetch.asked);
  const int32_t code = block->GetRecordBuffer(context_, request_);
  if (code != kOk) return code;
  FillFetch(request_, fetch);
  return kOk;
}

}  // namespace trelun
