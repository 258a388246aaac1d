#include "core/values/conversions/value_conversions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/integer_helpers.h"
#include "core/values/cell/number_text.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/cell/whole_number_text.h"
#include "core/values/conversions/conversion_dates.h"
#include "core/values/conversions/conversion_matrix.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/conversions/member_conversion.h"
#include "core/values/conversions/member_text.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

using namespace conversion_detail;

struct Request {
  Operation operation;
  ValueType target;
  Target kind;
  bool round;
  bool force;
  CTrelunBufferPool* pool;
};

enum class Outcome { Converted, Unchanged, Refused, OutOfMemory };

constexpr int32_t kSecondsPerDay = 86400;

Source SourceOf(ValueType type) {
  switch (type) {
    case ValueType::Int: return Source::Int;
    case ValueType::Bigint: return Source::Bigint;
    case ValueType::Double: return Source::Double;
    case ValueType::DateTime: return Source::DateTime;
    case ValueType::Decimal: return Source::Decimal;
    case ValueType::HexLiteral: return Source::Hex;
    case ValueType::Date: return Source::Date;
    case ValueType::Time: return Source::Time;
    case ValueType::Varchar: return Source::Varchar;
    case ValueType::Blob: return Source::Blob;
    default: return Source::Other;
  }
}

std::optional<Target> TargetOf(ValueType type) {
  switch (type) {
    case ValueType::Int:
    case ValueType::TinyInt:
    case ValueType::SmallInt: return Target::Int;
    case ValueType::Bigint: return Target::Bigint;
    case ValueType::Double: return Target::Double;
    case ValueType::DateTime: return Target::DateTime;
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob: return Target::Varchar;
    case ValueType::Blob: return Target::Blob;
    case ValueType::Time: return Target::Time;
    case ValueType::Date: return Target::Date;
    case ValueType::Decimal: return Target::Decimal;
    default: return std::nullopt;
  }
}

bool Rounds(Rounding rounding, bool round_flag) {
  return rounding == Rounding::Always || (rounding == Rounding::ByFlag && round_flag);
}

bool IsBinaryString(const ValueCell& cell) {
  return cell.type == ValueType::Varchar && cell.collation == kCollationBinaryNumber;
}

uint64_t BinaryStringValue(const ValueCell& cell) {
  const std::string_view bytes = TextOf(cell);
  return BigEndianToInteger(bytes.data(), bytes.size());
}

ValueCell HexLiteralAsDecimal(const ValueCell& literal) {
  ValueCell number{};
  HexLiteralToDecimal(literal, number);
  return number;
}

ValueCell IntegerCell(Target kind, int64_t v) {
  return kind == Target::Int ? IntCell(static_cast<int32_t>(v)) : BigintCell(v);
}

// Fraction of a day as a TIME: the sign and the whole days are dropped.
ValueCell TimeFromFraction(double x) {
  if (!std::isfinite(x)) return NullCell();
  const double a = std::fabs(x - std::trunc(x)) * 24;
  int hour = static_cast<int>(a + 1e-8);
  const double m = (a - hour) * 60;
  int minute = static_cast<int>(m + 1e-6);
  int second = static_cast<int>((m - minute) * 60 + 1e-4);
  if (second >= 60) second -= 60, ++minute;
  if (minute >= 60) minute -= 60, ++hour;
  return TimeCell(TimeParts{static_cast<uint8_t>(second), static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), 0});
}

// A signed count of seconds as a TIME. Whole days beyond what the days byte
// holds give NULL.
ValueCell TimeFromSeconds(int32_t v) {
  const int64_t s = v < 0 ? -static_cast<int64_t>(v) : v;
  const int64_t days = s / kSecondsPerDay;
  if (days > 127) return NullCell();
  int8_t days_byte = static_cast<int8_t>(v >= 0 ? days : -days);
  if (v < 0 && days == 0) days_byte = static_cast<int8_t>(0x80);
  const int64_t hour = s / 3600 - 24 * days;
  const int64_t minute = s / 60 - 60 * (s / 3600);
  return TimeCell(TimeParts{static_cast<uint8_t>(s % 60), static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), days_byte});
}

