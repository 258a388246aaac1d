#include "core/values/conversions/value_text_form.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/dates/date_text.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/double_text.h"
#include "core/values/conversions/member_text.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

int Finish(char* buffer, char* end) {
  *end = '\0';
  return static_cast<int>(end - buffer);
}

template <typename T>
int WriteInteger(T value, char* buffer) {
  return Finish(buffer, std::to_chars(buffer, buffer + kValueTextSize - 1, value).ptr);
}

bool IsEmptyKind(ValueType t) { return t == ValueType::None || t == ValueType::Null; }

// The side's contribution: its text when VARCHAR, an ENUM or SET value's
// members, its text form otherwise (written into the scratch buffer), or
// nothing. False when the pool has no room for a SET value's text.
bool Contribution(const ValueCell& cell, char* scratch, CTrelunBufferPool& pool, std::string_view* text) {
  if (IsMemberValue(cell)) return ReadMemberText(cell, scratch, kValueTextSize, &pool, text);
  if (cell.type == ValueType::Varchar) {
    *text = TextBeforeNul(cell);
    return true;
  }
  const int length = WriteValueText(cell, scratch);
  *text = length < 0 ? std::string_view{} : std::string_view(scratch, static_cast<size_t>(length));
  return true;
}

// Copies one side into the result: a copy whose text lives in the pool.
[[nodiscard]] int32_t CopySide(ValueCell& result, CTrelunBufferPool& pool, const ValueCell& side) {
  ValueCell copy{};
  CopyValue(copy, pool, side);
  const bool failed = copy.type == ValueType::Null && !IsEmptyKind(side.type);
  result.Clear();
  std::memcpy(&result, &copy, sizeof result);
  return failed ? kOutOfMemory : kOk;
}

}  // namespace

int WriteValueText(const ValueCell& cell, char* buffer) {
  switch (cell.type) {
    case ValueType::Int:
      return WriteInteger(cell.Int(), buffer);
    case ValueType::Bigint:
      if (cell.sign != 0) return WriteInteger(static_cast<uint64_t>(cell.Bigint()), buffer);
      return WriteInteger(cell.Bigint(), buffer);
    case ValueType::Double:
      return WriteDoubleText(cell.Double(), buffer);
    case ValueType::DateTime:
      // The scale byte holds the fraction digits the value shows (NOW(3)).
      return static_cast<uint8_t>(DateTimeToText(cell.Double(), buffer, cell.scale > 0 ? cell.scale : 0));
    case ValueType::Time:
      return static_cast<uint8_t>(TimeToText(TimePartsOf(cell), buffer));
    case ValueType::Date:
      return static_cast<uint8_t>(DateToText(DatePartsOf(cell), buffer));
    case ValueType::Decimal:
      return DecimalToText(cell, buffer);
    default:
      return -1;
  }
}

void FormatValueByKind(ValueCell& cell, char* buffer, int kind) {
  if (kind + 1 != static_cast<int>(cell.type)) return;
  const int length = WriteValueText(cell, buffer);
  if (length < 0) return;
  ReplaceValue(cell, BytesCell(ValueType::Varchar, buffer, static_cast<uint32_t>(length)));
}

int32_t ValueConcat(const ValueCell& a, CTrelunBufferPool& pool, const ValueCell& b, ValueCell& result) {
  if (IsEmptyKind(a.type)) return CopySide(result, pool, b);
  if (IsEmptyKind(b.type)) return CopySide(result, pool, a);
  char left_scratch[kValueTextSize];
  char right_scratch[kValueTextSize];
  std::string_view left;
  std::string_view right;
  const bool read = Contribution(a, left_scratch, pool, &left) && Contribution(b, right_scratch, pool, &right);
  const uint64_t joined = uint64_t{left.size()} + right.size();
  char* text = read && joined < CTrelunBufferPool::kMaxRequest ? static_cast<char*>(pool.Alloc(static_cast<uint32_t>(joined + 1)))
                                                       : nullptr;
  const uint8_t collation = a.type == ValueType::Varchar ? a.collation
                            : b.type == ValueType::Varchar ? b.collation : 0;
  if (text == nullptr) {
    result.SetStringRef(nullptr, 0, collation);
    return kOutOfMemory;
  }
  if (!left.empty()) std::memcpy(text, left.data(), left.size());
  if (!right.empty()) std::memcpy(text + left.size(), right.data(), right.size());
  text[joined] = '\0';
  result.SetStringRef(text, static_cast<uint32_t>(joined + 1), collation);
  return kOk;
}

}  // namespace trelun
