/*
 * Converts between what a statement supplies for an ENUM or SET column and the number kept for it.
 * Both directions begin with ListOf, which pairs the column's type from the object with the names
 * from its schema; a refusal there ends the call. ConvertEnumSetValue then splits by type, and
 * both branches read text through TextOf and EntryOf and numbers through WholeNumber. On the way
 * back, an ENUM text points at the schema's own string, while a SET text is built in a fresh
 * buffer.
 */
#include "server/catalog/dictionary/enum_set_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/collation/enum_member.h"
#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/member_text.h"
#include "core/values/decimal/decimal_text.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {
namespace {

// 2 to the 64th, the first double too large for uint64_t; casting a double at or above it would be
// undefined.
constexpr double kTwoTo64 = 18446744073709551616.0;

// The member list of a column, or the code that refuses the column.
struct MemberList {
  int32_t result;
  uint8_t type;
  const char* const* names;
  int32_t count;  // entries, the empty one included

  int32_t Members() const { return count > 1 ? count - 1 : 0; }
};

// Even when the schema is absent the result carries the column's type, so a caller can still tell
// a column of another type from an ENUM or SET without definitions. A null name list counts as
// zero entries, which keeps loops and lookups off the null pointer.
MemberList ListOf(const ObjectInfo& object, uint32_t column) {
  if (object.m_pFieldInfo == nullptr || column >= object.m_nFieldArraySize) {
    return {kInvalidFieldNumber, 0, nullptr, 0};
  }
  const uint8_t type = object.m_pFieldInfo[column].m_nValueType;
  const TableSchema* schema = object.m_pTableSchema;
  if (schema == nullptr || schema->m_pTableFieldInfo == nullptr) return {kNullArgument, type, nullptr, 0};
  const TableFieldInfo& definition = schema->m_pTableFieldInfo[column];
  return {kOk, type, definition.m_pEnumNames, definition.m_pEnumNames == nullptr ? 0 : definition.m_nEnumCount};
}

// A whole number not below zero, from a numeric cell (fractions truncated
// toward zero); false for negative numbers, those beyond 64 bits and
// values that are not numbers.
bool WholeNumber(const ValueCell& in, uint64_t* number) {
  switch (in.type) {
    case ValueType::Int:
      // A nonzero sign marks the cell as unsigned, so its top bit is part of the number: Int() of
      // -1 then means 4294967295. The cast through uint32_t keeps that value from being
      // sign-extended to 64 bits.
      if (in.sign == 0 && in.Int() < 0) return false;
      *number = static_cast<uint32_t>(in.Int());
      return true;
    case ValueType::Bigint:
      if (in.sign == 0 && in.Bigint() < 0) return false;
      *number = static_cast<uint64_t>(in.Bigint());
      return true;
    case ValueType::Double: {
      const double d = std::trunc(in.Double());
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (!(d >= 0 && d < kTwoTo64)) return false;
      *number = static_cast<uint64_t>(d);
      return true;
    }
    case ValueType::Decimal: {
      // The double serves the range check alone. The number itself is taken from the decimal,
      // since a double keeps only 53 significant bits and would alter large masks.
      const double d = std::trunc(DecimalToDouble(in));
      if (!(d >= 0 && d < kTwoTo64)) return false;
      *number = static_cast<uint64_t>(DecimalToBigint(in, false));
      return true;
    }
    default:
      return false;
  }
}

// The text of a VARCHAR cell without the terminating zeros its length may
// count.
struct TextView {
  const char* text;
  uint32_t length;
};

TextView TextOf(const ValueCell& in) {
  const char* text = in.Text();
  if (text == nullptr) return {"", 0};
  return {text, static_cast<uint32_t>(strnlen(text, in.length))};
}

// The entry that equals `item` exactly (letters in any case); -1 when none.
int32_t EntryOf(const MemberList& list, const char* item, uint32_t length) {
  // Empty text bypasses the search and matches entry 0, provided that entry really is the empty
  // string.
  if (length == 0) return list.count > 0 && list.names[0] != nullptr && list.names[0][0] == '\0' ? 0 : -1;
  int32_t entry = 0;
  if (FindEnumValue(list.names, list.count, item, static_cast<int32_t>(length), entry) != kOk) return -1;
  return entry;
}

int32_t ConvertEnum(const MemberList& list, const ValueCell& in, ValueCell& out) {
  out.Clear();
  if (in.type == ValueType::None || in.type == ValueType::Null) {
    SetValueNull(out);
    return kOk;
  }
  if (in.type == ValueType::Varchar) {
    const TextView text = TextOf(in);
    const int32_t entry = EntryOf(list, text.text, text.length);
    if (entry < 0) return kTypeConversionRefused;
    SetValueInt(out, entry);
    return kOk;
  }
  uint64_t number = 0;
  // Members() is also the number of the last member: with entries "", "a", "b" it is 2, so 0 to 2
  // pass and 3 is refused.
  if (!WholeNumber(in, &number) || number > static_cast<uint64_t>(list.Members())) return kTypeConversionRefused;
  SetValueInt(out, static_cast<int32_t>(number));
  return kOk;
}

// The mask of a comma-separated list of members; false when an item names
// no member (an empty item included).
bool MaskOfText(const MemberList& list, TextView text, uint64_t* mask) {
  *mask = 0;
  if (text.length == 0) return true;
  uint32_t start = 0;
  // The bound is inclusive so that a trailing comma yields one more, empty item: "a," has length
  // 2, start becomes 2, and the empty item is refused. Without a trailing comma start ends at
  // length + 1 and the loop stops.
  while (start <= text.length) {
    const char* comma = static_cast<const char*>(std::memchr(text.text + start, ',', text.length - start));
    const uint32_t end = comma == nullptr ? text.length : static_cast<uint32_t>(comma - text.text);
    const int32_t entry = EntryOf(list, text.text + start, end - start);
    // Entry 0 has no bit, so it is refused with the unknown names. With members a, b, c the text
    // "a,c" finds entries 1 and 3, sets bits 0 and 2 and gives mask 5; a repeated item sets its
    // bit again without effect.
    if (entry <= 0) return false;
    *mask |= uint64_t{1} << (entry - 1);
    start = end + 1;
  }
  return true;
}

int32_t ConvertSet(const MemberList& list, const ValueCell& in, ValueCell& out) {
  // Checked before any parsing, because MaskOfText shifts by entry - 1, which must stay below 64.
  if (list.Members() > kSetMaxMembers) return kInvalidData;
  if (in.type == ValueType::None || in.type == ValueType::Null) {
    out.Clear();
    SetValueNull(out);
    return kOk;
  }
  uint64_t mask = 0;
  if (in.type == ValueType::Varchar) {
    if (!MaskOfText(list, TextOf(in), &mask)) return kTypeConversionRefused;
  } else {
    if (!WholeNumber(in, &mask)) return kTypeConversionRefused;
    // With 3 members mask 7 passes, while 8 >> 3 leaves 1 and is refused. At 64 members every bit
    // is valid, and a shift by 64 would be undefined, hence the first test.
    if (list.Members() < kSetMaxMembers && (mask >> list.Members()) != 0) return kTypeConversionRefused;
  }
  out.SetBigintFlagged(mask);
  return kOk;
}

}  // namespace

