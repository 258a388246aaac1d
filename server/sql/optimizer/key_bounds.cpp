// Bound values as index keys. A bound that has no exact key value gives
// no range: the row filter then decides alone, so no row is lost to a
// rounding (int_col = 5.5 must not read the row 6).
#include "server/sql/optimizer/key_bounds.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/like_pattern.h"
#include "core/text/utf8_cut.h"
#include "core/values/conversions/conversion_dates.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/number_text.h"
#include "core/values/conversions/value_conversions.h"

namespace trelun {
namespace {

bool IsNullValue(const ValueCell& cell) { return cell.type == ValueType::Null; }

// Call only on a cell that IsInteger accepts: anything that is not an INT is read as a BIGINT.
int64_t IntegerOf(const ValueCell& cell) { return cell.type == ValueType::Int ? cell.Int() : cell.Bigint(); }

bool IsInteger(const ValueCell& cell) { return cell.type == ValueType::Int || cell.type == ValueType::Bigint; }

// A text against an integer column compares as a double: a text whose
// value is a whole number within the doubles' exact range ('796', or
// '796abc' with its warning) stands for that key. The row filter still
// decides (`cut`), so the comparison's warnings are given as before.
bool TextAsWholeNumber(ValueCell& cell, bool* cut) {
  if (cell.type != ValueType::Varchar || cell.Text() == nullptr) return false;
  std::string_view text(cell.Text(), cell.length);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  const double value = TextToDouble(text);
  // '5.5' fails the floor test, and so does a NaN, which equals nothing, itself included. The
  // range test also turns away infinities, which keeps the cast to int64_t below defined.
  if (value != std::floor(value) || value > static_cast<double>(kExactDoubleLimit) ||
      value < -static_cast<double>(kExactDoubleLimit)) {
    return false;
  }
  cell = BigintCell(static_cast<int64_t>(value));
  *cut = true;
  return true;
}

// Narrows to an INT key without loss: BIGINT 7 becomes INT 7, while 3000000000 is above INT32_MAX
// and gives no key. A BIGINT whose sign field is set is refused before its value is read.
bool FitInteger(ValueCell& cell) {
  if (cell.type == ValueType::Int) return true;
  if (cell.type != ValueType::Bigint || cell.sign != 0) return false;
  const int64_t v = cell.Bigint();
  if (v < INT32_MIN || v > INT32_MAX) return false;
  cell.type = ValueType::Int;
  // The value was read into `v` beforehand, since clearing the payload wipes it.
  cell.ClearPayload();
  cell.StoreInt(static_cast<int32_t>(v));
  return true;
}

// Widening an INT cannot overflow, so there is no range test here.
bool FitBigint(ValueCell& cell) {
  if (cell.type == ValueType::Bigint) return true;
  if (cell.type != ValueType::Int || cell.sign != 0) return false;
  const int64_t v = cell.Int();
  cell.type = ValueType::Bigint;
  cell.ClearPayload();
  cell.StoreBigint(v);
  return true;
}

// A text gives no key for a DOUBLE column; only doubles and integers get through.
bool FitDouble(ValueCell& cell) {
  if (cell.type == ValueType::Double) return true;
  if (!IsInteger(cell) || cell.sign != 0) return false;
  const int64_t v = IntegerOf(cell);
  // Beyond this limit neighbouring integers can round to the same double, so the key could stand
  // for a different number than the bound.
  if (v > kExactDoubleLimit || v < -kExactDoubleLimit) return false;
  cell.SetDouble(static_cast<double>(v), ValueType::Double);
  return true;
}

bool FitDecimal(ValueCell& cell, CTrelunBufferPool& pool) {
  if (cell.type == ValueType::Decimal) return true;
  if (!IsInteger(cell)) return false;
  // The type is tested after the conversion as well, so that a call that succeeds without
  // producing a DECIMAL gives no key.
  return ChangeValueType(cell, &pool, ValueType::Decimal, false, false) == kOk && cell.type == ValueType::Decimal;
}

// Puts a NUL-terminated copy into the pool and points the cell at it, so the key lives as long as
// the pool's memory and the source bytes stay untouched. The cell's collation is kept. False means
// that the allocation failed.
bool CopyText(ValueCell& cell, const char* bytes, uint32_t length, CTrelunBufferPool& pool) {
  auto* copy = static_cast<char*>(pool.Alloc(length + 1));
  if (copy == nullptr) return false;
  if (length > 0) std::memcpy(copy, bytes, length);
  copy[length] = '\0';
  cell.SetStringRef(copy, length, cell.collation);
  cell.type = ValueType::Varchar;
  return true;
}

bool FitText(ValueCell& cell, uint32_t key_characters, CTrelunBufferPool& pool, bool* cut) {
  if (cell.type != ValueType::Varchar) return false;
  // Zero key characters means that the key has no length limit, so the text is the key as it
  // stands.
  if (key_characters == 0 || cell.Text() == nullptr) return true;
  const std::string_view text(cell.Text(), cell.length);
  // The limit counts characters while `keep` counts bytes, so a multi-byte character is not split.
  // For a key of 3 characters 'abcdef' becomes 'abc' with *cut set, as 'abcxyz' has the same key.
  const size_t keep = CharactersPrefixBytes(text, key_characters);
  if (keep >= text.size()) return true;
  // Trailing NULs that the length counts are not characters of the text.
  bool only_nuls = true;
  for (size_t at = keep; at < text.size(); ++at) only_nuls = only_nuls && text[at] == '\0';
  if (only_nuls) return true;
  *cut = true;
  return CopyText(cell, text.data(), static_cast<uint32_t>(keep), pool);
}

// A date or time column against a text: only a text in the column type's
// own form ('2020-01-05', not '2020-1-5' or '2020-01-05 10:00') stands for
// exactly one key; a date against a date stays as it is.
bool FitTemporal(ValueCell& cell, ValueType column) {
  if (cell.type == column) return true;
  if (cell.type != ValueType::Varchar || cell.Text() == nullptr) return false;
  std::string_view text(cell.Text(), cell.length);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  char form[32] = {};
  ValueCell key{};
  if (column == ValueType::Date) {
    DateParts date{};
    if (!ParseDateText(text, &date)) return false;
    // Writing the parsed value back and comparing is the test for the column's own form:
    // '2020-1-5' is written as '2020-01-05', differs from the text and gives no key. The DATETIME
    // and TIME branches work the same way.
    if (std::string_view(form, static_cast<size_t>(FormatDateText(date, form))) != text) return false;
    key.SetDate(date);
  } else if (column == ValueType::DateTime) {
    double value = 0;
    if (!ParseDateTimeText(text, &value)) return false;
    if (std::string_view(form, static_cast<size_t>(FormatDateTimeText(value, form))) != text) return false;
    // A DATETIME key carries its value as a double under the DateTime type.
    key.SetDouble(value, ValueType::DateTime);
  } else {
    TimeParts time{};
    if (!ParseTimeText(text, &time)) return false;
    if (std::string_view(form, static_cast<size_t>(FormatTimeText(time, form))) != text) return false;
    key.SetTime(time);
  }
  // The cell is replaced only here, so a refused text leaves it as it was.
  cell = key;
  return true;
}

}  // namespace

// Turns a bound into a key of the column's type, in place. False means no key: the caller must
// then use neither `cell` nor *cut, since both may have changed. The text '3000000000' against an
// INT column is first made a BIGINT with *cut set, then refused by FitInteger. True with *cut set
// means that the key may also find rows the condition does not hold for, so the row filter must
// still run.
bool FitKeyBound(ValueCell& cell, uint8_t column_type, uint32_t key_characters, CTrelunBufferPool& pool, bool* cut) {
  *cut = false;
  // A NULL passes unchanged for every column type; what it means for the range is left to the
  // caller.
  if (IsNullValue(cell)) return true;
  switch (static_cast<ValueType>(column_type)) {
    case ValueType::Int:
    case ValueType::TinyInt:
    // The smaller integer types share INT's key form and its range test.
    case ValueType::SmallInt: return (cell.type != ValueType::Varchar || TextAsWholeNumber(cell, cut)) && FitInteger(cell);
    case ValueType::Bigint: return (cell.type != ValueType::Varchar || TextAsWholeNumber(cell, cut)) && FitBigint(cell);
    case ValueType::Double: return FitDouble(cell);
    case ValueType::Decimal: return FitDecimal(cell, pool);
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob: return FitText(cell, key_characters, pool, cut);
    case ValueType::Date:
    case ValueType::DateTime:
    case ValueType::Time: return FitTemporal(cell, static_cast<ValueType>(column_type));
    default: return false;
  }
}

// Length of the text without a UTF-8 character broken off at its end. The loop steps back over
// continuation bytes to the last lead byte, whose value tells how many bytes the character needs.
// For 61 C3 the lead C3 needs 2 bytes and has 1, so the result is 1; for 61 C3 A9 it is complete
// and the result is 3.
uint32_t CompleteCharactersLength(const char* text, uint32_t length) {
  uint32_t start = length;
  while (start > 0 && (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return length;  // continuation bytes only: nothing to measure by
  const auto lead = static_cast<uint8_t>(text[start - 1]);
  uint32_t size = 1;
  if (lead >= 0xF0) size = 4;
  else if (lead >= 0xE0) size = 3;
  else if (lead >= 0xC0) size = 2;
  // `start` is one past the lead byte, so start - 1 is both the lead's position and the length
  // without its character.
  return length - (start - 1) >= size ? length : start - 1;
}

// Finds the fixed text a LIKE pattern begins with, for use as a key prefix: 'abc%' gives 'abc',
// '%abc' gives nothing. False also covers a failed allocation or conversion, so the caller simply
// goes without a key range. The prefix is a pool copy with the pattern's collation.
bool LikeKeyPrefix(const ValueCell& pattern, bool compiled, bool no_backslash_escapes, CTrelunBufferPool& pool,
                   ValueCell& prefix, bool* inner_wildcard) {
  *inner_wildcard = false;
  if (pattern.type != ValueType::Varchar && pattern.type != ValueType::HexLiteral) return false;
  if (pattern.Text() == nullptr) return false;
  const char* form = pattern.Text();
  int32_t form_length = static_cast<int32_t>(pattern.length);
  if (!compiled) {
    auto* source = static_cast<char*>(pool.Alloc(pattern.length + 1));
    if (source == nullptr) return false;
    std::memcpy(source, pattern.Text(), pattern.length);
    source[pattern.length] = '\0';
    int32_t size = 0;
    const auto length = static_cast<int32_t>(pattern.length + 1);
    // The first call has no target and only yields the size; the second writes the compiled form
    // into a buffer of that size.
    if (ConvertLikePattern(source, length, nullptr, no_backslash_escapes, nullptr, size) != kOk) return false;
    auto* target = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(size)));
    if (target == nullptr || ConvertLikePattern(source, length, nullptr, no_backslash_escapes, target, size) != kOk) {
      return false;
    }
    form = target;
    form_length = size;
  }
  const LikeToken first =
      ReadLikeToken(reinterpret_cast<const uint8_t*>(form), static_cast<size_t>(form_length), 0);
  // A pattern that opens with a wildcard, or is empty, fixes no first bytes.
  if (first.kind != kLikeLiteral) return false;
  for (LikeToken t = ReadLikeToken(reinterpret_cast<const uint8_t*>(form), static_cast<size_t>(form_length), first.next);
       t.kind != kLikeEnd; t = ReadLikeToken(reinterpret_cast<const uint8_t*>(form), static_cast<size_t>(form_length), t.next)) {
    if (t.kind == kLikeLiteral) *inner_wildcard = true;
  }
  auto literal_length = static_cast<uint32_t>(first.size);
  while (literal_length > 0 && first.bytes[literal_length - 1] == '\0') --literal_length;
  // A wildcard can follow a partial character in the pattern's bytes; the prefix must end on a
  // whole one.
  literal_length = CompleteCharactersLength(reinterpret_cast<const char*>(first.bytes), literal_length);
  // Nothing may be left after both trims, and an empty prefix would bound no range.
  if (literal_length == 0) return false;
  prefix = ValueCell{};
  prefix.collation = pattern.collation;
  return CopyText(prefix, reinterpret_cast<const char*>(first.bytes), literal_length, pool);
}

}  // namespace trelun
