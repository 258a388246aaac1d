#include "server/sql/evaluator/value_compare.h"

#include "core/rows/cell_order.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/conversions/value_conversions.h"
#include "server/sql/functions/json_comparison.h"

namespace trelun {
namespace {

bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }

// Both texts in the order asked for: the predicates take the case rule
// from the cells' collation bytes only.
int32_t OrderOf(const ValueCell& a, const ValueCell& b, TextOrder text_order) {
  if (text_order != TextOrder::kCollation && a.type == ValueType::Varchar && b.type == ValueType::Varchar) {
    return CompareCellOrder(a, b, CommonTextOrder(text_order, TextOrderOf(a, b)));
  }
  if (CompareLess(a, b) != 0) return -1;
  return CompareGreater(a, b) != 0 ? 1 : 0;
}

bool Holds(uint8_t op, int32_t order) {
  switch (op) {
    case 22: return order > 0;
    case 23: return order >= 0;
    case 24: return order < 0;
    case 25: return order <= 0;
    default: return false;
  }
}

// An order operator on a pair the predicates may leave without order (a
// BLOB against a number): neither relation then holds.
uint8_t OrderTruth(uint8_t op, const ValueCell& a, const ValueCell& b, TextOrder text_order) {
  if (text_order != TextOrder::kCollation && a.type == ValueType::Varchar && b.type == ValueType::Varchar) {
    return Holds(op, CompareCellOrder(a, b, CommonTextOrder(text_order, TextOrderOf(a, b)))) ? kAnswerTrue
                                                                                              : kAnswerFalse;
  }
  int32_t holds = 0;
  switch (op) {
    case 22: holds = CompareGreater(a, b); break;
    case 23: holds = CompareGreaterEqual(a, b); break;
    case 24: holds = CompareLess(a, b); break;
    case 25: holds = CompareLessEqual(a, b); break;
    default: break;
  }
  return holds != 0 ? kAnswerTrue : kAnswerFalse;
}

// A comparison operator over two non-NULL values, one of them JSON.
uint8_t JsonTruth(uint8_t op, const ValueCell& a, const ValueCell& b) {
  int order = 0;
  if (!CompareAsJson(a, b, &order)) return kAnswerUnknown;
  switch (op) {
    case 19:
    case 20: return order == 0 ? kAnswerTrue : kAnswerFalse;
    case 21: return order != 0 ? kAnswerTrue : kAnswerFalse;
    default: return Holds(op, order) ? kAnswerTrue : kAnswerFalse;
  }
}

bool IsNumberCell(const ValueCell& c) {
  const bool integer = (c.type == ValueType::Int || c.type == ValueType::Bigint) && c.owner == 0;  // not ENUM/SET
  return integer || c.type == ValueType::Double || c.type == ValueType::Decimal;
}

bool IsDateCell(const ValueCell& c) {
  return c.type == ValueType::Date || c.type == ValueType::DateTime || c.type == ValueType::Time;
}

// Whether BETWEEN must read its texts as numbers: a text and a number among
// the three and no date or time.
bool ComparesTextAsNumbers(const ValueCell* const (&cells)[3]) {
  bool text = false;
  bool number = false;
  for (const ValueCell* c : cells) {
    // A JSON value compares as JSON with each bound.
    if (IsDateCell(*c) || c->IsJsonText() || c->IsJsonScalar()) return false;
    text = text || c->type == ValueType::Varchar;
    number = number || IsNumberCell(*c);
  }
  return text && number;
}

}  // namespace

uint8_t BetweenTruth(uint8_t low_op, uint8_t high_op, const ValueCell& x, const ValueCell& low,
                     const ValueCell& high) {
  const ValueCell* cells[3] = {&x, &low, &high};
  ValueCell numbers[3]{};
  if (ComparesTextAsNumbers(cells)) {
    for (int i = 0; i < 3; ++i) {
      if (cells[i]->type != ValueType::Varchar) continue;
      // Text always reads as the number it begins with (0 when none).
      (void)ConvertOperand(*cells[i], ValueType::Double, numbers[i], false);
      cells[i] = &numbers[i];
    }
  }
  const uint8_t above = CompareTruth(low_op, *cells[0], *cells[1], TextOrder::kCollation);
  const uint8_t below = CompareTruth(high_op, *cells[0], *cells[2], TextOrder::kCollation);
  if (above == kAnswerFalse || below == kAnswerFalse) return kAnswerFalse;
  return above == kAnswerTrue && below == kAnswerTrue ? kAnswerTrue : kAnswerUnknown;
}

