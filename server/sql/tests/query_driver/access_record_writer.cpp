/*
 * Builds an index access record with its key ranges in the arena and returns its handle, or 0 when
 * an allocation fails. Buffered text bounds are stored first, then one allocation takes the record
 * and its ranges together. Since next must already be a handle, a chain is written from its last
 * record to its first.
 */
#include "server/sql/tests/query_driver/access_record_writer.h"

#include <cstring>

#include "core/memory/unaligned.h"
#include "core/session/access_records.h"
#include "core/session/statement_records.h"

namespace trelun::testing {

// The caller's flags go into scan_flags untranslated, so both constants must have the same value.
static_assert(kRecordBackward == kAccessScanBackward);

namespace {

// A text bound's bytes go to the arena, named by the cell's handle, as
// the plan keeps them: false without room.
bool KeepText(CServiceBson& arena, ValueCell& cell) {
  if (!ValueCell::HoldsBuffer(cell.type) || cell.Text() == nullptr) return true;
  uint8_t* text = nullptr;
  uint32_t handle = 0;
  if (AllocRecord(arena, cell.length, text, handle) != 0) return false;
  std::memcpy(text, cell.Text(), cell.length);
  // Only after the copy may the pointer go; from here capacity holds the arena handle, not a size.
  cell.StoreText(nullptr);
  cell.capacity = handle;
  return true;
}

}  // namespace

uint32_t WriteAccessRecord(CServiceBson& arena, int32_t index_id, const std::vector<TestKeyPart>& parts,
                           uint8_t flags, uint32_t next) {
  std::vector<KeyRange> ranges;
  for (const TestKeyPart& part : parts) {
    KeyRange range{};
    range.column = 1;
    range.code = part.code;
    range.value_type = part.value_type;
    range.empty = part.empty ? 1 : 0;
    range.low = part.low;
    range.high = part.high;
    range.low_expression = part.low_expression;
    if (!KeepText(arena, range.low) || !KeepText(arena, range.high)) return 0;
    ranges.push_back(range);
  }
  uint8_t* place = nullptr;
  uint32_t handle = 0;
  if (AllocRecord(arena, IndexAccessRecordSize(static_cast<uint32_t>(parts.size())), place, handle) != 0) return 0;
  IndexAccessRecord record{};
  record.index_id = index_id;
  // Matches the column number 1 given to each range above.
  record.key_columns[0] = 1;
  record.part_count = static_cast<uint8_t>(parts.size());
  record.scan_flags = flags;
  record.next = next;
  StoreRecord(place, record);
  for (size_t p = 0; p < ranges.size(); ++p) StoreRecord(place + KeyRangeOffset(static_cast<uint32_t>(p)), ranges[p]);
  return handle;
}

}  // namespace trelun::testing
