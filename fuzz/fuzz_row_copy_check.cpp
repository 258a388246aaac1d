// Checks a row block copy made of the input for torn rows, as the
// persistence service checks a data file's block it copied while sessions
// change it: damaged slots, piece chains, lengths and header fields. It
// may call any copy torn, but must not crash, loop, or read outside it.
// Input: the block, up to 64 KiB; its header's size fields stay as given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage_service/memory/row_copy_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::vector<uint8_t> copy(data, data + size);  // its own allocation, so reads past it are caught
  (void)trelun::storage_service::RowBlockCopyIsWhole(copy);
  return 0;
}
