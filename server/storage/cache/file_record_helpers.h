#pragma once
// Two record helpers of a cached table file that need the record's block in
// the buffer cache: the state of a record's row lock, and the check of a
// record against key values. Each pins the block for the length of the
// call, reading it through its Map entry when the cache holds no copy, and
// lets go of the pin on every path.
#include <cstdint>

#include "formats/system_data_id.h"
#include "server/storage/cache/cache_seams.h"

namespace trelun {

class CBufferCacheManage;

struct CachedRecordFile {
  CBufferCacheManage* cache = nullptr;
  ICachedTableBlocks* blocks = nullptr;
  uint8_t file_number = 0;
};

// 0 with the state (0 free, or its writer has finished; 2 held) and the
// writer's stamp; kDataIdToPointerFailed when the file has no block for the
// DataID; else the failure of the load or of the block's answer.
[[nodiscard]] int32_t GetRecordState(const CachedRecordFile& file, BlockContext& context, SessionTransaction* session,
                                     DataID id, uint8_t* state, int64_t* stamp);

// 0 with *valid; kNullArgument when the file has no block or no Map entry
// for the DataID; else the failure of the load or of the check.
[[nodiscard]] int32_t CheckRecordValid(const CachedRecordFile& file, IRecordKeyCheck& check, BlockContext& context,
                                       SessionTransaction* session, DataID id, const void* columns,
                                       const void* values, int32_t mode, int32_t* valid);

}  // namespace trelun
