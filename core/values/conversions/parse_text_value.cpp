#include "core/values/conversions/parse_text_value.h"

#include <cstring>
#include <string_view>

#include "core/dates/date_text_parse.h"
#include "core/values/cell/number_text.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {

using value_detail::DropOldText;

bool ParseTextValue(ValueCell& cell, ValueType target) {
  if (cell.type != ValueType::Varchar) return false;
  std::string_view text(cell.Text() == nullptr ? "" : cell.Text(), cell.Text() == nullptr ? 0 : cell.length);
  // The text's own bytes 4-6 (flag, width, collation) do not describe a
  // number.
  auto as_number = [&cell]() {
    DropOldText(cell);
    cell.sign = 0;
    cell.scale = 0;
    cell.collation = 0;
  };
  switch (target) {
    case ValueType::Int:
    case ValueType::TinyInt:
    case ValueType::SmallInt: {
      int32_t v = TextToInt(text);
      as_number();
      SetValueInt(cell, v);
      return true;
    }
    case ValueType::Bigint: {
      int64_t v = TextToBigint(text);
      as_number();
      SetValueBigint(cell, v);
      return true;
    }
    case ValueType::Double: {
      double v = TextToDouble(text);
      as_number();
      cell.SetDouble(v, ValueType::Double);
      return true;
    }
    case ValueType::Decimal: {
      ValueCell parsed{};
      (void)DecimalFromText(text, parsed);  // text that is no number reads as NULL
      // The text is released only after it has been read.
      DropOldText(cell);
      std::memcpy(&cell, &parsed, kDecimalCellBytes);
      return true;
    }
    case ValueType::DateTime:
    case ValueType::Date:
    case ValueType::Time: {
      ValueCell parsed{};
      ParseDateTextValue(text.data(), static_cast<uint32_t>(text.size()), target, parsed);
      DropOldText(cell);
      std::memcpy(&cell, &parsed, 16);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace trelun
