// Maps the row records of an INSERT statement document onto a table's
// column slots, the document being arbitrary bytes: a statement document
// may come from a client, so no handle in it is trusted. Input: a flag
// byte (bits 0-3 the table's column count, bit 4 the extra JSON column,
// bit 5 a REPLACE), a 16-bit offset of the first row record within the
// bytes, the row count byte, then the bytes, placed in the document after
// its head (their handles are document offsets).
//
// Invariants: mapping returns whatever the bytes; every assignment it
// gives lies inside the document and sits in a slot of the table; a row
// past the count is refused.
#include <array>
#include <cstdint>
#include <cstring>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/exec/engine/bound_insert_rows.h"
#include "server/system/execute_context.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"

namespace {

using namespace trelun;

constexpr uint32_t kMaxSlots = 16;

struct Columns {
  Columns(uint32_t count, bool json) {
    for (uint32_t i = 0; i < count + (json ? 1u : 0u); ++i) {
      fields[i].m_nFieldNo = i == count ? kExtraJsonColumn : static_cast<uint8_t>(i + 1);
      fields[i].m_nValueType = static_cast<uint8_t>(i == count ? ValueType::Json : ValueType::Int);
      definitions[i].m_nFieldNo = fields[i].m_nFieldNo;
      definitions[i].m_nValueType = fields[i].m_nValueType;
    }
    columns.columnCount = static_cast<uint8_t>(count + (json ? 1u : 0u));
    columns.fields = fields.data();
    columns.definitions = definitions.data();
  }
  std::array<FieldInfo, kMaxSlots + 1> fields{};
  std::array<TableFieldInfo, kMaxSlots + 1> definitions{};
  ObjectColumns columns{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const uint16_t first = input.Number<uint16_t>();
  const uint8_t row_count = input.Byte();
  const std::string_view bytes = input.Rest();
  if (bytes.size() > 0x10000) return 0;

  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena) || arena.PrepareWorkAreas() != 0) return 0;
  uint8_t* head_place = nullptr;
  uint32_t head_at = 0;
  if (AllocRecord(arena, StatementRecord::kStatementHead, head_place, head_at) != 0) return 0;
  DocumentView view(&arena);
  uint32_t at = 0;
  if (view.Append(static_cast<uint32_t>(bytes.size()) + 1, true, at) != kOk) return 0;
  std::memcpy(view.At(at, static_cast<uint32_t>(bytes.size()) + 1), bytes.data(), bytes.size());
  StatementHeadRecord head{};
  std::memcpy(&head, head_place, sizeof head);
  head.first_record = at + first;
  head.flush_target_or_records = row_count;
  std::memcpy(head_place, &head, sizeof head);

  Columns table((flags & 0x0F) + 1u, (flags & 0x10) != 0);
  CExecuteContext context;
  context.arena = &arena;
  BoundInsertRows rows;
  if (rows.Open(context, table.columns, (flags & 0x20) != 0) != kOk) return 0;
  const uint32_t slots = table.columns.columnCount;
  const uint32_t used = view.UsedSize();
  for (uint32_t row = 0; row < rows.RowCount() && row < 64; ++row) {
    std::array<const ColumnAssignment*, kMaxSlots + 1> assignments{};
    std::array<SlotValue, kMaxSlots + 1> given{};
    if (rows.MapRow(context, row, assignments.data(), given.data()) != kOk) continue;
    for (uint32_t s = 0; s < assignments.size(); ++s) {
      if (assignments[s] == nullptr) continue;
      FUZZ_CHECK(s < slots);
      const auto* place = reinterpret_cast<const uint8_t*>(assignments[s]);
      const uint8_t* base = view.HeadAt(1);
      FUZZ_CHECK(place >= base && place + sizeof(BoundAssignment) <= base + used);
    }
  }
  std::array<const ColumnAssignment*, kMaxSlots + 1> assignments{};
  std::array<SlotValue, kMaxSlots + 1> given{};
  FUZZ_CHECK(rows.MapRow(context, rows.RowCount(), assignments.data(), given.data()) != kOk);
  return 0;
}
