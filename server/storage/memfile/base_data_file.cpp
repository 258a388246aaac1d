#include "server/storage/memfile/base_data_file.h"

#include "formats/row_block_access.h"
#include "server/storage/blocks/memory_block.h"

namespace trelun {

void CBaseDataFile::InitBlockHeader(uint8_t* address, uint32_t block_number, int32_t size, uint8_t file_number,
                                    int64_t stamp) {
  trelun::InitBlockHeader(address, block_number, size, file_number, stamp);
}

int32_t CBaseDataFile::CheckUnique(BlockContext& context, DataID id, const RowKey& key, uint8_t mode,
                                   UniqueCheck* out) {
  CMemoryBlock* block = GetBlockByDataID(id);
  if (block == nullptr) {
    *out = UniqueCheck{};
    return kBlockNotInFile;
  }
  return block->CheckUnique(context, id, key, mode, out);
}

int32_t CBaseDataFile::CheckRecordValid(BlockContext& context, DataID id, const RowKey& key, uint8_t mode,
                                        RowReadRequest& read, uint8_t* valid) {
  CMemoryBlock* block = GetBlockByDataID(id);
  if (block == nullptr) {
    *valid = 0;
    return kBlockNotInFile;
  }
  return block->CheckRecordValid(context, id, key, mode, read, valid);
}

}  // namespace trelun
