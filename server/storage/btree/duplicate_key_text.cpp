#include "server/storage/btree/duplicate_key_text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text/utf8_cut.h"
#include "core/values/conversions/member_text.h"
#include "core/values/conversions/value_text_form.h"

namespace trelun {
namespace {

bool HoldsText(ValueType type) {
  return type == ValueType::Varchar || type == ValueType::Char || type == ValueType::Clob;
}

// One column's text (trailing zero bytes dropped); `buffer` holds the text
// form of a number, date or time.
std::string_view PieceOf(const ValueCell& cell, char* buffer) {
  if (cell.type == ValueType::None || cell.type == ValueType::Null) return {};
  std::string_view piece;
  if (HoldsText(cell.type)) {
    if (cell.Text() != nullptr) piece = std::string_view(cell.Text(), cell.length);
  } else if (IsMemberValue(cell)) {
    // An ENUM or SET key shows its members' names, as the row shows them;
    // a SET too long for the buffer shows none.
    if (!ReadMemberText(cell, buffer, kValueTextSize, nullptr, &piece)) piece = {};
  } else {
    const int length = WriteValueText(cell, buffer);
    if (length > 0) piece = std::string_view(buffer, static_cast<size_t>(length));
  }
  while (!piece.empty() && piece.back() == '\0') piece.remove_suffix(1);
  return piece;
}

std::string JoinedValues(const ValueCell* values, int32_t count) {
  std::string joined;
  char buffer[kValueTextSize];
  for (int32_t i = 0; i < count; ++i) {
    std::string piece = joined.empty() ? std::string() : std::string("-");
    piece += PieceOf(values[i], buffer);
    if (joined.size() + piece.size() > kDuplicateValuesLimit) {
      joined.append(piece, 0, WholeCharacterPrefix(piece, kDuplicateValuesLimit - joined.size()));
      joined += "...";
      break;
    }
    joined += piece;
  }
  return joined;
}

}  // namespace

void WriteDuplicateKeyText(const ValueCell* values, int32_t count, bool all_columns, const char* index_name,
                           size_t name_size, char* out, size_t size) {
  if (size == 0) return;
  const std::string_view name(index_name, index_name == nullptr ? 0 : strnlen(index_name, name_size));
  std::string text;
  if (count <= 0 || values[0].type == ValueType::Null || values[0].type == ValueType::None) {
    text = "null for key '";
  } else {
    text = "'" + JoinedValues(values, all_columns ? count : 1) + "' for key '";
  }
  text.append(name);
  text += "'";
  const size_t length = WholeCharacterPrefix(text, size - 1);  // room for the closing zero
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace trelun
