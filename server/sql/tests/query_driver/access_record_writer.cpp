#include "server/sql/tests/query_driver/access_record_writer.h"

#include "core/memory/unaligned.h"
#include "core/session/access_records.h"
#include "core/session/statement_records.h"

namespace trelun::testing {

static_assert(kRecordBackward == kScanBackward);

uint32_t WriteAccessRecord(CServiceBson& arena, int32_t index_id, const std::vector<TestKeyPart>& parts,
                           uint8_t flags, uint32_t next) {
  uint8_t* place = nullptr;
  uint32_t handle = 0;
  if (AllocRecord(arena, IndexAccessRecordSize(static_cast<uint32_t>(parts.size())), place, handle) != 0) return 0;
  IndexAccessRecord record{};
  record.index_id = index_id;
  record.key_columns[0] = 1;
  record.part_count = static_cast<uint8_t>(parts.size());
  record.scan_flags = flags;
  record.next = next;
  StoreRecord(place, record);
  for (size_t p = 0; p < parts.size(); ++p) {
    KeyRange range{};
    range.column = 1;
    range.code = parts[p].code;
    range.value_type = parts[p].value_type;
    range.empty = parts[p].empty ? 1 : 0;
    range.low = parts[p].low;
    range.high = parts[p].high;
    range.low_expression = parts[p].low_expression;
    StoreRecord(place + KeyRangeOffset(static_cast<uint32_t>(p)), range);
  }
  return handle;
}

}  // namespace trelun::testing
