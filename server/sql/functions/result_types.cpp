/*
 * Finds the type of a function call from its code, its sub-code and the types of its arguments,
 * without seeing a value. GetFunctionResultType answers the JSON codes from a switch and looks the
 * others up in a table built at compile time, whose entry is either a fixed type or a rule that
 * one of the small helpers works out. CASE, IF and the functions that weigh all their arguments
 * meet in CommonResultType. No state changes between calls, so the order of calls does not matter.
 */
#include "server/sql/functions/result_types.h"

#include <array>
#include <initializer_list>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/functions/cast_functions.h"
#include "server/sql/functions/date_conversion_functions.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/function_results.h"

namespace trelun {
namespace {

// How a code's type is found: a fixed type, or a rule on the arguments.
enum class TypeRule : uint8_t {
  kNone,       // no type: 1502
  kFixed,
  kFirst,      // t1
  kNumberOrDouble,  // t1 when a number, else DOUBLE
  kSecond,     // t2
  kRoundTruncate,
  kSum,
  kAvg,
  kSqrt,
  kMod,
  kNvl,
  kCommonAll,     // LEAST, GREATEST, COALESCE, IFNULL
  kCommonSecondThird,  // IF
  kCaseResults,        // CASE: every THEN, and the ELSE
  kToDate,
  kDateParts,
  kMovedFirst,     // DATE_ADD, ADDTIME: by the type of the date moved and the unit
  kMovedThird,     // TIMESTAMPADD
  kFromUnixtime,
  kCastTarget,     // CAST, CONVERT: by the target type in the sub-code
  kUnixTimestamp,  // INT, or DECIMAL for an argument with a fraction (a DATETIME's digits in the sub-code)
};

// The defaults matter: a code that BuildTypeTable does not list keeps kNone and is refused with
// kInvalidFunctionType.
struct TypeEntry {
  TypeRule rule = TypeRule::kNone;
  ValueType type = ValueType::None;
};

using TypeTable = std::array<TypeEntry, 256>;

// A code listed twice would silently take the type or rule of the later call, so each code belongs
// in one list only.
constexpr void Fixed(TypeTable& t, ValueType type, std::initializer_list<int> codes) {
  for (int code : codes) t[static_cast<size_t>(code)] = {TypeRule::kFixed, type};
}

constexpr void Rule(TypeTable& t, TypeRule rule, std::initializer_list<int> codes) {
  for (int code : codes) t[static_cast<size_t>(code)] = {rule, ValueType::None};
}

// The index is a uint8_t at lookup, so 256 entries cover every code. A code outside 0 to 255 in a
// list would stop the compilation, because the table is a constant expression.
constexpr TypeTable BuildTypeTable() {
  TypeTable t{};
  Fixed(t, ValueType::Int, {27,  75,  134, 135, 142, 149, 157, 158, 159, 161, 169, 177, 181, 182, 190, 195, 202,
                            212, 221, 222, 226, 228, 234, 235, 236, 240, 241, 242, 243, 244, 252, 253, 254});
  Fixed(t, ValueType::Bigint, {51, 52, 53, 78, 79, 80, 86, 87, 88, 91, 92, 137, 188, 193, 203, 210, 219, 245});
  Fixed(t, ValueType::Double, {69, 150, 153, 154, 155, 156, 191, 192, 237});
  Fixed(t, ValueType::DateTime, {50, 199, 217, 225});
  Fixed(t, ValueType::Time, {146, 148, 209, 213, 216, 224});
  Fixed(t, ValueType::Date, {58, 147, 204, 207, 208, 223});
  Fixed(t, ValueType::Varchar, {54,  59,  60,  64,  73,  74,  76,  77,  85,  131, 132, 136, 138, 139, 140,
                                141, 143, 160, 162, 163, 164, 165, 166, 167, 171, 172, 175, 176, 178,
                                179, 180, 183, 184, 185, 186, 187, 189, 194, 197, 198, 200, 201, 206, 211, 220, 227,
                                229, 230, 238, 239, 246, 247, 249, 250});
  Fixed(t, ValueType::Decimal, {62, 63});
  Fixed(t, ValueType::Json, {89, 90});  // JSON_ARRAYAGG, JSON_OBJECTAGG
  Rule(t, TypeRule::kFirst, {66, 82, 83, 248, 251});
  Rule(t, TypeRule::kNumberOrDouble, {61});
  Rule(t, TypeRule::kSecond, {68, 231});
  Rule(t, TypeRule::kCaseResults, {133});
  Rule(t, TypeRule::kRoundTruncate, {70, 72});
  Rule(t, TypeRule::kSum, {84});
  Rule(t, TypeRule::kAvg, {81});
  Rule(t, TypeRule::kSqrt, {71});
  Rule(t, TypeRule::kMod, {65});
  Rule(t, TypeRule::kNvl, {67});
  Rule(t, TypeRule::kCommonAll, {151, 152, 232, 233});
  Rule(t, TypeRule::kCommonSecondThird, {196});
  Rule(t, TypeRule::kToDate, {55});
  Rule(t, TypeRule::kDateParts, {168});
  Rule(t, TypeRule::kMovedFirst, {144, 145, 214, 215});
  Rule(t, TypeRule::kMovedThird, {218});
  Rule(t, TypeRule::kFromUnixtime, {170});
  Rule(t, TypeRule::kCastTarget, {173, 174});
  Rule(t, TypeRule::kUnixTimestamp, {205});
  return t;
}

constexpr TypeTable kTypeTable = BuildTypeTable();

// AbsentOperand does not count as empty here; a rule that must ignore an omitted argument tests
// for it by itself, as kFromUnixtime does.
bool IsEmpty(ValueType t) { return t == ValueType::None || t == ValueType::Null; }
bool IsTemporal(ValueType t) { return t == ValueType::DateTime || t == ValueType::Date || t == ValueType::Time; }
bool IsExact(ValueType t) { return t == ValueType::Int || t == ValueType::Bigint || t == ValueType::Decimal; }
bool IsNumber(ValueType t) { return IsExact(t) || t == ValueType::Double; }

// The rank is the widening order of numbers. The default takes in whatever is not exact, so
// callers check IsNumber first.
int NumberRank(ValueType t) {
  switch (t) {
    case ValueType::Int: return 0;
    case ValueType::Bigint: return 1;
    case ValueType::Decimal: return 2;
    default: return 3;  // DOUBLE
  }
}

ValueType RoundTruncateType(ValueType t1, ValueType t2) {
  if (IsNumber(t1)) return t1;
  // A date or time rounds as the number it spells, but to a text unit
  // (ROUND(d, 'YEAR')) as a date.
  if (IsTemporal(t1) && t2 != ValueType::Varchar) return ValueType::Bigint;
  if (t1 == ValueType::DateTime || (t1 == ValueType::Varchar && t2 == ValueType::Varchar)) return ValueType::DateTime;
  // A number in text rounds as a DOUBLE.
  if (t1 == ValueType::Varchar) return ValueType::Double;
  return t1;
}

ValueType ModType(ValueType t1, ValueType t2) {
  // The order of the tests is the precedence: DOUBLE with DECIMAL gives DOUBLE, and INT with
  // DECIMAL gives DECIMAL.
  if (t1 == ValueType::Double || t2 == ValueType::Double) return ValueType::Double;
  if (t1 == ValueType::Decimal || t2 == ValueType::Decimal) return ValueType::Decimal;
  return ValueType::Bigint;  // the remainder of integers, as the operator gives it
}

// Equal types and an empty second argument give the first type, so two empty arguments give an
// empty type. On a refusal `type` is left unwritten.
int32_t NvlType(ValueType t1, ValueType t2, ValueType& type) {
  if (t1 == t2 || IsEmpty(t2)) {
    type = t1;
  } else if (IsEmpty(t1)) {
    type = t2;
  } else if (GetTypeStorageClass(t1) != GetTypeStorageClass(t2)) {
    return kParameterTypesInconsistent;
  } else {
    // The larger enum number wins within one storage class, so the result depends on the order in
    // which ValueType declares its members. Reordering them would change what NVL returns.
    type = static_cast<uint8_t>(t1) > static_cast<uint8_t>(t2) ? t1 : t2;
  }
  return kOk;
}

// The sub-code alone decides, whatever the arguments are: 2 gives VARCHAR, 3 and 28 give INT, and
// 16 is refused with `type` unwritten.
int32_t DatePartsType(uint8_t sub_code, ValueType& type) {
  if (sub_code == 1 || sub_code == 2) {
    type = ValueType::Varchar;
  } else if ((sub_code >= 3 && sub_code <= 15) || sub_code == 28) {
    type = ValueType::Int;
  } else {
    return kInvalidFunctionType;
  }
  return kOk;
}

}  // namespace

ValueType MovedDateType(ValueType moved, uint8_t unit) {
  // Tested first, so that a NULL keeps its empty type instead of falling through to VARCHAR at the
  // end.
  if (IsEmpty(moved)) return moved;
  if (moved == ValueType::Date) {
    // A DATE moved by unit 6 stays a DATE, by unit 5 it becomes a DATETIME, and so it does by unit
    // 0.
    const bool whole_days = (unit >= 6 && unit <= 10) || unit == 21;  // DAY to YEAR, YEAR_MONTH
    return whole_days ? ValueType::Date : ValueType::DateTime;
  }
  return IsTemporal(moved) ? moved : ValueType::Varchar;
}

// These are the same four codes that IsChosenResultArgument has cases for; a function added to one
// belongs in the other.
bool IsChoosingFunction(uint8_t code) {
  using namespace function_code;
  return code == kIf || code == kIfNull || code == kCoalesce || code == kCase;
}

bool IsChosenResultArgument(uint8_t code, uint8_t index, uint8_t count) {
  switch (code) {
    // Argument 0 of IF is the condition, so its type has no part in the result.
    case function_code::kIf: return index == 1 || index == 2;
    case function_code::kIfNull: return index <= 1;
    case function_code::kCoalesce: return true;
    case function_code::kCase: return IsCaseResultArgument(index, count);
    default: return false;
  }
}

ValueType CaseResultType(const ValueType* types, uint8_t count) {
  // Sized for the largest uint8_t count, so the copy below cannot run past the end.
  ValueType results[255];
  uint8_t n = 0;
  // Starts after the operand and the first WHEN. With 5 arguments the results are 2 and 4; with 6
  // they are 2, 4 and the ELSE at 5.
  for (uint8_t i = 2; i < count; ++i) {
    if (IsCaseResultArgument(i, count)) results[n++] = types[i];
  }
  return CommonResultType(results, n);
}

// Folds the types from left to right into one. INT, NULL, DECIMAL gives DECIMAL; DATE, TIME, DATE
// turns to DATETIME at the second and stays so; INT, DATE sets `text` and gives VARCHAR.
ValueType CommonResultType(const ValueType* types, uint8_t count) {
  ValueType common = ValueType::Null;
  bool text = false;
  for (uint8_t i = 0; i < count; ++i) {
    const ValueType t = types[i];
    if (IsEmpty(t)) continue;
    if (common == ValueType::Null) {
      common = t;
    } else if (t == common) {
      continue;
    } else if (IsTemporal(t) && IsTemporal(common)) {
      common = ValueType::DateTime;
    } else if (IsNumber(t) && IsNumber(common)) {
      common = NumberRank(t) > NumberRank(common) ? t : common;
    } else {
      // The mark is never cleared, so once two kinds have met, later arguments cannot bring the
      // result back to a number or a date.
      text = true;
    }
  }
  // A single shared type that is neither number nor temporal also ends as VARCHAR, so JSON with
  // JSON gives VARCHAR. With nothing but empty types `common` is still Null and is returned as it
  // is.
  if (text || (common != ValueType::Null && !IsNumber(common) && !IsTemporal(common))) return ValueType::Varchar;
  return common;
}

namespace {

// The JSON functions give JSON documents (text marked as JSON; JSON_SEARCH
// its paths as a JSON string or array), but for the counts and tests among
// them and the plain texts of JSON_QUOTE, JSON_UNQUOTE, JSON_TYPE and
// JSON_PRETTY.
ValueType JsonFunctionResultType(uint8_t code) {
  switch (code) {
    case 113:  // JSON_VALID
    case 115:  // JSON_DEPTH
    case 116:  // JSON_LENGTH
    case 120:  // JSON_CONTAINS
    case 121:  // JSON_CONTAINS_PATH
    case 128:  // JSON_STORAGE_SIZE
      return ValueType::Int;
    case 112:  // JSON_QUOTE
    case 114:  // JSON_TYPE
    case 126:  // JSON_UNQUOTE
    case 127:  // JSON_PRETTY
      return ValueType::Varchar;
    // A JSON code without a case of its own is typed as a document, so a new count or test needs a
    // case above.
    default:
      return ValueType::Json;
  }
}

}  // namespace

int32_t GetFunctionResultType(uint8_t code, uint8_t sub_code, const ValueType* arg_types, uint8_t count,
                              ValueType& type) {
  // Arguments that were not given read as None, which lets the rules below use t1 and t2 without
  // looking at the count.
  const ValueType t1 = count > 0 ? arg_types[0] : ValueType::None;
  const ValueType t2 = count > 1 ? arg_types[1] : ValueType::None;
  // This range is answered before the table is read, so a table entry for a JSON code would have
  // no effect.
  if (code >= function_code::kFirstJson && code <= function_code::kLastJson) {
    type = JsonFunctionResultType(code);
    return kOk;
  }
  const TypeEntry entry = kTypeTable[code];
  switch (entry.rule) {
    case TypeRule::kNone: return kInvalidFunctionType;
    case TypeRule::kFixed: type = entry.type; break;
    case TypeRule::kFirst: type = t1; break;
    case TypeRule::kNumberOrDouble: type = IsNumber(t1) || IsEmpty(t1) ? t1 : ValueType::Double; break;
    case TypeRule::kSecond: type = t2; break;
    case TypeRule::kRoundTruncate: type = RoundTruncateType(t1, t2); break;
    // The sum of INT or BIGINT widens to DECIMAL, while a DOUBLE stays a DOUBLE.
    case TypeRule::kSum: type = IsExact(t1) ? ValueType::Decimal : t1; break;
    // The variances (sub-codes 1 to 4) are DOUBLE whatever they sum.
    case TypeRule::kAvg: type = IsExact(t1) && sub_code == 0 ? ValueType::Decimal : ValueType::Double; break;
    case TypeRule::kSqrt: type = IsEmpty(t1) ? ValueType::Null : ValueType::Double; break;
    case TypeRule::kMod: type = ModType(t1, t2); break;
    case TypeRule::kNvl: return NvlType(t1, t2, type);
    case TypeRule::kCommonAll: type = CommonResultType(arg_types, count); break;
    case TypeRule::kCaseResults: type = CaseResultType(arg_types, count); break;
    // Skips the condition, so IF(INT, DATE, DATE) gives DATE.
    case TypeRule::kCommonSecondThird: type = count > 1 ? CommonResultType(arg_types + 1, count - 1) : ValueType::Null; break;
    case TypeRule::kToDate:
      // STR_TO_DATE shows MySQL's date, time or date and time as text.
      if (sub_code == 1) {
        type = ValueType::Varchar;
      } else {
        type = t1 == ValueType::Date || t1 == ValueType::Time ? t1 : ValueType::DateTime;
      }
      break;
    case TypeRule::kMovedFirst: type = MovedDateType(t1, sub_code); break;
    // TIMESTAMPADD takes its date as the third argument, after the unit and the amount.
    case TypeRule::kMovedThird: type = MovedDateType(count > 2 ? arg_types[2] : ValueType::None, sub_code); break;
    case TypeRule::kFromUnixtime:
      // With a format the result is text. A format marked AbsentOperand counts as not given, even
      // though the count includes it.
      type = count > 1 && t2 != ValueType::AbsentOperand ? ValueType::Varchar : ValueType::DateTime;
      break;
    case TypeRule::kDateParts: return DatePartsType(sub_code, type);
    // The target type is carried by the sub-code, so the type of the value being cast is not
    // consulted.
    case TypeRule::kCastTarget: type = CastResultType(sub_code); break;
    case TypeRule::kUnixTimestamp:
      type = count > 0 && UnixTimestampHasFraction(t1, sub_code) ? ValueType::Decimal : ValueType::Int;
      break;
  }
  return kOk;
}

}  // namespace trelun
