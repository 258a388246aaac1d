#pragma once
// Result codes of memory data files and row blocks, one name each; their
// texts are in the message tables.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// The mapping of a memory file cannot be opened.
inline constexpr int32_t kMemoryFileOpenFailed = 5;
// The view cannot be mapped, the tag is not the file type's, or the image's
// numbers lead outside it (the damaged-file case).
inline constexpr int32_t kMemoryFileDamaged = 6;
// An operation whose work this object does not do (yet).
inline constexpr int32_t kOperationNotSupported = 99;
inline constexpr int32_t kNoRoomInMemoryFile = 1000;
inline constexpr int32_t kNoSpaceInBlock = 1010;
// The DataID's or block number's block is not in the file.
inline constexpr int32_t kBlockNotInFile = 1016;
// A block on a chain is missing from the block map.
inline constexpr int32_t kChainBlockMissing = 1025;
// The buffer for a file head is smaller than the data start.
inline constexpr int32_t kFileHeadBufferTooSmall = 1612;

}  // namespace trelun
