/*
 * Guesses the share of a table's rows that a comparison keeps, using fixed numbers, the row count
 * and the column's definition. ColumnComparisonHeuristic picks a rule by operator and
 * InListHeuristic handles lists; both take the row count from EstimateTableRows, whose floor of 1
 * keeps the divisions by it valid. Only the two-sided ranges look at the bound values, which
 * MeasureBound turns into numbers so that their distance can be set against the row count or a
 * span of days.
 */
#include "server/sql/optimizer/column_heuristics.h"

#include <algorithm>
#include <cmath>

#include "core/memory/arena_pool.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/conversions/value_conversions.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/default_selectivity.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

// MySQL column type codes of the definition.
constexpr uint8_t kMySqlBit = 16;
constexpr uint8_t kMySqlVarchar = 15;
bool IsMySqlText(uint8_t type) { return type == kMySqlVarchar || (type >= 249 && type <= 254 && type != 251); }
bool IsMySqlTextOrBit(uint8_t type) { return type == kMySqlBit || IsMySqlText(type); }

// A date range spanning this many days counts as the whole table.
constexpr double kDateRangeDays = 1460;
// Serves both as the cap on most measured ranges and as the share assumed when a range has no
// measure.
constexpr double kWideShare = 0.3333;

// Column numbers start at 1. Null for 0, for a number past the last field and for no table, so
// callers need a rule for an unknown column.
const FieldInfo* Column(const ObjectInfo* table, uint8_t column) {
  if (table == nullptr || column == 0 || column > table->m_nFieldNum) return nullptr;
  return ObjectField(*table, column);
}

ValueType TypeOf(const FieldInfo& field) { return static_cast<ValueType>(field.m_nValueType); }

bool IsEnumOrSet(const FieldInfo& field) { return TypeOf(field) == ValueType::Enum || TypeOf(field) == ValueType::Set; }

// ENUM and SET columns: one member of how many. No member list is read
// here, so the share of an unknown member count.
double MemberShare() { return 0.25; }

// The share is not steady as tables grow: 3 rows give 0.33, 4 rows give 0.5, 7 rows give 0.29, and
// from 8 rows on it stays at 0.33.
double SmallTableShare(double n) {
  if (n < 4) return 1.0 / n;
  return n < 8 ? 2.0 / n : 0.33;
}

// Small tables are taken to hold one match, 1/n. Larger text columns get fixed steps, 0.03125 from
// 64 rows and 0.1 from 256. Other types settle at 0.02, but dates keep falling once 4/n drops
// below that: 1000 rows give 0.004.
double EqualityShare(const FieldInfo* field, double n) {
  if (field == nullptr) return 0.05;
  if (IsEnumOrSet(*field)) return MemberShare();
  if (field->m_nMySQLType == kMySqlBit) return 0.5;
  if (IsMySqlText(field->m_nMySQLType)) {
    if (n < 64) return 1.0 / n;
    return n < 256 ? 0.03125 : 0.1;
  }
  if (n <= 64) return 1.0 / n;
  const ValueType type = TypeOf(*field);
  if (type == ValueType::Date || type == ValueType::DateTime) return std::min(4.0 / n, 0.02);
  return 0.02;
}

bool IsTextOrTime(ValueType type) {
  return type == ValueType::Char || type == ValueType::Varchar || type == ValueType::Clob ||
         type == ValueType::Blob || type == ValueType::Time;
}

}  // namespace

// Date columns are measured in their own type and all others as Double, so two bounds of one
// column can be subtracted. NULL, a failed conversion and a non-finite result give false, and
// `out` must not be used then.
bool MeasureBound(const ValueCell& bound, ValueType column, double& out) {
  ValueCell cell{};
  if (bound.type == ValueType::Null || bound.type == ValueType::None) return false;
  CTrelunBufferPoolEx2 pool{0x400};
  const bool dated = column == ValueType::Date || column == ValueType::DateTime;
  const ValueType target = dated ? column : ValueType::Double;
  if (bound.type == target) {
    out = ValueToDouble(bound);
  } else {
    if (ConvertValueTo(bound, &pool, target, cell, false) != 0 || static_cast<uint8_t>(cell.type) > 240) return false;
    out = ValueToDouble(cell);
    // Released only after the number has been read from the cell.
    if (cell.OwnsBuffer()) cell.ReleaseBuffer();
  }
  return std::isfinite(out);
}

