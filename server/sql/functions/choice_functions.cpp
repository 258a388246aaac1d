#include "server/sql/functions/choice_functions.h"

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/result_types.h"

namespace trelun {
namespace {

constexpr uint8_t kMostChoices = 255;

bool IsNumber(ValueType t) {
  return t == ValueType::Int || t == ValueType::Bigint || t == ValueType::Double || t == ValueType::Decimal;
}

// The form in which the arguments compare: a number type when a number is
// among them, else None (as they are).
ValueType ComparisonForm(const ValueCell* args, uint8_t count) {
  bool number = false;
  for (uint8_t i = 0; i < count; ++i) {
    if (args[i].type == ValueType::Double) return ValueType::Double;
    number = number || IsNumber(args[i].type);
  }
  return number ? ValueType::Decimal : ValueType::None;
}

// An argument in the number form the comparison takes: text by the number
// it begins with, 0 when it begins with none, a date or time by the number
// it spells, as MySQL reads them. False for
// a value that has no number.
bool AsNumber(const FunctionCall& call, const ValueCell& arg, ValueType form, ValueCell& value) {
  // A date or time among numbers is the number it spells (20240229).
  ValueCell spelled{};
  const ValueCell& source = TemporalNumberCell(arg, spelled) ? spelled : arg;
  if (ConvertValueTo(source, &call.pool, form, value, true) == kOk && !IsMissing(value)) return true;
  if (arg.type != ValueType::Varchar) return false;
  double number = 0;
  if (!ReadArgumentDouble(arg, call.pool, number)) number = 0;
  if (form == ValueType::Double) {
    value = DoubleCell(number, ValueType::Double);
  } else {
    value = ValueCell{};
    DecimalFromDouble(number, value);
  }
  return true;
}

}  // namespace

int32_t SetChosenResult(const FunctionCall& call, const ValueCell& chosen, ValueType type, ValueCell& result) {
  ValueCell converted{};
  const ValueCell* source = &chosen;
  if (type != chosen.type && type != ValueType::Null) {
    if (ConvertValueTo(chosen, &call.pool, type, converted, true) != kOk) return NullResult(result);
    source = &converted;
  }
  ValueCell copy{};
  CopyValue(copy, call.pool, *source);
  ReplaceValue(result, copy);
  return copy.type == ValueType::Null && source->type != ValueType::Null ? kOutOfMemory : kOk;
}

namespace {

// Texts beside a DATE or DATETIME compare as dates, and a text chosen shows
// as the date it reads as, in the form of the dates among the arguments
// (DATETIME when one is), as MySQL shows it: LEAST('2019-1-1', DATE
// '2020-01-31') is 2019-01-01, a text that is no date the zero date.
bool ShowsAsDate(const FunctionCall& call, const ValueCell* args, uint8_t count, const ValueCell& chosen,
                 ValueCell& moment) {
  if (chosen.type != ValueType::Varchar) return false;
  ValueType form = ValueType::None;
  for (uint8_t i = 0; i < count; ++i) {
    if (args[i].type == ValueType::DateTime) form = ValueType::DateTime;
    if (args[i].type == ValueType::Date && form == ValueType::None) form = ValueType::Date;
  }
  if (form == ValueType::None) return false;
  if (ConvertValueTo(chosen, &call.pool, form, moment, false) == kOk && moment.type == form) return true;
  if (form != ValueType::Date) return false;  // no DATETIME value holds the zero date: the text stays
  moment = DateCell(DateParts{0, 0, 0});
  return true;
}

// GREATEST (`greater`) or LEAST.
int32_t Choose(const FunctionCall& call, const ValueCell* args, bool greater, ValueCell& result) {
  ValueType types[kMostChoices] = {};
  const uint8_t count = call.count;
  for (uint8_t i = 0; i < count; ++i) {
    if (IsMissing(args[i])) return NullResult(result);
    types[i] = args[i].type;
  }
  const ValueType form = ComparisonForm(args, count);
  uint8_t best = 0;
  ValueCell best_value{};
  for (uint8_t i = 0; i < count; ++i) {
    ValueCell value = args[i];
    if (form != ValueType::None && !AsNumber(call, args[i], form, value)) return NullResult(result);
    if (i == 0 || (greater ? CompareGreater(value, best_value) : CompareLess(value, best_value)) != 0) {
      best = i;
      best_value = value;
    }
  }
  const ValueType type = CommonResultType(types, count);
  // Compared as numbers, a text result shows the number compared ('a' is 0).
  const bool shows_number = form != ValueType::None && type == ValueType::Varchar;
  ValueCell moment{};
  if (form == ValueType::None && ShowsAsDate(call, args, count, args[best], moment)) {
    return SetChosenResult(call, moment, type, result);
  }
  return SetChosenResult(call, shows_number ? best_value : args[best], type, result);
}

}  // namespace

int32_t GreatestBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return Choose(call, args, true, result);
}

int32_t LeastBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return Choose(call, args, false, result);
}

int32_t NullIfBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (IsMissing(args[0]) || (!IsMissing(args[1]) && CompareEqual(args[0], args[1]) != 0)) {
    return NullResult(result);
  }
  return SetChosenResult(call, args[0], args[0].type, result);
}

int32_t NvlBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const bool missing = IsMissing(args[0]) || (args[0].type == ValueType::Varchar && args[0].length <= 1);
  const ValueCell& chosen = missing ? args[1] : args[0];
  return SetChosenResult(call, chosen, chosen.type, result);
}

int32_t NameConstBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return SetChosenResult(call, args[1], args[1].type, result);
}

int32_t AnyValueBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return SetChosenResult(call, args[0], args[0].type, result);
}

int32_t IsNullBody(const FunctionCall&, const ValueCell* args, ValueCell& result) {
  ReplaceValue(result, IntCell(IsMissing(args[0]) ? 1 : 0));
  return kOk;
}

}  // namespace trelun
