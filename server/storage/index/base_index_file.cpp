#include "server/storage/index/base_index_file.h"

#include "formats/row_block_access.h"

namespace trelun {

void CBaseIndexFile::InitBlockHeader(uint8_t* block, uint32_t number, int32_t size, uint8_t file_number,
                                     int64_t stamp) {
  ::trelun::InitBlockHeader(block, number, size, file_number, stamp);
}

}  // namespace trelun
