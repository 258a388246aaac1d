#pragma once
// Cells and stored JSON documents for record tests.
#include <cstring>
#include <string>
#include <string_view>

#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell.h"
#include "server/storage/records/stored_record_entries.h"

namespace trelun::testing {

inline ValueCell TextCell(std::string_view text) {
  return BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
}

// A stored JSON document without key index: the header, then the text.
inline std::string StoredJson(std::string_view text, uint16_t members = 1) {
  StoredJsonHeader header{members, 0, static_cast<int32_t>(sizeof(StoredJsonHeader)),
                          static_cast<int32_t>(text.size())};
  std::string document(sizeof header, '\0');
  std::memcpy(document.data(), &header, sizeof header);
  document.append(text);
  return document;
}

inline ValueCell JsonCell(const std::string& document) {
  return BytesCell(ValueType::Json, document.data(), static_cast<uint32_t>(document.size()));
}

inline std::string_view CellText(const ValueCell& cell) { return {cell.Text(), cell.length}; }

}  // namespace trelun::testing
