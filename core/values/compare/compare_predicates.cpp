#include "core/values/compare/compare_predicates.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "core/catalog_base/table_field_info.h"
#include "core/collation/collation.h"
#include "core/dates/zero_date.h"
#include "core/text/byte_order.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/number_text.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/conversions/conversion_dates.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/conversions/member_conversion.h"
#include "core/values/conversions/member_text.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

enum class Relation { Greater, Less, Equal, GreaterEqual, LessEqual, NotEqual };

// Where a stands against b. Unordered satisfies only <> (an empty DECIMAL,
// NaN); Never satisfies no predicate (a pair without a rule).
enum class Order { Below, Same, Above, Unordered, Never };

constexpr double kDayTolerance = 1e-8;
// Date and time text is parsed only when shorter than this.
constexpr uint32_t kLongestDateText = 64;

bool Holds(Order order, Relation relation) {
  switch (order) {
    case Order::Below:
      return relation == Relation::Less || relation == Relation::LessEqual || relation == Relation::NotEqual;
    case Order::Same:
      return relation == Relation::Equal || relation == Relation::GreaterEqual || relation == Relation::LessEqual;
    case Order::Above:
      return relation == Relation::Greater || relation == Relation::GreaterEqual || relation == Relation::NotEqual;
    case Order::Unordered:
      return relation == Relation::NotEqual;
    case Order::Never:
      return false;
  }
  return false;
}

template <typename T>
Order OrderOf(T x, T y) {
  return x < y ? Order::Below : y < x ? Order::Above : Order::Same;
}

Order OrderOfSign(int sign) { return sign < 0 ? Order::Below : sign > 0 ? Order::Above : Order::Same; }

Order OrderExact(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return Order::Unordered;
  return OrderOf(x, y);
}

// Day numbers and spans: equal within 1e-8 of a day.
Order OrderWithTolerance(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return Order::Unordered;
  const double d = x - y;
  return d < -kDayTolerance ? Order::Below : d > kDayTolerance ? Order::Above : Order::Same;
}

bool IsInteger(ValueType t) { return t == ValueType::Int || t == ValueType::Bigint; }
bool IsDateOrTime(ValueType t) { return t == ValueType::DateTime || t == ValueType::Date || t == ValueType::Time; }
bool IsNumberOrDate(ValueType t) {
  return IsInteger(t) || t == ValueType::Double || t == ValueType::Decimal || IsDateOrTime(t);
}

