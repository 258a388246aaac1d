#include "server/sql/exec/block_record_source.h"

#include "core/common/result_codes.h"
#include "formats/memory_file_results.h"
#include "server/storage/blocks/memory_block.h"

namespace trelun {

int32_t BlockRecordSource::ReadRecord(RecordFetch& fetch) {
  fetch.found = fetch.asked;
  fetch.length = 0;
  fetch.image = nullptr;
  fetch.timestamp = 0;
  if (context_.file == nullptr) return kNullArgument;
  CMemoryBlock* block = context_.file->GetBlockByDataID(fetch.asked);
  if (block == nullptr) return kBlockNotInFile;
  // A fresh request each time; only the reader's buffer carries over.
  request_.data_id = static_cast<int64_t>(fetch.asked);
  request_.returned_id = 0;
  request_.mode = kReadSnapshot;
  request_.want_copy = 0;
  request_.result_kind = kResultNone;
  request_.check_value = 0;
  request_.length = 0;
  request_.data = nullptr;
  request_.version_stamp = 0;
  request_.reader.check_value = 0;
  request_.reader.version_stamp = 0;
  const int32_t code = block->GetRecordBuffer(context_, request_);
  if (code != kOk) return code;
  fetch.found = static_cast<DataID>(request_.data_id);
  if (request_.data == nullptr || request_.length <= 0) return kOk;
  fetch.length = request_.length;
  fetch.image = request_.data;
  fetch.timestamp = request_.version_stamp;
  return kOk;
}

}  // namespace trelun
