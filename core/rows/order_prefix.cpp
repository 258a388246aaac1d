#include "core/rows/order_prefix.h"

#include <algorithm>

#include "core/collation/collation.h"
#include "core/rows/cell_order.h"
#include "core/values/cell/unsigned_bigint.h"

namespace trelun {

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;

uint64_t IntegerBits(int64_t value) { return static_cast<uint64_t>(value) ^ kSignBit; }

bool IsNullish(ValueType type) { return type == ValueType::Null || type == ValueType::None; }

// The bits of a key, inverted for a descending column; 0 stays reserved.
uint64_t Directed(uint64_t bits, bool descending) {
  if (descending) bits = ~bits;
  return std::max<uint64_t>(bits, 1);
}

}  // namespace

uint64_t CellOrderPrefix(const ValueCell& cell, bool descending) {
  uint64_t bits = 0;
  switch (cell.type) {
    case ValueType::Int: bits = IntegerBits(cell.Int()); break;
    case ValueType::Bigint:
      // An unsigned number above 2^63-1 shares INT64_MAX's key; the rows
      // order them.
      bits = IsAboveSignedBigint(cell) ? UINT64_MAX : IntegerBits(cell.Bigint());
      break;
    case ValueType::Null:
    case ValueType::None: bits = 0; break;  // before every number
    default: return kNoOrderPrefix;
  }
  return Directed(bits, descending);
}

OrderPrefixRule OrderPrefixRule::For(const ValueCell& cell) {
  OrderPrefixRule rule;
  if (cell.type == ValueType::Int || cell.type == ValueType::Bigint) {
    rule.kind = Kind::kIntegers;
  } else if (cell.type == ValueType::Varchar && cell.Text() != nullptr && !cell.IsJsonText()) {
    // A cell of a binary or _bin collation makes every comparison with it
    // byte for byte, so keys serve only among cells of one text order.
    rule.text_order = TextOrderOf(cell);
    rule.text = TextOrderPrefix::For(ColumnKindOf(rule.text_order));
    if (rule.text != nullptr) rule.kind = Kind::kTexts;
  }
  return rule;
}

uint64_t OrderPrefixRule::Of(const ValueCell& cell, bool descending) const {
  if (IsNullish(cell.type)) return Directed(0, descending);  // before every number and text
  switch (kind) {
    case Kind::kIntegers:
      return CellOrderPrefix(cell, descending);
    case Kind::kTexts:
      // A null text sorts after every text: it has no key.
      // A JSON value's text does not order as the value does: no key.
      if (cell.type != ValueType::Varchar || cell.Text() == nullptr || cell.IsJsonText() ||
          TextOrderOf(cell) != text_order) {
        return kNoOrderPrefix;
      }
      return Directed(text->Key(cell.Text(), static_cast<int32_t>(cell.length)), descending);
    default:
      return kNoOrderPrefix;
  }
}

}  // namespace trelun
