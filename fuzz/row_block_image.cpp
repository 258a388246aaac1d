// A row block image as it lies in a stored memory file: every read of a
// block (slot lookups, piece walks, whole-block reads, scans, visibility
// counts) and the in-place compaction must stay inside the block whatever
// its header, slots and pieces say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/row_block_access.h"
#include "server/storage/blocks/memory_block.h"
#include "support/fuzz_check.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

using namespace trelun;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kExtent = 4096;
  std::vector<uint8_t> image(kExtent);
  std::memcpy(image.data(), data, size < kExtent ? size : kExtent);
  CMemoryBlock block;
  block.Bind(nullptr, image.data(), kExtent);
  SessionTransaction session;
  CExecuteContext exec;
  exec.session = &session;
  exec.stamp = 5;
  BlockContext context;
  context.rows.context = &exec;
  BlockBufferPool buffers;
  context.buffers = &buffers;

  std::vector<uint8_t> rows(2048);
  BlockRowsBuffer out{rows.data(), static_cast<int32_t>(rows.size()), 0};
  int32_t position = 0;
  int32_t count = 0;
  uint8_t done = 0;
  (void)block.ReadBlockRows(context, out, &position, &count, &done);
  FUZZ_CHECK(out.used >= 0 && out.used <= out.capacity);
  position = 0;
  for (int i = 0; i < 64; ++i) {
    DataID id = 0;
    if (block.NextScanDataID(&position, &id) != 0) continue;
    RowReadRequest request;
    request.data_id = id;
    if (block.GetRecordBuffer(context, request) == 0 && request.data != nullptr) {
      FUZZ_CHECK(request.length >= 0 && request.length <= static_cast<int32_t>(kExtent));
    }
  }
  (void)block.CountVisibleRows(context);
  if (block.CompactBlock(context, kKeepRound) == 0) {
    FUZZ_CHECK(RowBlockIsSound(image.data(), kExtent));
  }
  return 0;
}
