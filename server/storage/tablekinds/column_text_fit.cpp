/*
 * Holds a text to its column's declared length, counted in UTF-8 characters and not in bytes.
 */
#include "server/storage/tablekinds/column_text_fit.h"

#include "core/common/result_codes.h"
#include "core/text/sql_mode.h"
#include "core/text/utf8_char.h"

namespace trelun {

// A result of 0 means no limit. The definition's length goes before the field's unless it is 0.
uint32_t DeclaredCharacters(ValueType column_type, const FieldInfo& field, const TableFieldInfo* definition) {
  if (column_type != ValueType::Char && column_type != ValueType::Varchar) return 0;
  if (definition != nullptr && definition->m_nLength != 0) return definition->m_nLength;
  return field.m_nLength;
}

int32_t FitTextToColumn(ValueCell& cell, uint32_t characters, bool strict, int32_t* warning) {
  // A character takes at least one byte, so a text of no more bytes than the limit needs no
  // counting.
  if (characters == 0 || cell.type != ValueType::Varchar || cell.length <= characters) return kOk;
  const auto* text = reinterpret_cast<const uint8_t*>(cell.Text());
  uint32_t length = cell.length;
  // A closing NUL is not part of the text.
  if (text[length - 1] == '\0') --length;
  uint32_t at = 0;
  uint32_t counted = 0;
  while (at < length && counted < characters) {
    at += static_cast<uint32_t>(Utf8CharSize(text + at, length - at));
    ++counted;
  }
  // With a limit of 2, the four bytes of 'aéb' stop the count at byte 3, so the text is too long
  // and is cut there, between characters.
  if (at >= length) return kOk;
  if (strict) return kDataTooLongForColumn;
  cell.length = at;
  *warning = kDataTooLongForColumn;
  return kOk;
}

bool IsStrictSqlMode(uint32_t mode) {
  return (mode & (sql_mode::kStrictTransTables | sql_mode::kStrictAllTables)) != 0;
}

}  // namespace trelun
