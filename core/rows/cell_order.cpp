#include "core/rows/cell_order.h"

#include "core/collation/collation.h"
#include "core/json/json_text_compare.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/decimal/decimal.h"

namespace trelun {

namespace {

template <typename T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsNullish(ValueType t) { return t == ValueType::Null || t == ValueType::None; }
bool IsInteger(ValueType t) { return t == ValueType::Int || t == ValueType::Bigint; }
bool IsNumber(ValueType t) { return IsInteger(t) || t == ValueType::Double || t == ValueType::Decimal; }

// Texts and binary strings: a BLOB or hexadecimal literal against a text
// compares by bytes, as the predicates compare them.
bool IsString(ValueType t) { return t == ValueType::Varchar || t == ValueType::Blob || t == ValueType::HexLiteral; }

double DoubleOf(const ValueCell& c) {
  switch (c.type) {
    case ValueType::Int: return c.Int();
    case ValueType::Bigint:
      return IsUnsignedBigint(c) ? static_cast<double>(static_cast<uint64_t>(c.Bigint())) : static_cast<double>(c.Bigint());
    default: return c.Double();
  }
}

// A DECIMAL against another number, or a binary string against a text,
// exactly as the predicates compare them:
// through doubles, 9223372036854775807 and the DECIMAL 9223372036854775808
// would be one key.
int32_t CompareByPredicates(const ValueCell& a, const ValueCell& b) {
  if (CompareLess(a, b) != 0) return -1;
  return CompareGreater(a, b) != 0 ? 1 : 0;
}

int32_t CompareDecimals(const ValueCell& a, const ValueCell& b) {
  const int order = DecimalCompare(a, b);
  return order == kDecimalCompareUnordered ? 0 : order;
}

int32_t CompareSameType(const ValueCell& a, const ValueCell& b, TextOrder text_order) {
  switch (a.type) {
    case ValueType::Int:
    case ValueType::Time:  // day, hour, minute, second from the high byte down
    case ValueType::Date:  // year, month, day from the high bytes down
      return Order(a.Int(), b.Int());
    case ValueType::Bigint:
      return OrderIntegerCells(a, b);
    case ValueType::Double:
    case ValueType::DateTime:
      return Order(a.Double(), b.Double());
    case ValueType::Char:  // column types that a cell may still carry
    case ValueType::Clob:
    case ValueType::Varchar: {
      // Two JSON values order by their JSON types and values, not by how
      // they are written.
      int json_order = 0;
      if (a.IsJsonText() && b.IsJsonText() && CompareJsonTexts(TextBeforeNul(a), TextBeforeNul(b), &json_order)) {
        return json_order;
      }
      const int32_t order = CharCompare(a.Text(), static_cast<int32_t>(a.length), b.Text(),
                                        static_cast<int32_t>(b.length), false, ColumnKindOf(text_order));
      return Order(order, 0);
    }
    case ValueType::Decimal:
      return CompareDecimals(a, b);
    case ValueType::Blob:
      return CompareBlobBytes(a, b);
    default:
      return 0;
  }
}

int32_t CompareMixedTypes(const ValueCell& a, const ValueCell& b) {
  if (IsNullish(a.type) || IsNullish(b.type)) {
    return Order(IsNullish(a.type) ? 0 : 1, IsNullish(b.type) ? 0 : 1);
  }
  if (IsInteger(a.type) && IsInteger(b.type)) return OrderIntegerCells(a, b);
  if (IsNumber(a.type) && IsNumber(b.type)) {
    if (a.type == ValueType::Decimal || b.type == ValueType::Decimal) return CompareByPredicates(a, b);
    return Order(DoubleOf(a), DoubleOf(b));
  }
  if (IsString(a.type) && IsString(b.type)) return CompareByPredicates(a, b);
  return Order(static_cast<uint8_t>(a.type), static_cast<uint8_t>(b.type));
}

}  // namespace

int32_t CompareCellOrder(const ValueCell& a, const ValueCell& b, TextOrder text_order) {
  if (a.type == b.type) return CompareSameType(a, b, text_order);
  return CompareMixedTypes(a, b);
}

}  // namespace trelun