namespace {

// Below 256 rows, and for text, time or unknown columns, the bounds are ignored and the row count
// alone decides: 100 rows give 2/100 = 0.02.
double RangeShare(const FieldInfo* field, double n, const ValueCell* low, const ValueCell* high) {
  if (n < 256 || field == nullptr || IsTextOrTime(TypeOf(*field))) {
    if (n < 8) return 1.0 / n;
    return n < 256 ? 2.0 / n : 0.1;
  }
  if (IsEnumOrSet(*field)) return kWideShare;
  const ValueType type = TypeOf(*field);
  double from = 0;
  double to = 0;
  // Both bounds must be measured; one alone gives no width. Reversed bounds make a width of 0,
  // hence a share of 0.
  const bool measured = low != nullptr && high != nullptr && MeasureBound(*low, type, from) && MeasureBound(*high, type, to);
  // Bounds that cannot be measured: the share of an unknown range.
  const double width = measured ? std::max(to - from, 0.0) : n * kWideShare;
  // Tested before the type, so a primary key may reach the whole table where other columns stop at
  // a third. Bounds 100 and 600 over 10000 rows give 500/10000 = 0.05.
  if (field->m_bPrimaryKey != 0) return std::min(width / n, 1.0);
  switch (type) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::TinyInt:
    case ValueType::SmallInt:
      return std::min(width / n, kWideShare);
    case ValueType::Decimal:
      return field->m_nScale == 0 ? std::min(width / n, kWideShare) : 0.25;
    case ValueType::Date:
    case ValueType::DateTime:
      // Dates are set against the fixed span and not the row count: 73 days give 73/1460 = 0.05,
      // and from 487 days on the cap holds.
      return std::min(width / kDateRangeDays, kWideShare);
    default:
      return 0.25;
  }
}

}  // namespace

double EstimateTableRows(const ObjectInfo* table) {
  if (table == nullptr || table->m_pRowCount == nullptr) return static_cast<double>(kRowsWithoutCounter);
  return static_cast<double>(std::max<uint64_t>(StoredRowCount(*table), 1));
}

double ColumnComparisonHeuristic(const ObjectInfo* table, uint8_t column, uint8_t code, const ValueCell* low,
                                 const ValueCell* high) {
  const double n = EstimateTableRows(table);
  const FieldInfo* field = Column(table, column);
  switch (code) {
    case kKindLikePrefix: return 0.05;
    case kSelectIn:
    case kSelectNotIn: return 0.1;
    case kSelectNotLike: return 0.6;
    case kKindNotEqual:
    case kKindIsNotNull: return 0.8;
    case kSelectNullSafeEqual:
    case kKindEqual: return EqualityShare(field, n);
    case kKindBetween:
    case kKindBetweenOpenLow:
    case kKindBetweenOpenHigh:
    case kKindBetweenOpen: return RangeShare(field, n, low, high);
    // One-sided comparisons such as kKindGreater end here, so their bound has no influence.
    default: return SmallTableShare(n);
  }
}

// The share grows with the list up to a cap. Three values on a plain number column give 0.06, and
// 13 or more give 0.25. A primary key counts two rows per value against the table, so 10 values in
// 1000 rows give 0.02. A negative count is treated as an empty list, while NOT IN ignores the
// count.
double InListHeuristic(const ObjectInfo* table, uint8_t column, uint8_t code, int32_t count) {
  if (code == kSelectNotIn) return 0.8;
  const double items = std::max(count, 0);
  const FieldInfo* field = Column(table, column);
  if (field == nullptr) return std::min(0.02 * items, 0.25);
  if (IsEnumOrSet(*field)) return MemberShare();
  if (field->m_bPrimaryKey != 0) return std::min(2 * items / EstimateTableRows(table), 0.5);
  if (IsMySqlTextOrBit(field->m_nMySQLType)) return std::min(0.05 * items, 0.25);
  return std::min(0.02 * items, 0.25);
}

}  // namespace trelun
