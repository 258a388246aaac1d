#include "server/storage/btree/key_conditions.h"

#include "core/rows/cell_order.h"

namespace trelun {

bool KeyKindHolds(uint8_t kind, int32_t sign_low, int32_t sign_high, bool* known) {
  *known = true;
  switch (kind) {
    case kKindEqual: return sign_low == 0;
    case kKindNotEqual: return sign_low != 0;
    case kKindGreater: return sign_low > 0;
    case kKindGreaterEqual: return sign_low >= 0;
    case kKindLess: return sign_low < 0;
    case kKindLessEqual: return sign_low <= 0;
    case kKindBetween: return sign_low >= 0 && sign_high <= 0;
    case kKindBetweenOpenLow: return sign_low > 0 && sign_high <= 0;
    case kKindBetweenOpenHigh: return sign_low >= 0 && sign_high < 0;
    case kKindBetweenOpen: return sign_low > 0 && sign_high < 0;
    default: *known = false; return false;
  }
}

}  // namespace trelun

namespace trelun {

bool KeyValueHolds(const KeyCondition& condition, const ValueCell& value, bool* known) {
  *known = true;
  bool is_null = value.type == ValueType::Null;
  if (condition.kind == kKindIsNull) return is_null;
  if (condition.kind == kKindIsNotNull) return !is_null;
  if (is_null) {
    KeyKindHolds(condition.kind, 0, 0, known);
    return false;
  }
  return KeyKindHolds(condition.kind, CompareCellOrder(value, condition.low), CompareCellOrder(value, condition.high),
                      known);
}

}  // namespace trelun

namespace trelun {

int32_t RangeColumn(const KeyConditionList& list) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.items[i].kind != kKindEqual) return i;
  }
  return list.count - 1;
}

int32_t ContinueScanBySign(uint8_t kind, bool forward, int32_t sign) {
  if (forward) {
    switch (kind) {
      case kKindLess: case kKindBetweenOpenHigh: case kKindBetweenOpen: return sign > 0 ? 1 : 0;
      case kKindLessEqual: case kKindEqual: case kKindBetween: case kKindBetweenOpenLow: return sign >= 0 ? 1 : 0;
      default: return 1;
    }
  }
  switch (kind) {
    case kKindGreater: case kKindBetweenOpenLow: case kKindBetweenOpen: return sign < 0 ? 1 : 0;
    case kKindGreaterEqual: case kKindEqual: case kKindBetween: case kKindBetweenOpenHigh: return sign <= 0 ? 1 : 0;
    default: return 1;
  }
}

}  // namespace trelun