// Numeric kinds 1 and 3 ("-12", "12.5"), with at least one digit.
bool IsNumericText(const ValueCell& cell) {
  const std::string_view text = TextOf(cell);
  const int kind = GetNumericKind(text);
  if (kind != kNumericInteger && kind != kNumericDecimal) return false;
  for (char c : text) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

Order OrderTexts(std::string_view a, std::string_view b, TextOrder text_order) {
  const int32_t order = CharCompare(a.empty() ? "" : a.data(), static_cast<int32_t>(a.size()),
                                    b.empty() ? "" : b.data(), static_cast<int32_t>(b.size()), false,
                                    ColumnKindOf(text_order));
  return OrderOfSign(order);
}

// The text form of a value (empty for a type without one).
struct TextForm {
  char buffer[kValueTextSize];
  uint32_t terminated;
  explicit TextForm(const ValueCell& value) : terminated(ValueToText(value, buffer)) {}
  bool Exists() const { return terminated > 0; }
  std::string_view View() const { return std::string_view(buffer, terminated > 0 ? terminated - 1 : 0); }
};

int64_t TimeSeconds(const ValueCell& cell) {
  const TimeParts t = TimePartsOf(cell);
  const bool negative = t.days < 0;
  const int64_t days = t.days == INT8_MIN ? 0 : (t.days < 0 ? -t.days : t.days);
  const int64_t span = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return negative ? -span : span;
}

// The number a value stands for as a double: day numbers for dates, spans in
// days for times.
double NumberOf(const ValueCell& cell) { return ValueToDouble(cell); }

// A DECIMAL work value of a number, date or numeric text; false when the
// value has no DECIMAL form (a double too large for one).
bool DecimalOf(const ValueCell& value, ValueCell* out) {
  switch (value.type) {
    case ValueType::Decimal: *out = value; return true;
    case ValueType::Int: DecimalFromInt(value.Int(), *out); return true;
    case ValueType::Bigint:
      if (IsUnsignedBigint(value)) {
        DecimalFromUnsignedBigint(static_cast<uint64_t>(value.Bigint()), *out);
      } else {
        DecimalFromBigint(value.Bigint(), *out);
      }
      return true;
    case ValueType::Varchar: (void)DecimalFromText(TextOf(value), *out); break;  // no number: not DECIMAL
    default: DecimalFromDouble(NumberOf(value), *out); break;
  }
  return out->type == ValueType::Decimal;
}

// A DECIMAL of scale 0 and at most two limbs as a 64-bit integer, the
// common case of DECIMAL keys against integers.
bool SmallDecimalInteger(const ValueCell& d, int64_t* v) {
  if (d.type != ValueType::Decimal || d.scale != 0 || d.LimbCount() == 0 || d.LimbCount() > 2) return false;
  const int64_t magnitude = (d.LimbCount() == 2 ? int64_t{d.Limb(1)} * kDecimalLimbBase : 0) + d.Limb(0);
  *v = d.sign ? -magnitude : magnitude;
  return true;
}

Order OrderAsDecimals(const ValueCell& a, const ValueCell& b) {
  int64_t small = 0;
  if (IsInteger(b.type) && !IsAboveSignedBigint(b) && SmallDecimalInteger(a, &small)) {
    return OrderOf(small, ValueToBigint(b));
  }
  if (IsInteger(a.type) && !IsAboveSignedBigint(a) && SmallDecimalInteger(b, &small)) {
    return OrderOf(ValueToBigint(a), small);
  }
  ValueCell x{};
  ValueCell y{};
  if (!DecimalOf(a, &x) || !DecimalOf(b, &y)) {
    // A double beyond what a DECIMAL holds still has its place.
    const double dx = a.type == ValueType::Varchar ? TextToDouble(TextOf(a)) : NumberOf(a);
    const double dy = b.type == ValueType::Varchar ? TextToDouble(TextOf(b)) : NumberOf(b);
    return OrderExact(dx, dy);
  }
  const int order = DecimalCompare(x, y);
  return order == kDecimalCompareUnordered ? Order::Unordered : OrderOfSign(order);
}

// Two numbers, dates or times of different types.
Order OrderNumbers(const ValueCell& a, const ValueCell& b) {
  // A span of time has no place among points in time.
  const bool time_a = a.type == ValueType::Time;
  const bool time_b = b.type == ValueType::Time;
  const bool point_a = a.type == ValueType::Date || a.type == ValueType::DateTime;
  const bool point_b = b.type == ValueType::Date || b.type == ValueType::DateTime;
  if ((time_a && point_b) || (time_b && point_a)) return Order::Never;
  // A date or time against a number is the number it spells: a DATE is
  // 20241231 there, never a count of days.
  ValueCell number{};
  if (IsDateOrTime(a.type) != IsDateOrTime(b.type)) {
    if (IsDateOrTime(a.type) && TemporalNumberCell(a, number)) return OrderNumbers(number, b);
    if (IsDateOrTime(b.type) && TemporalNumberCell(b, number)) return OrderNumbers(a, number);
  }
  if (a.type == ValueType::Decimal || b.type == ValueType::Decimal) return OrderAsDecimals(a, b);
  if (IsInteger(a.type) && IsInteger(b.type)) return OrderOfSign(OrderIntegerCells(a, b));
  if (IsDateOrTime(a.type) || IsDateOrTime(b.type)) return OrderWithTolerance(NumberOf(a), NumberOf(b));
  return OrderExact(NumberOf(a), NumberOf(b));
}

// ENUM and SET members: a's text against a marked integer b. Equality only.
Order OrderMember(const ValueCell& text, const ValueCell& member) {
  const auto* column = static_cast<const TableFieldInfo*>(member.ColumnInfo());
  if (column == nullptr) return Order::Never;
  const std::string_view t = TextOf(text);
  if (member.owner == kEnumMark) {
    const int32_t position = FindColumnMember(column, t);
    return position >= 0 && position == ValueToBigint(member) ? Order::Same : Order::Never;
  }
  if (member.owner == kSetMark) {
    uint64_t bits = 0;
    SetBitsOfList(column, t, true, &bits);
    const bool equal = member.type == ValueType::Int ? static_cast<uint32_t>(bits) == static_cast<uint32_t>(member.Int())
                                                     : bits == static_cast<uint64_t>(member.Bigint());
    return equal ? Order::Same : Order::Never;
  }
  return Order::Never;
}

bool IsMarked(const ValueCell& cell) { return IsInteger(cell.type) && cell.owner != 0; }

// Text against an ENUM or SET value: equality names members (any letter
// case, a SET's in any order); the other predicates compare the text with
// the member names as texts compare. A SET text too long for the buffer
// has no order.
Order OrderTextWithMember(const ValueCell& text, const ValueCell& member, bool equality) {
  if (equality) return OrderMember(text, member);
  if (!IsMemberValue(member)) return Order::Never;
  char scratch[kValueTextSize];
  std::string_view names;
  if (!ReadMemberText(member, scratch, sizeof scratch, nullptr, &names)) return Order::Never;
  return OrderTexts(TextOf(text), names, TextOrderOf(text));
}

// A number against text that is no number compares as numbers, as MySQL
// compares them: the text reads as the number it begins with, 0 when none
// (3 <= 'abc' is false, 'abc' = 0 true).
Order OrderNumberWithOtherText(const ValueCell& number, const ValueCell& text) {
  ValueCell read{};
  (void)ConvertOperand(text, ValueType::Double, read, false);  // text always reads as the number it begins with
  return OrderExact(NumberOf(number), read.Double());
}

// A number (INT, BIGINT, DECIMAL) against text: numeric text by exact
// value, other text by the number it begins with.
Order OrderNumberWithText(const ValueCell& number, const ValueCell& text) {
  if (IsNumericText(text)) return OrderAsDecimals(number, text);
  return OrderNumberWithOtherText(number, text);
}

// Equality of a DOUBLE and numeric text is exact; otherwise the text reads
// as the number it begins with.
Order OrderDoubleWithText(const ValueCell& a, const ValueCell& b, bool equality) {
  if (equality && IsNumericText(b)) return OrderAsDecimals(a, b);
  return OrderNumberWithOtherText(a, b);
}

// Text that is no date compares as the zero date, below every day, as
// MySQL reads it there ('abc' < DATE '2020-01-01' is true, = false).
Order OrderDateTimeWithText(const ValueCell& a, const ValueCell& b) {
  ValueCell parsed{};
  (void)ConvertOperand(b, ValueType::DateTime, parsed, false);  // text that is no date gives NULL, looked at next
  return OrderWithTolerance(a.Double(), parsed.type == ValueType::DateTime ? parsed.Double() : kZeroDateTime);
}

Order OrderDateWithText(const ValueCell& a, const ValueCell& b) {
  double parsed = 0;
  if (b.length >= kLongestDateText || !ParseDateTimeText(TextOf(b), &parsed)) parsed = kZeroDateTime;
  return OrderWithTolerance(NumberOf(a), parsed);
}

Order OrderTimeWithText(const ValueCell& a, const ValueCell& b) {
  TimeParts t{};
  if (b.length >= kLongestDateText || !ParseTimeText(TextOf(b), &t)) return Order::Never;
  return OrderOf(TimeSeconds(a), TimeSeconds(TimeCell(t)));
}

// A number, date or time against text.
Order OrderWithText(const ValueCell& value, const ValueCell& text, bool equality) {
  switch (value.type) {
    case ValueType::Double: return OrderDoubleWithText(value, text, equality);
    case ValueType::DateTime: return OrderDateTimeWithText(value, text);
    case ValueType::Date: return OrderDateWithText(value, text);
    case ValueType::Time: return OrderTimeWithText(value, text);
    default: return OrderNumberWithText(value, text);
  }
}

Order Reversed(Order order) {
  return order == Order::Below ? Order::Above : order == Order::Above ? Order::Below : order;
}

// Text on the left meets the same rule as text on the right, so that a < b
// exactly when b > a whichever side the text is on.
Order OrderTextWithValue(const ValueCell& a, const ValueCell& b, bool equality) {
  if (IsMarked(b)) return OrderTextWithMember(a, b, equality);
  if (!IsNumberOrDate(b.type)) return Order::Never;
  return Reversed(OrderWithText(b, a, equality));
}

// Every byte of a BLOB; none when it has no buffer.
std::string_view BlobBytes(const ValueCell& cell) {
  return cell.Text() == nullptr ? std::string_view() : std::string_view(cell.Text(), cell.length);
}

// The bytes a binary string (a BLOB or a hexadecimal literal) is compared
// with: a text's without its trailing NULs, which are no part of it, a
// BLOB's all. False for a value that is no string.
bool StringBytes(const ValueCell& cell, std::string_view* bytes) {
  if (cell.type == ValueType::Varchar && cell.Text() != nullptr) {
    std::string_view text = TextOf(cell);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    *bytes = text;
    return true;
  }
  if (cell.type == ValueType::Blob) {
    *bytes = BlobBytes(cell);
    return true;
  }
  return false;
}

Order OrderSameType(const ValueCell& a, const ValueCell& b) {
  switch (a.type) {
    case ValueType::Null: return Order::Same;
    case ValueType::Int: return OrderOf(a.Int(), b.Int());
    case ValueType::Date: return OrderOf(static_cast<int32_t>(a.Parts()), static_cast<int32_t>(b.Parts()));
    case ValueType::Time: return OrderOf(TimeSeconds(a), TimeSeconds(b));
    case ValueType::Bigint: return OrderOfSign(OrderIntegerCells(a, b));
    case ValueType::Double: return OrderExact(a.Double(), b.Double());
    case ValueType::DateTime: return OrderWithTolerance(a.Double(), b.Double());
    case ValueType::Varchar:
      if (a.Text() == nullptr || b.Text() == nullptr) return Order::Never;
      return OrderTexts(TextOf(a), TextOf(b), TextOrderOf(a, b));
    case ValueType::HexLiteral: return OrderOfSign(CompareHexLiteralBytes(a, b));
    case ValueType::Blob: return OrderOfSign(CompareBlobBytes(a, b));
    case ValueType::Decimal: {
      const int order = DecimalCompare(a, b);
      return order == kDecimalCompareUnordered ? Order::Unordered : OrderOfSign(order);
    }
    default: return Order::Never;
  }
}

bool IsNumber(ValueType t) { return IsInteger(t) || t == ValueType::Double || t == ValueType::Decimal; }

// A hexadecimal literal is a binary string: against a string (as against
// another literal) it compares by its bytes, letter case counting; against
// a number it takes part as the unsigned number it stands for; against
// anything else it has no order.
Order OrderWithHexLiteral(const ValueCell& a, const ValueCell& b) {
  const bool left = a.type == ValueType::HexLiteral;
  const ValueCell& literal = left ? a : b;
  const ValueCell& other = left ? b : a;
  std::string_view bytes;
  if (StringBytes(other, &bytes)) {
    const Order order = OrderOfSign(CompareHexLiteralBytes(literal, bytes));
    return left ? order : Reversed(order);
  }
  if (!IsNumber(other.type)) return Order::Never;
  ValueCell number{};
  HexLiteralToDecimal(literal, number);
  return left ? OrderAsDecimals(number, b) : OrderAsDecimals(a, number);
}

// A BLOB against text (the other pairs of strings have their own rule): by
// their bytes, as binary strings compare; against anything else no order.
Order OrderWithBlob(const ValueCell& a, const ValueCell& b) {
  std::string_view x;
  std::string_view y;
  if (!StringBytes(a, &x) || !StringBytes(b, &y)) return Order::Never;
  return OrderOfSign(CompareByteStrings(x.data(), x.size(), y.data(), y.size()));
}

Order OrderValues(const ValueCell& a, const ValueCell& b, bool equality) {
  if (a.type == b.type) return OrderSameType(a, b);
  if (a.type == ValueType::Null) return Order::Below;
  if (b.type == ValueType::Null) return Order::Above;
  if (a.type == ValueType::HexLiteral || b.type == ValueType::HexLiteral) return OrderWithHexLiteral(a, b);
  if (a.type == ValueType::Blob || b.type == ValueType::Blob) return OrderWithBlob(a, b);
  if (a.type == ValueType::Varchar) return a.Text() == nullptr ? Order::Never : OrderTextWithValue(a, b, equality);
  if (!IsNumberOrDate(a.type)) return Order::Never;
  if (IsMarked(a) && b.type == ValueType::Varchar && b.Text() != nullptr) {
    return Reversed(OrderTextWithMember(b, a, equality));
  }
  if (IsNumberOrDate(b.type)) return OrderNumbers(a, b);
  if (b.type != ValueType::Varchar || b.Text() == nullptr) return Order::Never;
  return OrderWithText(a, b, equality);
}

int32_t Compare(const ValueCell& a, const ValueCell& b, Relation relation) {
  return Holds(OrderValues(a, b, relation == Relation::Equal), relation) ? 1 : 0;
}

// Text against a value of another type for CheckValueEqual.
uint8_t TextEqualsValue(const ValueCell& text, const ValueCell& other, TextOrder text_order) {
  if (IsMarked(other)) return OrderMember(text, other) == Order::Same ? kEqualityTrue : kEqualityFalse;
  if (IsInteger(other.type) || other.type == ValueType::Double || other.type == ValueType::Decimal) {
    return OrderWithText(other, text, true) == Order::Same ? kEqualityTrue : kEqualityFalse;
  }
  // Date and time text is read as a date or time, as the predicates read it:
  // '2020-01-01' equals the DATETIME 2020-01-01 00:00:00.
  if (IsDateOrTime(other.type)) return OrderWithText(other, text, true) == Order::Same ? kEqualityTrue : kEqualityFalse;
  TextForm form(other);
  if (!form.Exists()) return kEqualityFalse;
  const TextOrder order = CommonTextOrder(text_order, TextOrderOf(text));
  return OrderTexts(TextOf(text), form.View(), order) == Order::Same ? kEqualityTrue : kEqualityFalse;
}

bool IsBinaryString(const ValueCell& cell) {
  return cell.type == ValueType::HexLiteral || cell.type == ValueType::Blob;
}

// A binary string against a binary string or a text: a binary comparison
// whatever the caller's collation.
bool IsByteCompared(const ValueCell& a, const ValueCell& b) {
  std::string_view unused;
  if (IsBinaryString(a)) return IsBinaryString(b) || StringBytes(b, &unused);
  return IsBinaryString(b) && StringBytes(a, &unused);
}

bool SameBytes(const ValueCell& a, const ValueCell& b) {
  if (a.length != b.length) return false;
  if (a.length == 0) return true;
  if (a.Text() == nullptr || b.Text() == nullptr) return a.Text() == b.Text();
  return std::memcmp(a.Text(), b.Text(), a.length) == 0;
}

}  // namespace

