/*
 * Brings a cell bound for a JSON column into stored document form, or refuses it. A cell already
 * of type Json is only checked and keeps its bytes, while a text is built into a new document in
 * the caller's pool. The cell is replaced as the last step, so a failed call leaves it unchanged.
 */
#include "server/storage/records/json_column_value.h"

#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_stored_value.h"
#include "core/messages/message_tables.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/records/stored_record_entries.h"

namespace trelun {

namespace {

// A stored document whose header accounts for exactly its bytes.
[[nodiscard]] int32_t CheckStoredDocument(const ValueCell& value) {
  StoredJsonHeader header;
  const auto* bytes = reinterpret_cast<const uint8_t*>(value.Text());
  if (value.length == 0) return kInvalidJsonTextIn;
  // The header's fields are read only once it has parsed. With end_offset 12 and text_length 30, a
  // length of 42 passes and 43 is refused.
  if (!ReadStoredJsonHeader(bytes, value.length, &header) ||
      static_cast<uint32_t>(header.end_offset) + static_cast<uint32_t>(header.text_length) != value.length) {
    return kInvalidJsonText;
  }
  return kOk;
}

bool IsText(ValueType type) {
  return type == ValueType::Varchar || type == ValueType::Char || type == ValueType::Clob;
}

int32_t Refuse(const char* reason, const char* name, uint32_t name_size, char* message, uint32_t message_size) {
  if (message != nullptr && message_size != 0) {
    // The name may fill its room without a NUL, so strnlen bounds what is printed.
    std::snprintf(message, message_size, "\"%s\" in value for column '%.*s'.", reason,
                  static_cast<int>(strnlen(name, name_size)), name);
  }
  return kInvalidJsonColumnValue;
}

}  // namespace

int32_t FitJsonColumnValue(CTrelunBufferPool& pool, const char* name, uint32_t name_size, ValueCell& value,
                           char* message, uint32_t message_size) {
  if (value.type == ValueType::Json) return CheckStoredDocument(value);
  // MySQL's words: a number, a date or a binary string is no JSON text.
  if (!IsText(value.type)) return Refuse("not a JSON text, may need CAST", name, name_size, message, message_size);
  const std::string_view text = TextBeforeNul(value);
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  const int32_t code = MakeStoredJsonValue(pool, text.data(), static_cast<int32_t>(text.size()), &bytes, &size);
  // Running out of memory says nothing about the text, so it must not turn into a refusal of the
  // value.
  if (code == kOutOfMemory) return code;
  if (code != kOk) {
    // An empty text also gives npos here, so it shares the wording for blank ones.
    const char* reason = text.find_first_not_of(" \t\r\n") == std::string_view::npos
                             ? "The document is empty."
                             : GetErrorText(MessageTable::English, code);
    return Refuse(reason, name, name_size, message, message_size);
  }
  ReplaceValue(value, BytesCell(ValueType::Json, reinterpret_cast<const char*>(bytes), size));
  return kOk;
}

}  // namespace trelun
