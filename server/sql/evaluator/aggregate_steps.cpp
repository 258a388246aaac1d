// The steps of aggregate accumulators: the output cell of an aggregate call
// is its accumulator, which the caller keeps across the rows of a group.
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/maps/hash_index.h"
#include "core/parse/function_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/conversions/member_text.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal.h"
#include "core/values/operators/value_add.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/group_concat_pieces.h"
#include "server/sql/evaluator/json_aggregate_steps.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/evaluator/variance_steps.h"

namespace trelun::evaluator_detail {
namespace {

namespace fc = function_code;
constexpr uint8_t kBitAnd = 86;
constexpr uint8_t kBitOr = 87;
constexpr uint8_t kBitXor = 88;
constexpr uint8_t kJsonArrayAggregate = 89;
constexpr uint8_t kJsonObjectAggregate = 90;
// Type numbers above this are not summed: StepSum turns a total of such a type into NULL.
constexpr uint8_t kHighestPlainType = 240;

// None marks an accumulator that has taken no value yet. It differs from Null, which can be a
// result, so the steps test it to tell the first value from later ones.
bool IsEmpty(const ValueCell& c) { return c.type == ValueType::None; }
bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }

}  // namespace

// Makes the accumulator hold value beyond the current row by giving it its own copy of the bytes.
// It reuses the buffer it already owns when that is large enough, so a group of many rows need not
// allocate for each new value. When memory runs out the accumulator is unchanged.
int32_t KeepValue(ValueCell& accumulator, const ValueCell& value) {
  ValueCell kept = value;
  if (ValueCell::HoldsBuffer(value.type) && value.Text() != nullptr) {
    // An empty text still gets one byte, because malloc(0) may return null and would be taken for
    // a lack of memory.
    const uint32_t need = value.length == 0 ? 1 : value.length;
    if (accumulator.OwnsBuffer() && accumulator.capacity >= need) {
      char* buffer = accumulator.MutableText();
      // The value's text may already lie in this buffer, so the copy must allow overlap.
      std::memmove(buffer, value.Text(), value.length);
      kept.StoreText(buffer);
      kept.owner = kOwnsBuffer;
      kept.capacity = accumulator.capacity;
      // Assigned directly, since kept points at the accumulator's own buffer, which has to stay
      // alive. The old capacity is carried over so that a short value does not hide the room left
      // for a longer one.
      accumulator = kept;
      return kOk;
    }
    char* copy = static_cast<char*>(std::malloc(need));
    if (copy == nullptr) return kOutOfMemory;
    std::memcpy(copy, value.Text(), value.length);
    kept.StoreText(copy);
    kept.owner = kOwnsBuffer;
    kept.capacity = need;
  } else if (ValueCell::HoldsBuffer(value.type)) {
    // A buffer type with a null text has no bytes to copy, so the cell must not claim to own any.
    kept.owner = 0;
  }
  ReplaceValue(accumulator, kept);
  return kOk;
}

namespace {

// The first value of a sum: exact numbers as DECIMAL (a sum past the
// BIGINT range stays exact), DOUBLE as it is, a date or time as the exact
// number it spells (SUM of DATEs adds 20200101 and the like), anything else
// as a DOUBLE.
int32_t StartSum(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& given) {
  ValueCell number{};
  // value refers either to the local number or to the given cell, so number must live until the
  // end of the function.
  const ValueCell& value = TemporalNumberCell(given, number) ? number : given;
  ValueCell first{};
  int32_t code = kOk;
  switch (value.type) {
    case ValueType::Decimal:
    case ValueType::Double: first = value; break;
    case ValueType::Int:
    case ValueType::Bigint: code = CoerceValueTo(value, &pool, ValueType::Decimal, first, false); break;
    default: code = CoerceValueTo(value, &pool, ValueType::Double, first, false); break;
  }
  // On a failed conversion the accumulator stays empty.
  if (code != kOk) return code;
  ReplaceValue(accumulator, first);
  return kOk;
}

// Adds one value to a SUM or AVG. For AVG the cell holds the running total and the count of values
// that were not NULL, not the quotient: 4, NULL, 8 leaves a total of 12 and a row_count of 2. If
// all values are NULL the cell stays empty.
int32_t StepSum(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& value, bool average) {
  if (IsNullish(value)) return kOk;
  // Read before the addition, because the accumulator is also the output of StartSum and ValueAdd;
  // the count is put back afterwards.
  const uint32_t rows = IsEmpty(accumulator) ? 0 : accumulator.row_count;
  int32_t code;
  if (IsEmpty(accumulator)) {
    code = StartSum(accumulator, pool, value);
  } else if (static_cast<uint8_t>(accumulator.type) > kHighestPlainType) {
    ReplaceValue(accumulator, NullCell());
    return kOk;
  } else {
    code = ValueAdd(accumulator, pool, accumulator, value, static_cast<int32_t>(accumulator.type));
  }
  if (code != kOk || !average) return code;
  accumulator.average_mark = kAverageMark;
  accumulator.row_count = rows + 1;
  return kOk;
}

int32_t StepCount(ValueCell& accumulator, const ValueCell& value) {
  if (IsNullish(value)) {
    // A NULL is not counted, but it starts the count at 0, so a group with only NULLs ends with 0
    // and not with an empty cell.
    if (IsEmpty(accumulator)) ReplaceValue(accumulator, BigintCell(0));
    return kOk;
  }
  ReplaceValue(accumulator, BigintCell(IsEmpty(accumulator) ? 1 : accumulator.Bigint() + 1));
  return kOk;
}

int32_t StepExtreme(ValueCell& accumulator, const ValueCell& value, bool minimum) {
  if (IsNullish(value)) return kOk;
  if (!IsEmpty(accumulator) && accumulator.type != ValueType::Null) {
    // ENUM and SET values take part by their texts, not their numbers.
    const int32_t order = IsMemberValue(value) && IsMemberValue(accumulator)
                              ? CompareMemberTexts(value, accumulator)
                              : CompareValueCells(value, accumulator, TextOrder::kCollation);
    // On a tie the value already held stays, which also spares a copy. For MIN holding 3, a 5
    // compares greater and is dropped, while a 2 goes on to KeepValue.
    if (minimum ? order >= 0 : order <= 0) return kOk;
  }
  return KeepValue(accumulator, value);
}

// The bits are MySQL's unsigned BIGINT.
int32_t StepBits(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& value, uint8_t code) {
  if (IsNullish(value)) return kOk;
  ValueCell number{};
  // A value that cannot be converted to a BIGINT takes part as 0.
  int64_t bits = 0;
  // A date or time takes part as the number it spells.
  if (!TemporalNumber(value, bits) && ConvertValueTo(value, &pool, ValueType::Bigint, number, true) == kOk &&
      number.type == ValueType::Bigint) {
    bits = number.Bigint();
  }
  // The first value is stored as it is, since there is nothing to combine it with. With 6 and then
  // 3 the result is 2 for kBitAnd, 7 for kBitOr and 5 for kBitXor.
  if (!IsEmpty(accumulator)) {
    const int64_t held = accumulator.Bigint();
    bits = code == kBitAnd ? (held & bits) : code == kBitOr ? (held | bits) : (held ^ bits);
  }
  ValueCell kept = BigintCell(bits);
  kept.sign = 1;
  ReplaceValue(accumulator, kept);
  return kOk;
}

// A DISTINCT aggregate adds a value only the first time the group meets
// it; the owner's set remembers the values met.
int32_t SeenBefore(ExprEvaluator& e, const ValueCell* values, bool& seen) {
  seen = false;
  if (e.distinct_sets == nullptr) return kNullArgument;
  if (e.distinct_sets->BucketCount() == 0) return kHashObjectNotInitialized;
  int32_t number = 0;
  int32_t found = 0;
  ValueCell* payload = nullptr;
  // Looking up and adding are one call, so this may run only once for a row: a second call with
  // the same values would report them as seen.
  const int32_t code = e.distinct_sets->FindOrAdd(values, &number, &found, &payload);
  if (code != kOk) return code;
  seen = found != 0;
  return kOk;
}

}  // namespace