int32_t CompareGreater(const ValueCell& a, const ValueCell& b) { return Compare(a, b, Relation::Greater); }
int32_t CompareLess(const ValueCell& a, const ValueCell& b) { return Compare(a, b, Relation::Less); }
int32_t CompareEqual(const ValueCell& a, const ValueCell& b) { return Compare(a, b, Relation::Equal); }
int32_t CompareGreaterEqual(const ValueCell& a, const ValueCell& b) { return Compare(a, b, Relation::GreaterEqual); }
int32_t CompareLessEqual(const ValueCell& a, const ValueCell& b) { return Compare(a, b, Relation::LessEqual); }
int32_t CompareNotEqual(const ValueCell& a, const ValueCell& b) { return Compare(a, b, Relation::NotEqual); }

int32_t CompareBlobBytes(const ValueCell& a, const ValueCell& b) {
  const std::string_view x = BlobBytes(a);
  const std::string_view y = BlobBytes(b);
  return CompareByteStrings(x.data(), x.size(), y.data(), y.size());
}

int32_t CompareMemberTexts(const ValueCell& a, const ValueCell& b) {
  char a_scratch[kValueTextSize];
  char b_scratch[kValueTextSize];
  std::string_view x;
  std::string_view y;
  if (!IsMemberValue(a) || !IsMemberValue(b) || !ReadMemberText(a, a_scratch, sizeof a_scratch, nullptr, &x) ||
      !ReadMemberText(b, b_scratch, sizeof b_scratch, nullptr, &y)) {
    const int64_t p = ValueToBigint(a);
    const int64_t q = ValueToBigint(b);
    return p < q ? -1 : p > q ? 1 : 0;
  }
  const Order order = OrderTexts(x, y, TextOrder::kCollation);
  return order == Order::Below ? -1 : order == Order::Above ? 1 : 0;
}