int32_t CompareValueCells(const ValueCell& a, const ValueCell& b, TextOrder text_order) {
  const bool a_null = IsNullish(a);
  const bool b_null = IsNullish(b);
  if (a_null || b_null) return a_null == b_null ? 0 : (a_null ? -1 : 1);
  int json_order = 0;
  if (IsJsonComparison(a, b) && CompareAsJson(a, b, &json_order)) return json_order;
  if (a.type == b.type) return CompareCellOrder(a, b, CommonTextOrder(text_order, TextOrderOf(a, b)));
  if (a.type == ValueType::NoKey) return 1;
  if (b.type == ValueType::NoKey) return -1;
  return OrderOf(a, b, text_order);
}

int32_t CompareValueLists(const ValueCell* left, const ValueCell* right, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    const int32_t order = CompareValueCells(left[i], right[i], TextOrder::kCollation);
    if (order != 0) return order;
  }
  return 0;
}

int32_t CompareKey(const ValueCell* stored, const ValueCell* key, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    if (IsNullish(stored[i])) return -1;
    if (IsNullish(key[i])) return 1;
    const int32_t order = CompareValueCells(stored[i], key[i], TextOrder::kCollation);
    if (order != 0) return order;
  }
  return 0;
}

uint8_t CompareTruth(uint8_t op, const ValueCell& a, const ValueCell& b, TextOrder text_order) {
  if (op == 19) {
    if (IsNullish(a) || IsNullish(b)) return IsNullish(a) && IsNullish(b) ? kAnswerTrue : kAnswerFalse;
  } else if (IsNullish(a) || IsNullish(b)) {
    return kAnswerUnknown;
  }
  if (a.type == ValueType::ForeignRow || b.type == ValueType::ForeignRow) return kAnswerOuterValue;
  if (a.type == ValueType::NoRow || b.type == ValueType::NoRow) return kAnswerTrue;
  if (IsJsonComparison(a, b) && op >= 19 && op <= 25) return JsonTruth(op, a, b);
  switch (op) {
    case 19: return CheckValueEqual(a, b, text_order) == kEqualityTrue ? kAnswerTrue : kAnswerFalse;
    case 20: return CheckValueEqual(a, b, text_order);
    case 21: {
      const uint8_t equal = CheckValueEqual(a, b, text_order);
      if (equal == kEqualityTrue) return kAnswerFalse;
      return equal == kEqualityFalse ? kAnswerTrue : equal;
    }
    default: return OrderTruth(op, a, b, text_order);
  }
}

uint8_t CompareRowTruth(uint8_t op, const ValueCell* a, const ValueCell* b, uint8_t count, TextOrder text_order) {
  if (op == 19) {
    for (uint8_t i = 0; i < count; ++i) {
      if (CompareTruth(19, a[i], b[i], text_order) != kAnswerTrue) return kAnswerFalse;
    }
    return kAnswerTrue;
  }
  if (op == 20 || op == 21) {
    uint8_t answer = kAnswerTrue;
    for (uint8_t i = 0; i < count; ++i) {
      const uint8_t pair = CompareTruth(20, a[i], b[i], text_order);
      if (pair == kAnswerFalse) {
        answer = kAnswerFalse;
        break;
      }
      if (pair != kAnswerTrue && answer == kAnswerTrue) answer = pair;
    }
    if (op == 20 || answer > kAnswerTrue) return answer;
    return answer == kAnswerTrue ? kAnswerFalse : kAnswerTrue;
  }
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t equal = CompareTruth(20, a[i], b[i], text_order);
    if (equal == kAnswerTrue) continue;
    if (equal != kAnswerFalse) return equal;
    return CompareTruth(op, a[i], b[i], text_order);
  }
  return op == 23 || op == 25 ? kAnswerTrue : kAnswerFalse;
}

}  // namespace trelun
