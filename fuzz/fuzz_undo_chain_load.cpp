// Loads a session's undo chain from a dump that came from another node (a
// message) or from a file the standby wrote, and walks its groups as a
// rollback does. None may crash, loop, or read outside the dump or a chunk.
// Input: the dump bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "server/storage/transaction/undo_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  auto walk = [](const CUndoChain& chain) {
    int32_t link = chain.current_group_link();
    for (int guard = 0; link != 0 && guard < 1 << 20; ++guard) {
      const UndoGroupEntry* group = chain.GroupAt(link);
      if (group == nullptr) break;
      link = group->PreviousGroup;
    }
  };
  CUndoChain chain;
  chain.LoadFromMemory(data, size);
  walk(chain);
  (void)chain.AddItem(1, 1, 0, 0);
  if (size > 0) {
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file != nullptr) {
      (void)chain.LoadFromFile(file, size > 4 ? 4 : 1);
      walk(chain);
      std::fclose(file);
    }
  }
  return 0;
}