int32_t ConvertEnumSetValue(const ObjectInfo& object, uint32_t column, const ValueCell& in, ValueCell& out) {
  const MemberList list = ListOf(object, column);
  // The order matters: a bad column number is refused first, then other types return kOk even
  // without a schema, and only ENUM and SET columns report the missing definitions.
  if (list.result == kInvalidFieldNumber) return list.result;
  const auto type = static_cast<ValueType>(list.type);
  if (type != ValueType::Enum && type != ValueType::Set) return kOk;
  if (list.result != kOk) return list.result;
  return type == ValueType::Enum ? ConvertEnum(list, in, out) : ConvertSet(list, in, out);
}

int32_t GetEnumText(const ObjectInfo& object, uint32_t column, int32_t k, ValueCell& out) {
  const MemberList list = ListOf(object, column);
  if (list.result != kOk) return list.result;
  // The type is not checked here; a column without names has count 0, so every k except -1 is
  // refused.
  if (k < -1 || k >= list.count) return kTypeConversionRefused;
  if (k == -1) {
    SetValueNull(out);
    return kOk;
  }
  const char* text = list.names[k] == nullptr ? "" : list.names[k];
  // The cell borrows the schema's string, so it must not be read after the definition is freed.
  out.SetStringRef(text, static_cast<uint32_t>(std::strlen(text)) + 1, 0);
  return kOk;
}

int32_t GetSetText(const ObjectInfo& object, uint32_t column, int64_t mask, ValueCell& out) {
  const MemberList list = ListOf(object, column);
  if (list.result != kOk) return list.result;
  if (static_cast<ValueType>(list.type) != ValueType::Set) return kInvalidFieldNumber;
  if (list.Members() > kSetMaxMembers) return kInvalidData;
  const auto bits = static_cast<uint64_t>(mask);
  // With fewer than 64 members an all-ones mask cannot be a real value, so it can stand for NULL;
  // with 64 it means every member.
  if (mask == -1 && list.Members() < kSetMaxMembers) {
    SetValueNull(out);
    return kOk;
  }
  // The names are joined as a value read from the column shows them.
  ValueCell member{};
  member.SetBigintFlagged(bits);
  member.owner = kSetMark;
  member.SetColumnInfo(&object.m_pTableSchema->m_pTableFieldInfo[column]);
  const size_t length = SetMemberTextSize(member);
  auto* text = static_cast<char*>(std::malloc(length + 1));
  if (text == nullptr) return kOutOfMemory;
  WriteSetMemberText(member, text);
  text[length] = '\0';
  SetTextValue(out, text, static_cast<uint32_t>(length) + 1);
  return kOk;
}

}  // namespace trelun