ValueCell DateCellOfDayNumber(double x) {
  DateParts d{};
  if (!std::isfinite(x) || !DayNumberToDate(x, &d)) return NullCell();
  return DateCell(d);
}

ValueCell DateTimeOrNull(bool parsed, double value) {
  return parsed ? DoubleCell(value, ValueType::DateTime) : NullCell();
}

// A text result: `bytes` bytes copied from the pool with a NUL behind them;
// a VARCHAR counts the NUL, a BLOB does not.
Outcome PooledBytes(const Request& r, const char* bytes, uint32_t size, ValueCell* out) {
  if (r.pool == nullptr) return Outcome::OutOfMemory;
  auto* copy = static_cast<char*>(r.pool->Alloc(size + 1));
  if (copy == nullptr) return Outcome::OutOfMemory;
  if (size > 0) std::memcpy(copy, bytes, size);
  copy[size] = '\0';
  const bool blob = r.kind == Target::Blob;
  *out = BytesCell(blob ? ValueType::Blob : ValueType::Varchar, copy, blob ? size : size + 1);
  return Outcome::Converted;
}

Outcome TextFromNumber(const Request& r, const ValueCell& source, ValueCell* out) {
  char buffer[kValueTextSize];
  const uint32_t terminated = ValueToText(source, buffer);
  return PooledBytes(r, buffer, terminated > 0 ? terminated - 1 : 0, out);
}

Outcome TextFromHex(const Request& r, const ValueCell& literal, ValueCell* out) {
  if (r.pool == nullptr) return Outcome::OutOfMemory;
  const size_t most = HexLiteralByteCount(literal);
  auto* bytes = static_cast<char*>(r.pool->Alloc(static_cast<uint32_t>(most + 1)));
  if (bytes == nullptr) return Outcome::OutOfMemory;
  const size_t count = HexLiteralBytes(literal, reinterpret_cast<unsigned char*>(bytes), most);
  bytes[count] = '\0';
  const bool blob = r.kind == Target::Blob;
  const auto size = static_cast<uint32_t>(count);
  *out = BytesCell(blob ? ValueType::Blob : ValueType::Varchar, bytes, blob ? size : size + 1);
  return Outcome::Converted;
}

Outcome IntegerFromDecimalForced(const Request& r, const ValueCell& source, ValueCell* out) {
  if (r.force) {
    const double limit = r.kind == Target::Int ? 2147483647.0 : 9.223372036854776e18;
    const double low = r.kind == Target::Int ? -2147483648.0 : -9.223372036854776e18;
    const double x = DecimalToDouble(source);
    if (x > limit || x < low) {
      *out = NullCell();
    } else {
      *out = r.kind == Target::Int ? IntCell(DecimalToInt(source, r.round)) : BigintCell(DecimalToBigint(source, r.round));
    }
    return Outcome::Converted;
  }
  ValueCell narrowed = source;
  if (r.kind == Target::Int) {
    DecimalNarrowToInt(narrowed);
  } else {
    DecimalNarrowToBigint(narrowed);
  }
  if (narrowed.type == ValueType::Decimal) return Outcome::Unchanged;
  *out = IntegerCell(r.kind, r.kind == Target::Int ? narrowed.Int() : narrowed.Bigint());
  return Outcome::Converted;
}

Outcome IntegerFromDoubleExact(const Request& r, bool round, const ValueCell& source, ValueCell* out) {
  const double x = source.Double();
  const int64_t n = r.kind == Target::Int ? DoubleToInt32(x, round) : DoubleToInt64(x, round);
  if (!r.force && !(std::fabs(x - static_cast<double>(n)) < 1e-8)) return Outcome::Unchanged;
  *out = IntegerCell(r.kind, n);
  return Outcome::Converted;
}

Outcome DecimalFromNumber(const ValueCell& source, ValueCell* out) {
  ValueCell number{};
  switch (source.type) {
    case ValueType::Int: DecimalFromInt(source.Int(), number); break;
    case ValueType::Bigint:
      if (IsUnsignedBigint(source)) {
        DecimalFromUnsignedBigint(static_cast<uint64_t>(source.Bigint()), number);
      } else {
        DecimalFromBigint(source.Bigint(), number);
      }
      break;
    case ValueType::Double:
    case ValueType::DateTime: DecimalFromDouble(source.Double(), number); break;
    case ValueType::Date: DecimalFromInt(DoubleToInt32(DayNumberOfDate(DatePartsOf(source)), false), number); break;
    default: number = source; break;  // DECIMAL
  }
  *out = number;
  return Outcome::Converted;
}

