/*
 * Computes the numeric SQL functions, with the type of the argument deciding the arithmetic. ABS
 * works within the integer and DECIMAL types and SIGN within DECIMAL, CEIL and FLOOR convert to
 * DECIMAL, and the others except MOD and PI read their arguments as DOUBLE. OfDouble covers the
 * one-argument functions that are NULL outside their domain, while FiniteResult serves those that
 * can overflow and must then fail. ReplaceValue, directly or through the small result helpers,
 * puts the outcome into the result cell.
 */
#include "server/sql/functions/numeric_functions.h"

#include <cmath>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal.h"
#include "core/values/operators/value_into.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/function_results.h"

namespace trelun {
namespace {

// A failed call: NULL and `code`.
int32_t Failure(int32_t code, ValueCell& result) {
  ReplaceValue(result, NullCell());
  return code;
}

// Does not check x: callers rule out infinities by their domain tests or use FiniteResult instead.
int32_t DoubleResult(double x, ValueCell& result) {
  ReplaceValue(result, DoubleCell(x, ValueType::Double));
  return kOk;
}

// A DOUBLE result that must be a finite number.
int32_t FiniteResult(double x, ValueCell& result) {
  if (!std::isfinite(x)) return Failure(kDoubleOutOfRange, result);
  return DoubleResult(x, result);
}

// f(x) of a DOUBLE argument; NULL when x is NULL or `defined` fails.
template <typename F, typename Defined>
int32_t OfDouble(const FunctionCall& call, const ValueCell& argument, ValueCell& result, F f, Defined defined) {
  double x = 0;
  // The read comes first, so `defined` and `f` see only a value that was really read.
  if (!ReadArgumentDouble(argument, call.pool, x) || !defined(x)) return NullResult(result);
  return DoubleResult(f(x), result);
}

// Also false for a NaN, so such an argument gives NULL.
bool Positive(double x) { return x > 0; }

// CEIL and FLOOR: over the argument as DECIMAL.
int32_t DecimalStep(const FunctionCall& call, const ValueCell& given, bool ceiling, ValueCell& result) {
  // A date or time is the number it spells.
  ValueCell temporal{};
  const ValueCell& argument = TemporalNumberCell(given, temporal) ? temporal : given;
  ValueCell decimal{};
  // An argument that does not become a DECIMAL gives NULL, whereas a failure in the step below
  // also returns its code.
  if (ConvertValueTo(argument, &call.pool, ValueType::Decimal, decimal, true) != kOk ||
      decimal.type != ValueType::Decimal) {
    return NullResult(result);
  }
  ValueCell step{};
  const int32_t code = ceiling ? DecimalCeiling(decimal, step) : DecimalFloor(decimal, step);
  ReplaceValue(result, code == kOk ? step : NullCell());
  return code;
}

}  // namespace

int32_t AbsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const ValueCell& x = args[0];
  switch (x.type) {
    case ValueType::Int:
      // |-2^31| leaves INT for BIGINT.
      if (x.Int() == INT32_MIN) ReplaceValue(result, BigintCell(-int64_t{INT32_MIN}));
      else ReplaceValue(result, IntCell(x.Int() < 0 ? -x.Int() : x.Int()));
      return kOk;
    case ValueType::Bigint:
      // For a BIGINT the sign field marks unsigned, unlike for a DECIMAL, where it marks a
      // negative number. Its bits may look negative as int64_t, so it must be copied before the
      // tests below.
      if (x.sign != 0) {  // unsigned: never negative
        ReplaceValue(result, x);
        return kOk;
      }
      // 2^63 has no signed BIGINT form and negating this value would overflow, so the call fails
      // instead.
      if (x.Bigint() == INT64_MIN) return Failure(kBigintOutOfRange, result);
      ReplaceValue(result, BigintCell(x.Bigint() < 0 ? -x.Bigint() : x.Bigint()));
      return kOk;
    case ValueType::Decimal: {
      ValueCell copy = x;
      // A nonzero DECIMAL turns positive by clearing its sign, with digits and scale untouched; a
      // zero is copied unchanged.
      if (!IsDecimalZero(copy)) copy.sign = 0;
      ReplaceValue(result, copy);
      return kOk;
    }
    // DOUBLE, text and the remaining types end here; the second function accepts any number, so
    // only an unreadable argument gives NULL.
    default: return OfDouble(call, x, result, [](double v) { return std::fabs(v); }, [](double) { return true; });
  }
}

