#pragma once
// A row's saved-value chain: the values an INSERT collected, or the new
// values of the columns an UPDATE changed, kept in the statement arena so
// that the row's record is built from exactly them at its step, in a replay
// and on a peer, without evaluating the statement's expressions again
// (NOW(), RAND() and sequences would differ).
#include <cstddef>
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct CExecuteContext;

// One link: the value's stored form follows the 12 bytes.
struct SavedValueLink {
  uint8_t type;     // ValueType
  uint8_t column;   // column slot + 1; 254 for the extra JSON column
  uint8_t reserved2[2];
  uint32_t size;    // bytes of the stored value
  uint32_t next;    // handle of the next link, 0 in the last
} __attribute__((packed));
static_assert(sizeof(SavedValueLink) == 12);
static_assert(offsetof(SavedValueLink, size) == 4);
static_assert(offsetof(SavedValueLink, next) == 8);

// Writes the chain of `cells` (one per column slot, the extra JSON column
// last when `json_slot`): absent and NULL values and empty BLOBs get no
// link. *handle is its first link, 0 when no value got one.
[[nodiscard]] int32_t SaveRowValues(CExecuteContext& context, const ValueCell* cells, uint32_t slot_count,
                                    bool json_slot, uint32_t* handle);

// An updated row's chain: one link for each slot `changed` marks, a NULL
// or an empty value included (a NULL link has size 0), none for the slots
// the row keeps.
[[nodiscard]] int32_t SaveChangedValues(CExecuteContext& context, const ValueCell* cells, const bool* changed,
                                        uint32_t slot_count, bool json_slot, uint32_t* handle);

}  // namespace trelun