// A text read as a number by a function or a comparison warns about what
// it could not read. The general conversion serves the server's own reads
// and a column's store reports on its own terms, so neither warns here.
void NoteUnreadText(const Request& r, const ValueCell& source, NumberTextKind kind) {
  if (r.operation == Operation::Change || r.operation == Operation::Column) return;
  NoteTruncatedNumberText(TextOf(source), kind);
}

Outcome ApplyRule(const Request& r, Step step, const ValueCell& source, ValueCell* out) {
  const bool round = Rounds(step.rounding, r.round);
  const bool binary = IsBinaryString(source);
  switch (step.rule) {
    case Rule::Refuse:
      return Outcome::Refused;
    case Rule::Same:
      return Outcome::Unchanged;
    case Rule::IntFromBigint:
      *out = IntCell(static_cast<int32_t>(source.Bigint()));
      return Outcome::Converted;
    case Rule::IntFromBigintInRange:
      if (!r.force && (source.Bigint() < INT32_MIN || source.Bigint() > INT32_MAX)) return Outcome::Unchanged;
      *out = IntCell(static_cast<int32_t>(source.Bigint()));
      return Outcome::Converted;
    case Rule::BigintFromInt:
      *out = BigintCell(source.Int());
      return Outcome::Converted;
    case Rule::IntegerFromDouble:
      *out = IntegerCell(r.kind, r.kind == Target::Int ? DoubleToInt32(source.Double(), round)
                                                        : DoubleToInt64(source.Double(), round));
      return Outcome::Converted;
    case Rule::IntegerFromDoubleExact:
      return IntegerFromDoubleExact(r, round, source, out);
    case Rule::IntegerFromDecimal:
      *out = r.kind == Target::Int ? IntCell(DecimalToInt(source, round)) : BigintCell(DecimalToBigint(source, round));
      return Outcome::Converted;
    case Rule::IntegerFromDecimalForced:
      return IntegerFromDecimalForced(r, source, out);
    case Rule::IntegerFromDate:
      *out = IntegerCell(r.kind, DoubleToInt64(DayNumberOfDate(DatePartsOf(source)), false));
      return Outcome::Converted;
    case Rule::IntegerFromTextOrBinary:
      if (binary) {
        const uint64_t v = BinaryStringValue(source);
        *out = IntegerCell(r.kind, r.kind == Target::Int ? static_cast<int32_t>(static_cast<uint32_t>(v)) : static_cast<int64_t>(v));
        return Outcome::Converted;
      }
      [[fallthrough]];
    case Rule::IntegerFromText:
      NoteUnreadText(r, source, NumberTextKind::kInteger);
      *out = r.kind == Target::Int ? IntCell(TextToInt(TextOf(source))) : BigintCell(TextToBigint(TextOf(source)));
      return Outcome::Converted;
    case Rule::DoubleFromNumber:
      *out = DoubleCell(ValueToDouble(source), r.kind == Target::Double ? ValueType::Double : ValueType::DateTime);
      return Outcome::Converted;
    case Rule::DoubleFromTextOrBinary:
      if (binary) {
        *out = DoubleCell(static_cast<double>(BinaryStringValue(source)), ValueType::Double);
        return Outcome::Converted;
      }
      [[fallthrough]];
    case Rule::DoubleFromText:
      NoteUnreadText(r, source, NumberTextKind::kDouble);
      *out = DoubleCell(TextToDouble(TextOf(source)), ValueType::Double);
      return Outcome::Converted;
    case Rule::DateTimeFromText: {
      double v = 0;
      const bool parsed = ParseDateTimeText(TextOf(source), &v);
      *out = DateTimeOrNull(parsed, v);
      return Outcome::Converted;
    }
    case Rule::DateTimeFromTextFields: {
      double v = 0;
      const bool parsed = ParseDateTimeFieldsText(TextOf(source), &v);
      *out = DateTimeOrNull(parsed, v);
      return Outcome::Converted;
    }
    case Rule::TextFromNumber:
      return TextFromNumber(r, source, out);
    case Rule::TextFromHex:
      return TextFromHex(r, source, out);
    case Rule::TextRef:
      *out = BytesCell(ValueType::Varchar, source.Text(), source.length);
      return Outcome::Converted;
    case Rule::BlobRef:
      *out = BytesCell(ValueType::Blob, source.Text(), source.length);
      return Outcome::Converted;
    case Rule::BlobToText:
      // Copied, so that the text is NUL-terminated whatever follows the bytes.
      return PooledBytes(r, source.Text(), source.Text() == nullptr ? 0 : source.length, out);
    case Rule::TextToBlob:
      *out = BytesCell(ValueType::Blob, source.Text(), source.length > 0 ? source.length - 1 : 0);
      out->owner = source.owner;
      return Outcome::Converted;
    case Rule::TimeFromFraction:
      *out = TimeFromFraction(ValueToDouble(source));
      return Outcome::Converted;
    case Rule::TimeFromSeconds:
      *out = TimeFromSeconds(source.type == ValueType::Decimal ? DecimalToInt(source, round) : ValueToInt(source));
      return Outcome::Converted;
    case Rule::TimeFromTextOrBinary:
      if (binary) {
        ValueCell seconds{};
        DecimalFromUnsignedBigint(BinaryStringValue(source), seconds);
        *out = TimeFromSeconds(DecimalToInt(seconds, true));
        return Outcome::Converted;
      }
      [[fallthrough]];
    case Rule::TimeFromText: {
      TimeParts t{};
      *out = ParseTimeText(TextOf(source), &t) ? TimeCell(t) : NullCell();
      return Outcome::Converted;
    }
    case Rule::DateFromNumber:
      *out = DateCellOfDayNumber(source.type == ValueType::Int || source.type == ValueType::Bigint
                                   ? static_cast<double>(ValueToBigint(source))
                                   : ValueToDouble(source));
      return Outcome::Converted;
    case Rule::DateFromTextOrBinary:
      if (binary) {
        *out = DateCellOfDayNumber(static_cast<double>(BinaryStringValue(source)));
        return Outcome::Converted;
      }
      [[fallthrough]];
    case Rule::DateFromText: {
      double v = 0;
      *out = ParseDateTimeText(TextOf(source), &v) ? DateCellOfDayNumber(v) : NullCell();
      return Outcome::Converted;
    }
    case Rule::DateFromTextFields: {
      DateParts d{};
      *out = ParseDateText(TextOf(source), &d) ? DateCell(d) : NullCell();
      return Outcome::Converted;
    }
    case Rule::DecimalFromNumber:
      return DecimalFromNumber(source, out);
    case Rule::DecimalFromTextOrBinary:
      if (binary) {
        DecimalFromUnsignedBigint(BinaryStringValue(source), *out);
        return Outcome::Converted;
      }
      [[fallthrough]];
    case Rule::DecimalFromText:
      NoteUnreadText(r, source, NumberTextKind::kDecimal);
      // Text that is not a number gives NULL; that is not an error here.
      (void)DecimalFromText(TextOf(source), *out);
      return Outcome::Converted;
  }
  return Outcome::Refused;
}

