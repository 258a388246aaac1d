#include "server/storage/memfile/base_data_file.h"

#include "formats/row_block_access.h"

namespace trelun {

void CBaseDataFile::InitBlockHeader(uint8_t* address, uint32_t block_number, int32_t size, uint8_t file_number,
                                    int64_t stamp) {
  trelun::InitBlockHeader(address, block_number, size, file_number, stamp);
}

}  // namespace trelun