// The result of an aggregate over no rows: 0 for a count, the neutral value for the bit
// aggregates, NULL for the rest. With sign set to 1 the -1 reads as the unsigned
// 18446744073709551615.
ValueCell EmptyAggregateValue(uint8_t code) {
  ValueCell value = NullCell();
  switch (code) {
    case fc::kFirstAggregate: return BigintCell(0);
    case kBitAnd: value = BigintCell(-1); break;  // every bit set
    case kBitOr:
    case kBitXor: value = BigintCell(0); break;
    default: return value;
  }
  value.sign = 1;
  return value;
}

// Feeds one row to the aggregate named by code. The DISTINCT filter runs first and may end the
// step; what passes it goes to the same step functions as a plain call.
int32_t StepAggregate(ExprEvaluator& e, uint8_t code, const FunctionArgList& head, const ValueCell* values,
                      ValueCell& out) {
  const ValueCell none{};
  const ValueCell& value = head.count > 0 ? values[0] : none;
  // Only COUNT, AVG and SUM are filtered here. MIN and MAX need no filter, as a repeated value
  // cannot change them.
  if (head.call_flag != 0 && (code == fc::kFirstAggregate || code == fc::kAvg || code == fc::kSum)) {
    // COUNT(DISTINCT a, b) counts the rows none of whose values is NULL.
    for (uint8_t k = 0; k < head.count; ++k) {
      // One NULL among the values drops the row before it reaches the set. COUNT still takes a
      // step with that NULL, so that it starts at 0.
      if (IsNullish(values[k])) return code == fc::kFirstAggregate ? StepCount(out, values[k]) : kOk;
    }
    bool seen = false;
    const int32_t result = SeenBefore(e, values, seen);
    if (result != kOk) return result;
    // A repeated value adds nothing, but an empty COUNT is still started at 0. COUNT(DISTINCT a)
    // over 1, 1, NULL, 2 goes 1, 1, 1, 2.
    if (seen) return code == fc::kFirstAggregate && IsEmpty(out) ? StepCount(out, NullCell()) : kOk;
  }
  switch (code) {
    case fc::kFirstAggregate: return StepCount(out, value);
    case fc::kSum: return StepSum(out, *e.pool, value, false);
    case fc::kAvg:
      // Variance aggregates share the code of AVG and are told apart by sub_code, so this test has
      // to come before the plain average.
      if (IsVarianceKind(head.sub_code)) return StepVariance(out, *e.pool, value, head.sub_code);
      return StepSum(out, *e.pool, value, true);
    case fc::kMin: return StepExtreme(out, value, true);
    case fc::kMax: return StepExtreme(out, value, false);
    case kBitAnd:
    case kBitOr:
    case kBitXor: return StepBits(out, *e.pool, value, code);
    case fc::kGroupConcat: return StepGroupConcat(out, *e.pool, values, head.count, e.GroupConcatLimit());
    case kJsonArrayAggregate: return StepJsonArrayAggregate(out, *e.pool, value);
    case kJsonObjectAggregate:
      if (head.count < 2) return kInvalidExpression;
      return StepJsonObjectAggregate(out, *e.pool, values[0], values[1]);
    default: return kUnderDevelopment;
  }
}

}  // namespace trelun::evaluator_detail
