#include "core/maps/value_key_equal.h"

#include <cstring>

#include "core/collation/collation.h"
#include "core/common/dcheck.h"
#include "core/json/json_text_compare.h"
#include "core/maps/value_key_hash.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/text_order_of.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/compare/value_hash.h"
#include "core/values/conversions/hex_literal.h"

namespace trelun {
namespace {

bool IsNumber(ValueType t) {
  return t == ValueType::Int || t == ValueType::Bigint || t == ValueType::Double || t == ValueType::Decimal;
}

bool TextsEqual(const ValueCell& a, const ValueCell& b) {
  if (a.Text() == nullptr || b.Text() == nullptr) return a.Text() == b.Text();
  const int32_t kind = ColumnKindOf(TextOrderOf(a, b));
  // Lengths may or may not count a NUL; the collation ignores trailing NULs.
  // A length of 0 would make it read up to a NUL: such a text is empty.
  const char* text_a = a.length == 0 ? "" : a.Text();
  const char* text_b = b.length == 0 ? "" : b.Text();
  return CharCompare(text_a, static_cast<int32_t>(a.length), text_b, static_cast<int32_t>(b.length), false, kind) == 0;
}

bool SameBytes(const ValueCell& a, const ValueCell& b) {
  if (a.length != b.length) return false;
  if (a.Text() == nullptr || b.Text() == nullptr) return a.Text() == b.Text() || a.length == 0;
  return std::memcmp(a.Text(), b.Text(), a.length) == 0;
}

// The hash contribution of a column whose hash only adds to the
// accumulator (numbers, dates and times).
uint64_t AddedHash(const ValueCell& cell) {
  uint64_t h = 0;
  AddValueKeyColumn(cell, h);
  return h;
}

// Numbers that the predicates call equal through a common form (a BIGINT
// against a DOUBLE that rounds it) but that hash apart are kept apart.
bool NumbersEqual(const ValueCell& a, const ValueCell& b) {
  if (a.type == ValueType::Int && b.type == ValueType::Int) return a.Int() == b.Int();
  if (a.type == ValueType::Bigint && b.type == ValueType::Bigint && a.sign == b.sign) return a.Bigint() == b.Bigint();
  return HashValue(a) == HashValue(b) && CompareEqual(a, b) != 0;
}

bool SameTypeEqual(const ValueCell& a, const ValueCell& b) {
  switch (a.type) {
    case ValueType::Varchar:
      return TextsEqual(a, b);
    case ValueType::Blob:
    case ValueType::Json:
    case ValueType::JsonArray:
      return SameBytes(a, b);
    case ValueType::HexLiteral:
      // Written forms differ (0x10, X'10'); the bytes, and with them the
      // number the hash is taken from, do not.
      return CompareHexLiteralBytes(a, b) == 0;
    case ValueType::DateTime:
    case ValueType::Date:
    case ValueType::Time:
      return AddedHash(a) == AddedHash(b) && CompareEqual(a, b) != 0;
    default:
      return CompareEqual(a, b) != 0;
  }
}

// Two JSON values are equal when their values are; a JSON value and a text
// are different keys, as they hash apart.
bool JsonKeysEqual(const ValueCell& a, const ValueCell& b) {
  int order = 0;
  if (a.IsJsonText() && b.IsJsonText() && CompareJsonTexts(TextBeforeNul(a), TextBeforeNul(b), &order)) {
    return order == 0;
  }
  return false;
}

}  // namespace

bool ValueKeyColumnEqual(const ValueCell& probe, const ValueCell& stored) {
  if (probe.type == ValueType::Null || stored.type == ValueType::Null) return probe.type == stored.type;
  if (probe.IsJsonText() || stored.IsJsonText()) return JsonKeysEqual(probe, stored);
  if (IsNumber(probe.type) && IsNumber(stored.type)) return NumbersEqual(probe, stored);
  return probe.type == stored.type && SameTypeEqual(probe, stored);
}

bool ValueKeysEqual(const ValueCell* probe, const ValueCell* stored, int32_t columns) {
  TRELUN_DCHECK(columns >= 0 && (columns == 0 || (probe != nullptr && stored != nullptr)));
  for (int32_t i = 0; i < columns; ++i) {
    if (!ValueKeyColumnEqual(probe[i], stored[i])) return false;
  }
  return true;
}

}  // namespace trelun
