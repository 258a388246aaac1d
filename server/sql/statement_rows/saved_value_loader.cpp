/*
 * Walks a chain of saved values link by link and turns it back into one cell per column slot.
 * LoadRowValues wraps the statement arena in a byte source and passes it to LoadSavedValues, which
 * checks and decodes each link. A refused chain leaves the cells filled so far as they are, so the
 * result code must be looked at before the cells.
 */
#include "server/sql/statement_rows/saved_value_loader.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/encoding/stored_payload.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/sql/statement_rows/statement_access.h"

namespace trelun {
namespace {

constexpr uint8_t kExtraJsonColumnNumber = 254;

class ArenaBytes final : public ISavedValueBytes {
 public:
  explicit ArenaBytes(const CExecuteContext& context) : context_(context) {}
  const uint8_t* At(uint32_t handle, uint32_t size) const override {
    return ArenaItemSized(context_, handle, size);
  }

 private:
  const CExecuteContext& context_;
};

// The slot a link names, or slot_count when it names none.
uint32_t LinkSlot(const SavedValueLink& link, uint32_t slot_count, bool json_slot) {
  if (link.column == kExtraJsonColumnNumber) return json_slot ? slot_count - 1 : slot_count;
  // Column 0 is refused before the subtraction, which would wrap; column 3 gives slot 2.
  if (link.column == 0 || link.column > slot_count) return slot_count;
  const uint32_t slot = link.column - 1u;
  // The extra JSON column is reached by its own number only.
  return json_slot && slot + 1 == slot_count ? slot_count : slot;
}

bool SavedType(uint8_t type, bool null_allowed) {
  const auto t = static_cast<ValueType>(type);
  return t != ValueType::None && (t != ValueType::Null || null_allowed);
}

}  // namespace

int32_t LoadSavedValues(const ISavedValueBytes& bytes, uint32_t first, ValueCell* cells, uint32_t slot_count,
                        bool json_slot, bool* linked) {
  if (cells == nullptr || (json_slot && slot_count == 0)) return kNullArgument;
  for (uint32_t slot = 0; slot < slot_count; ++slot) {
    cells[slot].Clear();
    cells[slot].type = ValueType::Null;
    if (linked != nullptr) linked[slot] = false;
  }
  // After a link for slot 2 this is 3, so a second link for slot 2 or one for slot 1 is refused,
  // and the walk ends after at most slot_count links.
  uint32_t next_allowed = 0;  // links come in slot order, each slot once
  for (uint32_t handle = first; handle != 0;) {
    const uint8_t* place = bytes.At(handle, sizeof(SavedValueLink));
    if (place == nullptr) return kInvalidData;
    SavedValueLink link;
    std::memcpy(&link, place, sizeof link);
    const uint32_t slot = LinkSlot(link, slot_count, json_slot);
    if (slot >= slot_count || slot < next_allowed || !SavedType(link.type, linked != nullptr)) return kInvalidData;
    // The head's 12 bytes are added to the size below: a size above 4294967283 would wrap to a
    // small sum and pass the range check with too few bytes.
    if (link.size > UINT32_MAX - sizeof(SavedValueLink)) return kInvalidData;
    next_allowed = slot + 1;
    if (linked != nullptr) linked[slot] = true;
    if (static_cast<ValueType>(link.type) == ValueType::Null) {
      if (link.size != 0) return kInvalidData;
      handle = link.next;
      continue;
    }
    // Asked for again from the link's start, now that the size is known: a 5-byte value needs 17
    // bytes in one place.
    const uint8_t* whole = bytes.At(handle, static_cast<uint32_t>(sizeof link) + link.size);
    if (whole == nullptr) return kInvalidData;
    if (const int32_t code =
            LoadFromBuffer(static_cast<ValueType>(link.type), whole + sizeof link, link.size, cells[slot]);
        code != kOk) {
      return code;
    }
    handle = link.next;
  }
  return kOk;
}

int32_t LoadRowValues(const CExecuteContext& context, uint32_t first, ValueCell* cells, uint32_t slot_count,
                      bool json_slot, bool* linked) {
  return LoadSavedValues(ArenaBytes(context), first, cells, slot_count, json_slot, linked);
}

}  // namespace trelun
