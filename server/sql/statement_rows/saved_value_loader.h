#pragma once
// Reading a row's saved-value chain back into one value cell per column
// slot, so that the row's record is built from exactly the values its
// INSERT collected. The chain lives in the statement arena, which may come
// from a peer or a replay: every link is checked before it is used.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct CExecuteContext;

// Where a chain's bytes are found: the `size` bytes at `handle`, or null
// when they do not all lie in one place the reader owns.
class ISavedValueBytes {
 public:
  virtual ~ISavedValueBytes() = default;
  virtual const uint8_t* At(uint32_t handle, uint32_t size) const = 0;
};

// Sets every cell of `cells` (slot_count, the extra JSON column last when
// `json_slot`) to NULL, then each linked slot to its saved value. Text,
// BLOB and JSON cells refer to the chain's bytes. kInvalidData for a link
// outside the bytes, naming no slot, or out of slot order (which also ends
// a chain that loops); the code of the value's load otherwise.
//
// With `linked` (slot_count flags) the chain is an updated row's: a NULL
// link is a column set to NULL, and each linked slot is marked; without
// it a NULL link is refused as an INSERT's chain never has one.
[[nodiscard]] int32_t LoadSavedValues(const ISavedValueBytes& bytes, uint32_t first, ValueCell* cells,
                                      uint32_t slot_count, bool json_slot, bool* linked = nullptr);

// The same over the statement arena of `context`.
[[nodiscard]] int32_t LoadRowValues(const CExecuteContext& context, uint32_t first, ValueCell* cells,
                                    uint32_t slot_count, bool json_slot, bool* linked = nullptr);

}  // namespace trelun
