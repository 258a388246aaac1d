#include "server/storage/records/column_text_fit.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/text/sql_mode.h"
#include "core/text/utf8_char.h"

namespace trelun {

uint32_t CharactersEnd(const uint8_t* text, uint32_t length, uint32_t characters) {
  uint32_t at = 0;
  uint32_t counted = 0;
  while (at < length && counted < characters) {
    at += static_cast<uint32_t>(Utf8CharSize(text + at, length - at));
    ++counted;
  }
  return at;
}

bool TextLongerThan(const ValueCell& cell, uint32_t characters) {
  if (cell.type != ValueType::Varchar || cell.length <= characters) return false;
  const auto* text = reinterpret_cast<const uint8_t*>(cell.Text());
  uint32_t length = cell.length;
  if (text[length - 1] == '\0') --length;
  return CharactersEnd(text, length, characters) < length;
}

uint32_t DeclaredCharacters(ValueType column_type, const FieldInfo& field, const TableFieldInfo* definition) {
  if (column_type != ValueType::Char && column_type != ValueType::Varchar) return 0;
  if (definition != nullptr && definition->m_nLength != 0) return definition->m_nLength;
  return field.m_nLength;
}

int32_t FitTextToColumn(ValueCell& cell, uint32_t characters, bool strict, int32_t* warning,
                        CTrelunBufferPool* pool) {
  if (characters == 0 || cell.type != ValueType::Varchar || cell.length <= characters) return kOk;
  const auto* text = reinterpret_cast<const uint8_t*>(cell.Text());
  uint32_t length = cell.length;
  const bool ends_in_nul = text[length - 1] == '\0';
  if (ends_in_nul) --length;
  const uint32_t at = CharactersEnd(text, length, characters);
  if (at >= length) return kOk;
  if (strict) return kDataTooLongForColumn;
  *warning = kDataTooLongForColumn;
  if (!ends_in_nul) {
    cell.length = at;
    return kOk;
  }
  // A text that ends in its NUL keeps one after the cut.
  if (pool == nullptr) return kNullArgument;
  auto* cut = static_cast<char*>(pool->Alloc(at + 1));
  if (cut == nullptr) return kOutOfMemory;
  std::memcpy(cut, text, at);
  cut[at] = '\0';
  const uint8_t collation = cell.collation;
  ReplaceValue(cell, BytesCell(ValueType::Varchar, cut, at + 1));
  cell.collation = collation;
  return kOk;
}

bool IsStrictSqlMode(uint32_t mode) {
  return (mode & (sql_mode::kStrictTransTables | sql_mode::kStrictAllTables)) != 0;
}

}  // namespace trelun
