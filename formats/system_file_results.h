#pragma once
// Result codes of reading and writing the system file, one name each; their
// texts are in the message tables. The system manager that wraps these
// functions returns the same numbers.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// The header, the map or a chain is not what the format allows (wrong magic,
// an entry or block offset off its grid or outside the file, a loop).
inline constexpr int32_t kSystemImageDamaged = kNullArgument;          // 4
inline constexpr int32_t kDataIdWrongFile = 7;                         // file number is not the system file's
inline constexpr int32_t kDataIdBlockNotFound = 8;
inline constexpr int32_t kDataIdRecordNotFound = 9;
inline constexpr int32_t kSystemFileNoSpace = 11;                      // file or map block full
// A block's record size is not its kind's, or its counts, area ends or
// pieces leave the block.
inline constexpr int32_t kBlockStructureDamaged = 15;
inline constexpr int32_t kAllocationSizeInvalid = 17;
inline constexpr int32_t kObjectIdMismatch = 20;
inline constexpr int32_t kReusedBlockWrongSize = 21;
// The persistence service did not answer a storage command within its bound.
inline constexpr int32_t kStorageCommandTimedOut = 1611;

}  // namespace trelun
