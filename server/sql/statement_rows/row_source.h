#pragma once
// One row's values as the row rules, key builders and CHECK constraints read
// them: a stored record image (an old row) or one value cell per column
// slot (a new row being collected).
#include <cstdint>

namespace trelun {

enum class RowSourceKind : uint8_t {
  kStoredImage = 1,  // data: the stored record, length its bytes
  kValueCells = 3,   // data: ValueCell[length], one per column slot
};

struct RowSource {
  RowSourceKind kind = RowSourceKind::kValueCells;
  uint32_t length = 0;
  const void* data = nullptr;
};

}  // namespace trelun