int32_t CeilBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return DecimalStep(call, args[0], true, result);
}

int32_t FloorBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return DecimalStep(call, args[0], false, result);
}

int32_t ModBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ValueCell remainder{};
  const int32_t code = ValueModuloInto(remainder, call.pool, args[0], args[1]);
  // The remainder has the dividend's type; the call's type is the wider of
  // the two integers.
  if (remainder.type == ValueType::Int && args[1].type == ValueType::Bigint) remainder = BigintCell(remainder.Int());
  ReplaceValue(result, remainder);
  return code;
}

int32_t PowerBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  double base = 0;
  double exponent = 0;
  if (!ReadArgumentDouble(args[0], call.pool, base) || !ReadArgumentDouble(args[1], call.pool, exponent)) {
    return NullResult(result);
  }
  // POWER(0, -1) gives an infinity and POWER(-8, 0.5) a NaN; both fail here with
  // kDoubleOutOfRange.
  return FiniteResult(std::pow(base, exponent), result);
}

int32_t SqrtBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  // Zero is within the domain, unlike for the logarithms; a negative number gives NULL.
  return OfDouble(call, args[0], result, [](double x) { return std::sqrt(x); }, [](double x) { return x >= 0; });
}

int32_t ExpBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  double x = 0;
  if (!ReadArgumentDouble(args[0], call.pool, x)) return NullResult(result);
  // EXP(710) passes the largest DOUBLE and fails; a very negative x gives 0, which is finite and
  // valid.
  return FiniteResult(std::exp(x), result);
}

int32_t LogarithmBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  switch (call.sub_code) {
    // The three cases differ only in the library function. log2 and log10 are called directly,
    // since a quotient of natural logarithms can miss a whole number in its last bits.
    case kNaturalLogarithm: return OfDouble(call, args[0], result, [](double x) { return std::log(x); }, Positive);
    case kBinaryLogarithm: return OfDouble(call, args[0], result, [](double x) { return std::log2(x); }, Positive);
    case kDecimalLogarithm: return OfDouble(call, args[0], result, [](double x) { return std::log10(x); }, Positive);
    default: return Failure(kInvalidFunctionType, result);
  }
}

int32_t LogBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  // An omitted argument is not a NULL one: LOG(2) is about 0.693, while LOG(2, NULL) is NULL. This
  // must be tested before args[0] is taken as the base.
  if (args[1].type == ValueType::AbsentOperand) {
    return OfDouble(call, args[0], result, [](double x) { return std::log(x); }, Positive);
  }
  double base = 0;
  double x = 0;
  // Base 1 is excluded because its logarithm is 0 and would be the divisor below.
  if (!ReadArgumentDouble(args[0], call.pool, base) || !ReadArgumentDouble(args[1], call.pool, x) || base <= 0 ||
      base == 1 || x <= 0) {
    return NullResult(result);
  }
  // LOG(2, 8) is about 2.079 / 0.693, which is 3. A base below 1 has a negative logarithm and
  // flips the sign: LOG(0.5, 8) is -3.
  return DoubleResult(std::log(x) / std::log(base), result);
}

int32_t SignBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const ValueCell& x = args[0];
  int sign = 0;
  if (x.type == ValueType::Decimal) {
    // Zero is tested first, so its sign field plays no part. Reading the sign directly avoids a
    // conversion in which a tiny DECIMAL could lose its value.
    sign = IsDecimalZero(x) ? 0 : x.sign != 0 ? -1 : 1;
  } else {
    double v = 0;
    if (!ReadArgumentDouble(x, call.pool, v)) return NullResult(result);
    // A large BIGINT may be rounded as a DOUBLE, but never to 0 or across it, so its sign holds.
    sign = v > 0 ? 1 : v < 0 ? -1 : 0;
  }
  ReplaceValue(result, IntCell(sign));
  return kOk;
}

int32_t PiBody(const FunctionCall&, const ValueCell*, ValueCell& result) { return DoubleResult(M_PI, result); }

}  // namespace trelun
