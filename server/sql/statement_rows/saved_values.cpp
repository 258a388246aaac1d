/*
 * Writes cells into the statement arena as a chain of 12-byte heads, each followed by its value's
 * stored bytes. Both entry points run SaveLinks with their own test for which slots to keep; it
 * calls AppendLink in rising slot order, the order LoadSavedValues insists on. *handle is set with
 * the first link, so after a later failure it names a partial chain and counts only with kOk.
 */
#include "server/sql/statement_rows/saved_values.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/encoding/field_sizes.h"
#include "core/encoding/stored_payload.h"
#include "core/session/service_bson.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

constexpr uint8_t kExtraJsonColumnNumber = 254;

bool Saved(const ValueCell& cell) { return cell.type != ValueType::None && cell.type != ValueType::Null; }

// One link for the cell of `slot`, named by the previous link.
[[nodiscard]] int32_t AppendLink(CExecuteContext& context, const ValueCell& cell, uint32_t slot, uint32_t slot_count,
                                 bool json_slot, uint32_t* first, uint32_t* last) {
  const bool null = cell.type == ValueType::None || cell.type == ValueType::Null;
  const int32_t size = null ? 0 : GetValueDataSize(cell);
  if (size < 0) return kInvalidData;
  uint8_t* place = nullptr;
  uint32_t link = 0;
  // One byte more than head and value, zeroed below and not counted in head.size: a 5-byte value
  // takes 18 bytes and records 5.
  const auto bytes = static_cast<uint32_t>(sizeof(SavedValueLink)) + static_cast<uint32_t>(size) + 1;
  if (const int32_t code = context.arena->AllocStringSpace(bytes, link, place); code != kOk) return code;
  std::memset(place, 0, bytes);
  SavedValueLink head{};
  head.type = static_cast<uint8_t>(null ? ValueType::Null : cell.type);
  const bool last_slot = json_slot && slot + 1 == slot_count;
  // Of 5 slots with the JSON column last, slot 4 gets 254 when its cell is JSON or null, and slot
  // 2 gets 3.
  const bool json_column = last_slot && (null || cell.type == ValueType::Json);
  head.column = json_column ? kExtraJsonColumnNumber : static_cast<uint8_t>(slot + 1);
  head.size = static_cast<uint32_t>(size);
  std::memcpy(place, &head, sizeof head);
  if (!null) {
    // The link is not chained yet, so a failed store leaves the chain as it was.
    if (const int32_t code = StoreToBuffer(place + sizeof head, cell); code != kOk) return code;
  }
  // Links are chained in slot order: the previous one names this one.
  if (*last == 0) {
    *first = link;
  } else if (uint8_t* previous = ArenaItem(context, *last); previous != nullptr) {
    std::memcpy(previous + offsetof(SavedValueLink, next), &link, sizeof link);
  } else {
    return kNullArgument;
  }
  *last = link;
  return kOk;
}

// A chain of the slots `keep` names.
template <typename Keep>
[[nodiscard]] int32_t SaveLinks(CExecuteContext& context, const ValueCell* cells, uint32_t slot_count, bool json_slot,
                                uint32_t* handle, Keep keep) {
  *handle = 0;
  if (context.arena == nullptr) return kNullArgument;
  uint32_t last = 0;
  for (uint32_t slot = 0; slot < slot_count; ++slot) {
    if (!keep(slot)) continue;
    if (const int32_t code = AppendLink(context, cells[slot], slot, slot_count, json_slot, handle, &last);
        code != kOk) {
      return code;
    }
  }
  return kOk;
}

}  // namespace

int32_t SaveRowValues(CExecuteContext& context, const ValueCell* cells, uint32_t slot_count, bool json_slot,
                      uint32_t* handle) {
  // A skipped slot needs no link, because LoadSavedValues starts each cell at NULL.
  return SaveLinks(context, cells, slot_count, json_slot, handle, [&](uint32_t slot) { return Saved(cells[slot]); });
}

int32_t SaveChangedValues(CExecuteContext& context, const ValueCell* cells, const bool* changed, uint32_t slot_count,
                          bool json_slot, uint32_t* handle) {
  if (changed == nullptr) return kNullArgument;
  // A marked cell of type None is kept too, and AppendLink writes it as a NULL link.
  return SaveLinks(context, cells, slot_count, json_slot, handle, [&](uint32_t slot) { return changed[slot]; });
}

}  // namespace trelun
