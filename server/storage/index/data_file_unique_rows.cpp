#include "server/storage/index/data_file_unique_rows.h"

#include "core/common/result_codes.h"
#include "server/storage/blocks/block_requests.h"
#include "server/storage/blocks/memory_block.h"

namespace trelun {

int32_t DataFileUniqueRows::CheckUnique(int64_t data_id, uint8_t area, bool* duplicate, int64_t* wait_stamp) {
  *duplicate = false;
  *wait_stamp = 0;
  if (data_id <= 0) return kBadArgument;  // no row has this id: never taken for one
  UniqueCheck out;
  const uint8_t mode = area == kNewKeyArea ? kUniqueFindRow : kUniqueWaitsOnly;
  const int32_t code = file_.CheckUnique(context_, static_cast<DataID>(data_id), key_, mode, &out);
  if (code != kOk) return code;
  *wait_stamp = out.wait_for;
  *duplicate = out.wait_for == 0 && out.not_found == 0 && area == kNewKeyArea;
  return kOk;
}

int32_t DataFileUniqueRows::KeyRemovalSettled(int64_t data_id, int64_t horizon, bool* settled) {
  *settled = false;
  if (data_id <= 0) return kBadArgument;
  CMemoryBlock* block = file_.GetBlockByDataID(static_cast<DataID>(data_id));
  if (block == nullptr) {
    *settled = true;
    return kOk;
  }
  return block->RemovalSettled(context_, static_cast<DataID>(data_id), horizon, settled);
}

}  // namespace trelun
