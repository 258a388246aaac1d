/*
 * Evaluates the functions that hand back one of their own arguments, plus INTERVAL's search
 * through a list of bounds. The choosing bodies feed their result arguments to a ResultFormBuilder
 * and pick one of them; SetResultInForm then converts the pick to the shared type and scale. The
 * chosen argument decides the value, while the ones passed over still shape its type. INTERVAL
 * skips the form step because it returns a plain integer.
 */
#include "server/sql/functions/control_flow_functions.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/decimal/decimal.h"
#include "core/values/operators/truth_values.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/choice_functions.h"
#include "server/sql/functions/result_types.h"

namespace trelun {
namespace {

// Sizes the builder's array and is also the highest value its uint8_t count can hold.
constexpr uint8_t kMostResults = 255;

// The type the result arguments share, and the largest DECIMAL scale among
// them.
struct ResultForm {
  ValueType type = ValueType::Null;
  int8_t scale = 0;
};

class ResultFormBuilder {
 public:
  // A DECIMAL column among the results types the result whatever the row
  // holds.
  explicit ResultFormBuilder(const FunctionCall& call) {
    // declared_decimal holds the scale plus one, so that 0 can mean no such column: 3 stands for a
    // scale of 2.
    if (call.declared_decimal == 0) return;
    types_[count_++] = ValueType::Decimal;
    scale_ = static_cast<int8_t>(call.declared_decimal - 1);
  }
  void Add(const ValueCell& candidate) {
    // Types past the limit are dropped, since one more would write beyond types_ and wrap count_
    // to 0.
    if (count_ == kMostResults) return;
    types_[count_++] = candidate.type;
    if (candidate.type == ValueType::Decimal) scale_ = std::max(scale_, candidate.scale);
  }
  ResultForm Form() const { return {CommonResultType(types_, count_), scale_}; }

 private:
  ValueType types_[kMostResults];
  uint8_t count_ = 0;
  int8_t scale_ = 0;
};

// `chosen` as the result, in `form`.
int32_t SetResultInForm(const FunctionCall& call, const ValueCell& chosen, const ResultForm& form, ValueCell& result) {
  if (IsMissing(chosen)) return NullResult(result);
  const int32_t code = SetChosenResult(call, chosen, form.type, result);
  // Scales are widened here but not cut: in COALESCE(NULL, 2, 3.5) the 2 falls short of the form's
  // scale of 1 and becomes 2.0.
  if (code != kOk || result.type != ValueType::Decimal || result.scale >= form.scale) return code;
  ValueCell rescaled{};
  if (DecimalRescale(result, rescaled, form.scale, true) != kOk) return kOk;  // 36 digits already: as it is
  ReplaceValue(result, rescaled);
  return kOk;
}

bool IsSearchedCase(const ValueCell& operand) {
  return operand.type == ValueType::AbsentOperand || operand.type == ValueType::None;
}

// The THEN argument CASE picks, or the ELSE (or none: count).
uint8_t CaseChoice(const FunctionCall& call, const ValueCell* args) {
  const uint8_t count = call.count;
  const bool searched = IsSearchedCase(args[0]);
  const TextOrder order = call.flag != 0 ? TextOrder::kBytes : TextOrder::kCollation;
  // WHENs sit at odd indexes, each with its THEN one higher. The bound needs both to exist, so a
  // trailing ELSE is not tested as a condition: with 4 arguments only index 1 is.
  for (uint8_t when = 1; when + 1 < count; when += 2) {
    const bool match = searched ? GetValueBoolean(args[when]) == kTruthTrue
                                : !IsMissing(args[0]) && !IsMissing(args[when]) &&
                                      CheckValueEqual(args[0], args[when], order) == kEqualityTrue;
    if (match) return static_cast<uint8_t>(when + 1);
  }
  // With 4 arguments the ELSE is index 3. With 5 there is none, and the 5 returned lies past the
  // end, which CaseBody turns into NULL.
  return count % 2 == 0 ? static_cast<uint8_t>(count - 1) : count;
}

}  // namespace

int32_t IfBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ResultFormBuilder form(call);
  form.Add(args[1]);
  form.Add(args[2]);
  const ValueCell& chosen = GetValueBoolean(args[0]) == kTruthTrue ? args[1] : args[2];
  return SetResultInForm(call, chosen, form.Form(), result);
}

int32_t IfNullBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ResultFormBuilder form(call);
  form.Add(args[0]);
  form.Add(args[1]);
  return SetResultInForm(call, IsMissing(args[0]) ? args[1] : args[0], form.Form(), result);
}

int32_t CoalesceBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ResultFormBuilder form(call);
  const ValueCell* chosen = nullptr;
  // The loop runs on after the choice is made, because later arguments still count towards the
  // type and scale.
  for (uint8_t i = 0; i < call.count; ++i) {
    form.Add(args[i]);
    if (chosen == nullptr && !IsMissing(args[i])) chosen = &args[i];
  }
  if (chosen == nullptr) return NullResult(result);
  return SetResultInForm(call, *chosen, form.Form(), result);
}

int32_t CaseBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (call.count < 3) return kExpectedExpression;  // no WHEN: the parser refuses it
  ResultFormBuilder form(call);
  for (uint8_t i = 2; i < call.count; ++i) {
    if (IsCaseResultArgument(i, call.count)) form.Add(args[i]);
  }
  const uint8_t chosen = CaseChoice(call, args);
  if (chosen >= call.count) return NullResult(result);
  return SetResultInForm(call, args[chosen], form.Form(), result);
}

int32_t IntervalListBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  double n = 0;
  if (!ReadArgumentDouble(args[0], call.pool, n)) {
    ReplaceValue(result, IntCell(-1));
    return kOk;
  }
  // Starts as the number of bounds, the answer when none is above n. INTERVAL(23, 1, 15, 17, 30)
  // stops at i = 4 and gives 3.
  int32_t position = call.count - 1;
  for (uint8_t i = 1; i < call.count; ++i) {
    double bound = 0;
    // A skipped bound still takes up a position: INTERVAL(5, NULL, 10) stops at i = 2 and gives 1.
    if (!ReadArgumentDouble(args[i], call.pool, bound)) continue;
    if (n < bound) {
      position = i - 1;
      break;
    }
  }
  ReplaceValue(result, IntCell(position));
  return kOk;
}

}  // namespace trelun
