#pragma once
// The opening steps every memory file shares (data and index files): open
// the persistence service's mapping by name, map it, and check that it
// begins with the tag of the record's file type. Each file kind logs under
// its own name and message range.
#include <cstdint>

#include "platform/shared_memory.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun {

struct MemoryOpenMessages {
  const char* log_name;
  int32_t code_base;  // +0 already open, +1 no mapping, +3/+4/+5 wrong data/B-tree/hash tag
};

inline constexpr MemoryOpenMessages kDataFileOpenMessages{"CMemoryFile::Open", 101001000};
inline constexpr MemoryOpenMessages kIndexFileOpenMessages{"CBaseMemoryIndexFile::Open", 101002000};

// 0 with *base set to the mapped image; 0 with *base null when `mapping`
// was open already (logged, nothing changed); 5 when there is no mapping;
// 6 when the tag is not the file type's (logged, the mapping closed).
[[nodiscard]] int32_t OpenMemoryMapping(platform::SharedMemory& mapping, const MemoryFileRecord& record,
                                        const MemoryOpenMessages& messages, uint8_t** base);

// Logs that the image of `record` is damaged (the tag's message).
void LogDamagedMemoryFile(const MemoryFileRecord& record, const MemoryOpenMessages& messages);

}  // namespace trelun
