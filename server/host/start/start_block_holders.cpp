/*
 * Walks the data file slots, counts the block holders in the image of each open memory file, and
 * logs and counts the files where that fails or the blocks are not whole. It reports through the
 * trace and the returned number alone.
 */
#include "server/host/start/start_block_holders.h"

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/memory_block_holders.h"
#include "server/host/wiring/memory_file_opener.h"
#include "server/system/data_file_registry.h"

namespace trelun {

int32_t CheckMemoryBlockHolders(DataFileRegistry& files) {
  int32_t faulty = 0;
  for (int32_t slot = 0; slot < kDataFileSlots; ++slot) {
    QuoltFileEntry* entry = files.entry(static_cast<uint8_t>(slot));
    if (entry == nullptr || entry->file_type != kMemoryDataFileType) continue;
    // The cast gives null for an empty file pointer or another file class, so such slots are
    // skipped, not counted as faulty.
    auto* opened = dynamic_cast<OpenedMemoryFile*>(entry->file.get());
    if (opened == nullptr || !opened->file().is_open()) continue;
    BlockHolders holders;
    const int32_t code = CountBlockHolders(opened->file().image(), &holders);
    // A count that fails makes the file faulty too; the code in the trace tells the two cases
    // apart.
    if (code == kOk && holders.whole()) continue;
    ++faulty;
    Trace("CheckMemoryBlocks", kLogBlocksMemoryDataFileNotEach,
          code, entry->path.c_str(), static_cast<long long>(holders.mapped), static_cast<long long>(holders.held),
          static_cast<long long>(holders.recycled), static_cast<long long>(holders.unheld), holders.first_unheld,
          static_cast<long long>(holders.shared), holders.first_shared);
  }
  return faulty;
}

}  // namespace trelun
