#include "server/storage/tablekinds/saved_values.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/encoding/field_sizes.h"
#include "core/encoding/stored_payload.h"
#include "core/session/service_bson.h"
#include "server/storage/tablekinds/statement_access.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

constexpr uint8_t kExtraJsonColumnNumber = 254;

bool Saved(const ValueCell& cell) {
  if (cell.type == ValueType::None || cell.type == ValueType::Null) return false;
  return !(cell.type == ValueType::Blob && cell.length == 0);
}

}  // namespace

int32_t SaveRowValues(CExecuteContext& context, const ValueCell* cells, uint32_t slot_count, bool json_slot,
                      uint32_t* handle) {
  *handle = 0;
  if (context.arena == nullptr) return kNullArgument;
  uint32_t last = 0;
  for (uint32_t slot = 0; slot < slot_count; ++slot) {
    const ValueCell& cell = cells[slot];
    if (!Saved(cell)) continue;
    const int32_t size = GetValueDataSize(cell);
    if (size < 0) return kInvalidData;
    uint8_t* place = nullptr;
    uint32_t link = 0;
    const auto bytes = static_cast<uint32_t>(sizeof(SavedValueLink)) + static_cast<uint32_t>(size) + 1;
    if (const int32_t code = context.arena->AllocStringSpace(bytes, link, place); code != kOk) return code;
    std::memset(place, 0, bytes);
    SavedValueLink head{};
    head.type = static_cast<uint8_t>(cell.type);
    const bool json_column = json_slot && slot + 1 == slot_count && cell.type == ValueType::Json;
    head.column = json_column ? kExtraJsonColumnNumber : static_cast<uint8_t>(slot + 1);
    head.size = static_cast<uint32_t>(size);
    std::memcpy(place, &head, sizeof head);
    if (const int32_t code = StoreToBuffer(place + sizeof head, cell); code != kOk) return code;
    // Links are chained in slot order: the previous one names this one.
    if (last == 0) {
      *handle = link;
    } else if (uint8_t* previous = ArenaItem(context, last); previous != nullptr) {
      std::memcpy(previous + offsetof(SavedValueLink, next), &link, sizeof link);
    } else {
      return kNullArgument;
    }
    last = link;
  }
  return kOk;
}

}  // namespace trelun