// An ENUM or SET value as text is its members' names: an ENUM's refers to
// the column's definition, which outlives the statement; a SET's is
// written into the pool.
Outcome TextFromMember(const Request& r, const ValueCell& source, ValueCell* out) {
  const bool blob = r.kind == Target::Blob;
  if (source.owner == kEnumMark) {
    const std::string_view name = EnumMemberText(source);
    *out = BytesCell(blob ? ValueType::Blob : ValueType::Varchar, name.empty() ? "" : name.data(),
                     static_cast<uint32_t>(name.size()) + (blob ? 0 : 1));
    return Outcome::Converted;
  }
  const size_t size = SetMemberTextSize(source);
  if (r.pool == nullptr || size >= CTrelunBufferPool::kMaxRequest) return Outcome::OutOfMemory;
  auto* text = static_cast<char*>(r.pool->Alloc(static_cast<uint32_t>(size + 1)));
  if (text == nullptr) return Outcome::OutOfMemory;
  WriteSetMemberText(source, text);
  text[size] = '\0';
  *out = BytesCell(blob ? ValueType::Blob : ValueType::Varchar, text, static_cast<uint32_t>(size) + (blob ? 0 : 1));
  return Outcome::Converted;
}

// Looks the pair up and applies its rule; a hexadecimal literal is read as a
// DECIMAL first for every rule that takes a number.
Outcome Convert(const Request& r, const ValueCell& source, ValueCell* out) {
  if ((r.kind == Target::Varchar || r.kind == Target::Blob) && IsMemberValue(source)) {
    return TextFromMember(r, source, out);
  }
  const Step step = kMatrix[static_cast<int>(r.kind)][static_cast<int>(SourceOf(source.type))]
                           [static_cast<int>(r.operation)];
  if (source.type == ValueType::HexLiteral && step.rule != Rule::Refuse && step.rule != Rule::TextFromHex) {
    const ValueCell number = HexLiteralAsDecimal(source);
    if (step.rule == Rule::Same) {
      *out = number;
      return Outcome::Converted;
    }
    return ApplyRule(r, step, number, out);
  }
  return ApplyRule(r, step, source, out);
}

