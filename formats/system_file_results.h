#pragma once
// Result codes of reading and writing the system file, one name each: the
// names the system file gives the message codes it returns (numbers and texts
// are in core/messages/message_texts.tsv). The system manager that wraps these
// functions returns the same numbers.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// The header, the map or a chain is not what the format allows (wrong magic,
// an entry or block offset off its grid or outside the file, a loop).
inline constexpr int32_t kSystemImageDamaged = kNullArgument;
inline constexpr int32_t kDataIdWrongFile = kFileNumberCheckFailed;  // file number is not the system file's
inline constexpr int32_t kDataIdBlockNotFound = kDataBlockNumberNotFound;
inline constexpr int32_t kDataIdRecordNotFound = kDataNotFound;
inline constexpr int32_t kSystemFileNoSpace = kNoAvailableSpace;  // file or map block full
// A block's record size is not its kind's, or its counts, area ends or
// pieces leave the block.
inline constexpr int32_t kBlockStructureDamaged = kBlockDataStructSizeMismatch;
inline constexpr int32_t kAllocationSizeInvalid = kInvalidMemorySize;
inline constexpr int32_t kObjectIdMismatch = kObjectMapIdIncorrect;
inline constexpr int32_t kReusedBlockWrongSize = kBlockSizeIncorrect;
// kStorageCommandTimedOut (1611): the persistence service did not answer a
// storage command within its bound.

}  // namespace trelun
