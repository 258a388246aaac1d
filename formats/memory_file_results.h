#pragma once
// Result codes of memory data files and row blocks, one name each: the names
// these files give the message codes they return (numbers and texts are in
// core/messages/message_texts.tsv).
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// The mapping of a memory file cannot be opened.
inline constexpr int32_t kMemoryFileOpenFailed = kOpenMemoryFileFailed;
// The view cannot be mapped, the tag is not the file type's, or the image's
// numbers lead outside it (the damaged-file case).
inline constexpr int32_t kMemoryFileDamaged = kMapMemoryFileAddressFailed;
// An operation whose work this object does not do (yet).
inline constexpr int32_t kOperationNotSupported = kUnderDevelopment;
inline constexpr int32_t kNoRoomInMemoryFile = kDataFileNoEmptyBlocks;
inline constexpr int32_t kNoSpaceInBlock = kAllocateRowSpaceFailed;
// The DataID's or block number's block is not in the file.
inline constexpr int32_t kBlockNotInFile = kDataIdToPointerFailed;
// A block on a chain is missing from the block map.
inline constexpr int32_t kChainBlockMissing = kBlockMissingFromMap;
// The buffer for a file head is smaller than the data start.
inline constexpr int32_t kFileHeadBufferTooSmall = kFlashbackAreaTooSmall;

}  // namespace trelun