[[nodiscard]] int32_t CodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Refused: return kTypeConversionRefused;
    case Outcome::OutOfMemory: return kOutOfMemory;
    default: return kOk;
  }
}

[[nodiscard]] int32_t ConvertInPlace(ValueCell& cell, const Request& r) {
  if (cell.type == ValueType::None || cell.type == ValueType::Null) return kTypeConversionRefused;
  if (cell.type == ValueType::Varchar && cell.Text() == nullptr && r.kind != Target::Varchar &&
      r.kind != Target::Blob) {
    ReplaceValue(cell, NullCell());
    return kOk;
  }
  ValueCell out{};
  const Outcome outcome = Convert(r, cell, &out);
  if (outcome == Outcome::Converted) ReplaceValue(cell, out);
  return CodeOf(outcome);
}

struct NoPool {
  void* Alloc(size_t) { return nullptr; }
};

// A copy of the source in the destination; texts that the source owns are
// copied into the pool.
[[nodiscard]] int32_t CopyInto(ValueCell& destination, CTrelunBufferPool* pool, const ValueCell& source) {
  if (&destination == &source) return kOk;
  if (pool == nullptr) {
    if (source.OwnsBuffer() && source.length > 0) return kOutOfMemory;
    // Nothing to allocate: a pool is never asked.
    CTrelunBufferPool unused(0);
    CopyValue(destination, unused, source);
    return kOk;
  }
  CopyValue(destination, *pool, source);
  return kOk;
}

[[nodiscard]] int32_t ConvertIntoDestination(const ValueCell& source, ValueCell& destination, const Request& r) {
  ValueCell out{};
  const Outcome outcome = Convert(r, source, &out);
  if (outcome == Outcome::Unchanged) return CopyInto(destination, r.pool, source);
  if (outcome != Outcome::Converted) return CodeOf(outcome);
  const bool shares_source = ValueCell::HoldsBuffer(out.type) && out.Text() == source.Text();
  if (&destination == &source && shares_source) {
    out.owner = source.owner;  // the one cell keeps its buffer
    destination = out;
    return kOk;
  }
  ReplaceValue(destination, out);
  return kOk;
}

bool IsNullSource(const ValueCell& source) {
  return source.type == ValueType::None || source.type == ValueType::Null ||
         (source.type == ValueType::Varchar && source.Text() == nullptr);
}

Request MakeRequest(Operation operation, ValueType target, Target kind, bool round, bool force,
                    CTrelunBufferPool* pool) {
  return Request{operation, target, kind, round, force, pool};
}