uint8_t CheckValueEqual(const ValueCell& a, const ValueCell& b, TextOrder text_order) {
  if (IsByteCompared(a, b)) return CompareEqual(a, b) != 0 ? kEqualityTrue : kEqualityFalse;
  if (a.type == b.type) {
    switch (a.type) {
      case ValueType::None:
      case ValueType::Null: return kEqualityUnknown;
      case ValueType::ForeignRow: return kEqualityForeignRow;
      case ValueType::NoRow: return kEqualityTrue;
      case ValueType::Varchar: {
        if (a.Text() == nullptr || b.Text() == nullptr) return a.Text() == b.Text() ? kEqualityTrue : kEqualityFalse;
        const TextOrder order = CommonTextOrder(text_order, TextOrderOf(a, b));
        return OrderTexts(TextOf(a), TextOf(b), order) == Order::Same ? kEqualityTrue : kEqualityFalse;
      }
      case ValueType::Json: return SameBytes(a, b) ? kEqualityTrue : kEqualityFalse;
      default:
        if (!IsNumberOrDate(a.type)) return kEqualityTrue;
        return OrderSameType(a, b) == Order::Same ? kEqualityTrue : kEqualityFalse;
    }
  }
  auto either = [&](ValueType t) { return a.type == t || b.type == t; };
  if (either(ValueType::None) || either(ValueType::Null)) return kEqualityUnknown;
  if (either(ValueType::ForeignRow)) return kEqualityForeignRow;
  if (either(ValueType::NoRow)) return kEqualityTrue;
  if (a.type == ValueType::Varchar && a.Text() != nullptr) return TextEqualsValue(a, b, text_order);
  if (b.type == ValueType::Varchar && b.Text() != nullptr) return TextEqualsValue(b, a, text_order);
  return CompareEqual(a, b) != 0 ? kEqualityTrue : kEqualityFalse;
}

}  // namespace trelun
