// A row block image as it lies in a stored memory file: every read of a
// block (slot lookups, piece walks, whole-block reads, scans, visibility
// counts, the checks index code makes, which decode the rows as records of
// a two-column table) and the in-place compaction must stay inside the
// block whatever its header, slots and pieces say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "formats/row_block_access.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/records/stored_record_key.h"
#include "support/fuzz_check.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

using namespace trelun;

namespace {

// A table of an INT and a VARCHAR column; the rows' bytes are read as its
// records.
struct TwoColumnTable {
  TwoColumnTable() {
    auto* fields = static_cast<FieldInfo*>(std::calloc(2, sizeof(FieldInfo)));
    fields[0].m_nFieldNo = 1;
    fields[0].m_nValueType = static_cast<uint8_t>(ValueType::Int);
    fields[1].m_nFieldNo = 2;
    fields[1].m_nValueType = static_cast<uint8_t>(ValueType::Varchar);
    table->m_pFieldInfo = fields;
    table->m_nFieldNum = 2;
  }
  ~TwoColumnTable() { FreeObjectInfo(table); }
  ObjectInfo* table = NewObjectInfo();
};

void CheckRowsForIndexes(CMemoryBlock& block, BlockContext& context, DataID id) {
  static const uint32_t kColumns[2] = {1, 2};
  const ValueCell values[2] = {IntCell(7), BytesCell(ValueType::Varchar, "seven", 5)};
  const RowKey key{kColumns, values, 2};
  for (uint8_t mode : {kUniqueWaitsOnly, kUniqueFindRow}) {
    UniqueCheck unique;
    if (block.CheckUnique(context, id, key, mode, &unique) == 0) FUZZ_CHECK(unique.not_found <= 1);
  }
  RowReadRequest read;
  for (uint8_t mode : {kValidHoldsKey, kValidExists}) {
    uint8_t valid = 9;
    (void)block.CheckRecordValid(context, id, key, mode, read, &valid);
    FUZZ_CHECK(valid <= 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kExtent = 4096;
  std::vector<uint8_t> image(kExtent);
  std::memcpy(image.data(), data, size < kExtent ? size : kExtent);
  CMemoryBlock block;
  block.Bind(nullptr, image.data(), kExtent);
  SessionTransaction session;
  TwoColumnTable table;
  CExecuteContext exec;
  exec.session = &session;
  exec.stamp = 5;
  exec.current_object = table.table;
  BlockContext context;
  context.rows.context = &exec;
  BlockBufferPool buffers;
  context.buffers = &buffers;

  // Whether the image keeps rows another table would lose, over the whole
  // extent and over only the bytes given (reads stay inside either).
  (void)RowBlockHoldsRows(image.data(), kExtent);
  std::vector<uint8_t> given(data, data + (size < kExtent ? size : kExtent));
  (void)RowBlockHoldsRows(given.data(), given.size());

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
    CheckRowsForIndexes(block, context, id);
  }
  (void)block.CountVisibleRows(context);
  if (block.CompactBlock(context, kKeepRound) == 0) {
    FUZZ_CHECK(RowBlockIsSound(image.data(), kExtent));
  }
  return 0;
}