// Destination operations: common steps before the matrix.
[[nodiscard]] int32_t ConvertForFunction(Operation operation, const ValueCell& source, CTrelunBufferPool* pool,
                                         ValueType target, ValueCell& destination, bool round) {
  if (IsNullSource(source)) {
    ReplaceValue(destination, NullCell());
    return kOk;
  }
  if (operation == Operation::ConvertTo && source.type == ValueType::NoRow) {
    ReplaceValue(destination, TypeOnlyCell(ValueType::NoRow));
    return kOk;
  }
  const std::optional<Target> kind = TargetOf(target);
  const bool coerce_copies = operation == Operation::Coerce && target != ValueType::Int &&
                             target != ValueType::Varchar && (kind == Target::Int || kind == Target::Varchar);
  if (!kind || coerce_copies) return CopyInto(destination, pool, source);
  return ConvertIntoDestination(source, destination, MakeRequest(operation, target, *kind, round, false, pool));
}

// A value of an ENUM or SET column stored into an ENUM or SET column: into
// its own column as its number or mask, into another by its members' names.
[[nodiscard]] int32_t MemberForMemberColumn(ValueCell& cell, CTrelunBufferPool* pool, const TableFieldInfo* column) {
  if (cell.ColumnInfo() == column) {
    ReplaceValue(cell, cell.owner == kEnumMark ? IntCell(cell.Int())
                                               : BigintCell(static_cast<int64_t>(cell.type == ValueType::Int
                                                                                     ? uint64_t{static_cast<uint32_t>(cell.Int())}
                                                                                     : static_cast<uint64_t>(cell.Bigint()))));
    return kOk;
  }
  return ConvertInPlace(cell, MakeRequest(Operation::Column, ValueType::Varchar, Target::Varchar, false, false, pool));
}

}  // namespace

int32_t ChangeValueType(ValueCell& cell, CTrelunBufferPool* pool, ValueType target, bool round, bool force) {
  const std::optional<Target> kind = TargetOf(target);
  if (!kind) return kOk;
  return ConvertInPlace(cell, MakeRequest(Operation::Change, target, *kind, round, force, pool));
}

int32_t ConvertValueForColumn(ValueCell& cell, CTrelunBufferPool* pool, ValueType target,
                              const TableFieldInfo* column) {
  if ((target == ValueType::Enum || target == ValueType::Set) && IsMemberValue(cell)) {
    if (int32_t code = MemberForMemberColumn(cell, pool, column); code != kOk) return code;
  }
  if (target == ValueType::Enum) return ConvertForEnumColumn(cell, column);
  if (target == ValueType::Set) return ConvertForSetColumn(cell, column);
  const std::optional<Target> kind = TargetOf(target);
  if (!kind) return kOk;
  return ConvertInPlace(cell, MakeRequest(Operation::Column, target, *kind, false, false, pool));
}

int32_t CoerceValueTo(const ValueCell& source, CTrelunBufferPool* pool, ValueType target, ValueCell& destination,
                      bool round) {
  return ConvertForFunction(Operation::Coerce, source, pool, target, destination, round);
}

int32_t ConvertValueTo(const ValueCell& source, CTrelunBufferPool* pool, ValueType target, ValueCell& destination,
                       bool round) {
  return ConvertForFunction(Operation::ConvertTo, source, pool, target, destination, round);
}

int32_t ConvertOperand(const ValueCell& source, ValueType target, ValueCell& destination, bool round) {
  if (source.type == ValueType::None || (source.type == ValueType::Varchar && source.Text() == nullptr)) {
    ReplaceValue(destination, NullCell());
    return kOk;
  }
  const std::optional<Target> kind = TargetOf(target);
  if (!kind || target == ValueType::TinyInt || target == ValueType::SmallInt) return kTypeConversionRefused;
  return ConvertIntoDestination(source, destination,
                                MakeRequest(Operation::Operand, target, *kind, round, false, nullptr));
}

int32_t EnsureType(ValueCell& cell, CTrelunBufferPool* pool, ValueType target, const TableFieldInfo* column) {
  const ValueType type = cell.type;
  if (type == target || target == ValueType::Json || type == ValueType::None || type == ValueType::Null) {
    return kOk;
  }
  if (type == ValueType::Int && (target == ValueType::TinyInt || target == ValueType::SmallInt)) return kOk;
  if (type == ValueType::Varchar && (target == ValueType::Char || target == ValueType::Clob)) return kOk;
  return ConvertValueForColumn(cell, pool, target, column);
}

}  // namespace trelun
