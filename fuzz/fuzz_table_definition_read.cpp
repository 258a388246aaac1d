// A CREATE TABLE definition read out of arbitrary statement-arena bytes:
// the chains of columns, keys and checks, then every column's extra data
// measured and written into exactly the room measured. Reading never leaves
// the arena, and the writer never writes more than it measured.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/document/base_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/schema/column_codec.h"
#include "server/catalog/schema/table_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size <= 4 || size > 65536) return 0;
  uint32_t table = 0;
  std::memcpy(&table, data, sizeof table);
  CBaseBson arena;
  uint8_t* place = nullptr;
  uint32_t handle = 0;
  if (AllocRecord(arena, static_cast<uint32_t>(size - 4), place, handle) != 0) return 0;
  std::memcpy(place, data + 4, size - 4);
  if (table > UINT32_MAX - handle) return 0;
  table += handle;  // counted from the copied bytes
  TableDefinition definition;
  if (ReadTableDefinition(arena, table, &definition) != 0) return 0;
  for (const ColumnDefinition& column : definition.columns) {
    int32_t measured = 0;
    if (EncodeColumnExtra(arena, column, nullptr, 0, nullptr, &measured) != 0) continue;
    std::vector<uint8_t> body(static_cast<size_t>(measured) + 1);
    TableColumnEntry entry = MakeColumnEntry(column);
    int32_t written = 0;
    if (EncodeColumnExtra(arena, column, body.data(), 0, &entry, &written) != 0 || written != measured) __builtin_trap();
  }
  return 0;
}
