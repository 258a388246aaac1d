#include "server/storage/records/column_text_refusal.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/text/column_charset.h"
#include "core/text/utf8_char.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/number_text.h"
#include "core/values/cell/whole_number_text.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "core/text/collation_ids.h"
#include "platform/charset.h"
#include "platform/latin1.h"
#include "platform/utf.h"

namespace trelun {
namespace {

constexpr uint16_t kIncorrectValueNumber = 1366;
constexpr uint16_t kDataTruncatedNumber = 1265;
constexpr uint16_t kIncorrectDateNumber = 1292;
constexpr uint16_t kOutOfRangeNumber = 1264;

struct IntegerRange {
  double lowest;
  double highest;
};

// The range of a column held as INT; false for other columns.
bool RangeOf(ValueType type, bool is_unsigned, IntegerRange& range) {
  switch (type) {
    case ValueType::TinyInt: range = is_unsigned ? IntegerRange{0, 255} : IntegerRange{-128, 127}; return true;
    case ValueType::SmallInt: range = is_unsigned ? IntegerRange{0, 65535} : IntegerRange{-32768, 32767}; return true;
    case ValueType::Int:
      range = is_unsigned ? IntegerRange{0, 4294967295.0} : IntegerRange{-2147483648.0, 2147483647.0};
      return true;
    default: return false;
  }
}

// The number a cell holds, as a column of numbers reads it.
bool NumberOf(const ValueCell& cell, double& number) {
  switch (cell.type) {
    case ValueType::Int: number = cell.Int(); return true;
    case ValueType::Bigint:
      // An unsigned BIGINT (sign byte set) reads its 64 bits as unsigned.
      number = cell.sign != 0 ? static_cast<double>(static_cast<uint64_t>(cell.Bigint()))
                              : static_cast<double>(cell.Bigint());
      return true;
    case ValueType::Double:
    case ValueType::Decimal: number = ValueToDouble(cell); return true;
    case ValueType::Varchar:
      if (cell.collation == kCollationBinaryNumber) return false;
      number = TextToDouble(TextBeforeNul(cell));
      return true;
    default: return false;
  }
}

// The word MySQL's message gives the column's kind; null for a column that
// takes no number.
const char* NumberWordOf(ValueType type) {
  switch (type) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::TinyInt:
    case ValueType::SmallInt: return "integer";
    case ValueType::Double: return "double";
    case ValueType::Decimal: return "decimal";
    default: return nullptr;
  }
}

int NameLength(const ColumnTextTarget& target) {
  if (target.column_name == nullptr) return 0;
  size_t length = 0;
  while (length < target.name_size && target.column_name[length] != '\0') ++length;
  return static_cast<int>(length);
}

// "Incorrect " then the argument: as a warning, or into the refusal's
// message and `code` when strict.
[[nodiscard]] int32_t RefuseText(const ColumnTextTarget& target, uint16_t number, int32_t code, const char* lead,
                                 const char* argument, char* message, uint32_t message_size) {
  if (!target.strict) {
    RaiseCondition(ConditionLevel::kWarning, number, "%s%s", lead, argument);
    return kOk;
  }
  if (message != nullptr && message_size > 0) std::snprintf(message, message_size, "%s", argument);
  return code;
}

}  // namespace

void NameColumnAndRow(const ColumnTextTarget& target, char* message, uint32_t message_size) {
  if (message == nullptr || message_size == 0) return;
  std::snprintf(message, message_size, "'%.*s' at row %u", NameLength(target),
                target.column_name != nullptr ? target.column_name : "",
                static_cast<unsigned>(target.row_number));
}

namespace {

// A number beyond its column's range: kColumnValueOutOfRange with the
// column and the row in `message` when strict, else warning 1264 and kOk.
int32_t RefuseOutOfRange(const ColumnTextTarget& target, char* message, uint32_t message_size) {
  const int name_length = NameLength(target);
  if (target.strict) {
    NameColumnAndRow(target, message, message_size);
    return kColumnValueOutOfRange;
  }
  RaiseCondition(ConditionLevel::kWarning, kOutOfRangeNumber, "Out of range value for column '%.*s' at row %u",
                 name_length, target.column_name, static_cast<unsigned>(target.row_number));
  return kOk;
}

constexpr uint32_t kOpenPrecision = 255;

// The largest number the column keeps, with the cell's sign: p-s nines,
// the point, s nines.
int32_t ColumnEnd(uint32_t precision, int scale, bool negative, ValueCell& cell) {
  char text[2 * kDecimalMaxDigits + 4];
  size_t at = 0;
  if (negative) text[at++] = '-';
  if (static_cast<int>(precision) == scale) text[at++] = '0';
  for (uint32_t i = 0; i < precision; ++i) {
    if (static_cast<int>(precision - i) == scale) text[at++] = '.';
    text[at++] = '9';
  }
  text[at] = '\0';
  return DecimalFromText(text, cell);
}

// Bytes of the first `characters` characters of a text, counted as the
// column's length counts them.
size_t CharactersPrefixBytes(std::string_view text, uint32_t characters) {
  size_t at = 0;
  for (uint32_t counted = 0; at < text.size() && counted < characters; ++counted) {
    at += Utf8CharSize(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
  }
  return at;
}

bool IsTextColumn(ValueType type) {
  return type == ValueType::Char || type == ValueType::Varchar || type == ValueType::Clob;
}

// A hexadecimal literal's bytes as the latin1 characters they are, in UTF-8
// from the pool (every byte is a latin1 character).
int32_t ReadHexLiteralAsLatin1(ValueCell& cell, CTrelunBufferPool* pool) {
  const std::string_view bytes(cell.Text(), cell.length);
  if (FindRepertoireMisfit(bytes, CharsetRepertoire::kAscii) == bytes.size()) return kOk;
  if (pool == nullptr) return kNullArgument;
  // Three bytes of UTF-8 at most for one latin1 character.
  const size_t room = bytes.size() * 3 + 1;
  if (room > UINT32_MAX) return kOutOfMemory;
  auto* text = static_cast<char*>(pool->Alloc(static_cast<uint32_t>(room)));
  if (text == nullptr) return kOutOfMemory;
  const platform::TextResult read = platform::Latin1ToUtf8(bytes, text, room);
  if (!read.ok()) return kInvalidData;
  ReplaceValue(cell, BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(read.written)));
  return kOk;
}

// The client sets in which a refused text is shown as other bytes than
// its UTF-8.
enum class ShownSet : uint8_t { kUtf8, kSingleByte, kConverted };

ShownSet ShownSetOf(uint8_t client_charset, CharsetRepertoire& repertoire, platform::Charset& converted) {
  const uint8_t charset = CharsetOfCollationId(client_charset) != 0 ? CharsetOfCollationId(client_charset)
                                                                    : client_charset;
  switch (charset) {
    case kLatin1CharsetId: repertoire = CharsetRepertoire::kLatin1; return ShownSet::kSingleByte;
    case kAsciiCharsetId: repertoire = CharsetRepertoire::kAscii; return ShownSet::kSingleByte;
    case kGb2312CharsetId: converted = platform::Charset::kGb2312; return ShownSet::kConverted;
    case kGbkCharsetId: converted = platform::Charset::kGbk; return ShownSet::kConverted;
    case kGb18030CharsetId: converted = platform::Charset::kGb18030; return ShownSet::kConverted;
    default: return ShownSet::kUtf8;
  }
}

// UTF-8 `text` in a client's multi-byte set; a byte of invalid UTF-8 (one
// the client sent that its own set does not read) stays as it came.
bool EncodeForClient(platform::Charset set, std::string_view text, std::string* out) {
  while (!text.empty()) {
    const size_t valid = platform::FindInvalidUtf8(text);
    std::string part;
    if (!platform::ConvertFromUtf8(set, text.substr(0, valid), &part).ok()) return false;
    out->append(part);
    if (valid == text.size()) break;
    out->push_back(text[valid]);
    text.remove_prefix(valid + 1);
  }
  return true;
}

// The refused bytes from `misfit` on, as the message shows them: in the
// client's own set when it sends other bytes than UTF-8, so that a latin1
// client reads '\xE9' for its é, as it sent it. A character its set lacks
// as well shows as '?'; a text its converter refuses as its UTF-8.
void ShowRefusedBytes(std::string_view text, size_t misfit, uint8_t client_charset, char* shown) {
  CharsetRepertoire repertoire = CharsetRepertoire::kUnicode;
  platform::Charset converted = platform::Charset::kUtf8;
  const ShownSet set = ShownSetOf(client_charset, repertoire, converted);
  if (set == ShownSet::kUtf8) {
    ShowIncorrectBytes(text, misfit, shown);
    return;
  }
  // Seven characters tell the six bytes shown and whether more follow;
  // a character takes four bytes of UTF-8 at most.
  constexpr size_t kShownCharacters = 7;
  const std::string_view rest = text.substr(misfit);
  const std::string_view head = rest.substr(0, CharactersPrefixBytes(rest, kShownCharacters));
  char single[kShownCharacters * 4];
  std::string multi;
  std::string_view bytes;
  if (set == ShownSet::kSingleByte) {
    bytes = std::string_view(single, EncodeSingleByteText(head, repertoire, single));
  } else if (EncodeForClient(converted, head, &multi)) {
    bytes = multi;
  } else {
    bytes = head;
  }
  ShowIncorrectBytes(bytes, 0, shown);
}

}  // namespace

int32_t FitTextToCharset(const ColumnTextTarget& target, uint8_t charset, uint32_t characters, ValueCell& cell,
                         CTrelunBufferPool* pool, char* message, uint32_t message_size) {
  if (cell.type != ValueType::Varchar || !IsTextColumn(target.column_type) || cell.Text() == nullptr) return kOk;
  const CharsetRepertoire repertoire = RepertoireOfCharset(charset);
  if (repertoire == CharsetRepertoire::kBytes) return kOk;
  if (cell.collation == kCollationBinaryNumber && repertoire == CharsetRepertoire::kLatin1) {
    return ReadHexLiteralAsLatin1(cell, pool);
  }
  const std::string_view text(cell.Text(), cell.length);
  const size_t misfit = FindRepertoireMisfit(text, repertoire);
  if (misfit == text.size() || (characters != 0 && misfit >= CharactersPrefixBytes(text, characters))) return kOk;
  // The NUL that ends a text is not one of its bytes.
  const bool ends_in_nul = text.back() == '\0';
  char shown[kShownIncorrectBytesRoom];
  // A binary string (a hexadecimal literal, _binary) is the bytes it names,
  // whatever the client's set.
  const bool bytes = cell.collation == kCollationBinaryNumber || cell.collation == kCollationBinary;
  ShowRefusedBytes(text.substr(0, text.size() - (ends_in_nul ? 1 : 0)), misfit, bytes ? 0 : target.client_charset,
                   shown);
  char argument[kConditionMessageBytes];
  std::snprintf(argument, sizeof argument, "string value: '%s' for column '%.*s' at row %u", shown, NameLength(target),
                target.column_name, static_cast<unsigned>(target.row_number));
  if (const int32_t code = RefuseText(target, kIncorrectValueNumber, kIncorrectColumnValue, "Incorrect ", argument,
                                      message, message_size);
      code != kOk) {
    return code;
  }
  if (pool == nullptr) return kNullArgument;
  auto* replaced = static_cast<char*>(pool->Alloc(static_cast<uint32_t>(text.size())));
  if (replaced == nullptr) return kOutOfMemory;
  const size_t length = ReplaceRepertoireMisfits(text, repertoire, replaced);
  const uint8_t collation = cell.collation;
  ReplaceValue(cell, BytesCell(ValueType::Varchar, replaced, static_cast<uint32_t>(length)));
  cell.collation = collation;
  return kOk;
}

int32_t CheckNumberTextForColumn(const ColumnTextTarget& target, const ValueCell& cell, char* message,
                                 uint32_t message_size) {
  const char* word = NumberWordOf(target.column_type);
  // A binary string (b'101', X'..' read as a number) is its bytes' number,
  // never digits.
  if (cell.type != ValueType::Varchar || cell.collation == kCollationBinaryNumber || word == nullptr ||
      target.bit_column) {
    return kOk;
  }
  const std::string_view text = TextBeforeNul(cell);
  if (IsWholeNumberText(text, NumberTextKind::kDouble)) return kOk;
  const std::string_view shown = QuotedValueText(text.data(), text.size(), kConditionMessageBytes / 2);
  const int name_length = NameLength(target);
  const bool none = !StartsWithNumber(text);
  // What follows "Incorrect " or "Data truncated for column ".
  char argument[kConditionMessageBytes];
  if (none) {
    std::snprintf(argument, sizeof argument, "%s value: '%.*s' for column '%.*s' at row %u", word,
                  static_cast<int>(shown.size()), shown.data(), name_length, target.column_name,
                  static_cast<unsigned>(target.row_number));
  } else {
    std::snprintf(argument, sizeof argument, "'%.*s' at row %u", name_length, target.column_name,
                  static_cast<unsigned>(target.row_number));
  }
  if (none) {
    return RefuseText(target, kIncorrectValueNumber, kIncorrectColumnValue, "Incorrect ", argument, message,
                      message_size);
  }
  return RefuseText(target, kDataTruncatedNumber, kColumnDataTruncated, "Data truncated for column ", argument,
                    message, message_size);
}

int32_t FitIntegerRange(const ColumnTextTarget& target, bool is_unsigned, ValueCell& cell, char* message,
                        uint32_t message_size) {
  IntegerRange range{};
  double number = 0;
  if (target.bit_column || !RangeOf(target.column_type, is_unsigned, range) || !NumberOf(cell, number)) return kOk;
  // A fraction is rounded on the way in: only the rounded number counts.
  const double rounded = std::nearbyint(number);
  if (rounded >= range.lowest && rounded <= range.highest) return kOk;
  if (const int32_t code = RefuseOutOfRange(target, message, message_size); code != kOk) return code;
  const double end = rounded < range.lowest ? range.lowest : range.highest;
  ReplaceValue(cell, end > 2147483647.0 ? BigintCell(static_cast<int64_t>(end)) : IntCell(static_cast<int32_t>(end)));
  return kOk;
}

namespace {

constexpr double kFirstYear = 1901;
constexpr double kLastYear = 2155;

// A text of one or two digits names a year of this century or the last.
bool ShortYearText(const ValueCell& cell) {
  if (cell.type != ValueType::Varchar) return false;
  std::string_view text = TextBeforeNul(cell);
  while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return !text.empty() && text.size() <= 2;
}

}  // namespace

int32_t FitYearValue(const ColumnTextTarget& target, ValueCell& cell, char* message, uint32_t message_size) {
  double number = 0;
  if (!target.year_column || !NumberOf(cell, number)) return kOk;
  const double rounded = std::nearbyint(number);
  double year = rounded;
  if (rounded == 0) {
    year = ShortYearText(cell) ? 2000 : 0;
  } else if (rounded >= 1 && rounded <= 69) {
    year = 2000 + rounded;
  } else if (rounded >= 70 && rounded <= 99) {
    year = 1900 + rounded;
  } else if (rounded < kFirstYear || rounded > kLastYear) {
    if (const int32_t code = RefuseOutOfRange(target, message, message_size); code != kOk) return code;
    year = 0;
  }
  ReplaceValue(cell, IntCell(static_cast<int32_t>(year)));
  return kOk;
}

int32_t FitDecimalRange(const ColumnTextTarget& target, uint32_t precision, int scale, ValueCell& cell,
                        char* message, uint32_t message_size) {
  if (target.column_type != ValueType::Decimal || cell.type != ValueType::Decimal) return kOk;
  if (precision == 0 || precision == kOpenPrecision || precision > kDecimalMaxDigits || scale < 0 ||
      scale > static_cast<int>(precision) || cell.LimbCount() == 0) {
    return kOk;
  }
  // The column keeps the number rounded to its scale: 0.99995 is 1.0000.
  DecimalValue rounded{};
  if (DecimalRescale(cell, rounded, static_cast<int8_t>(scale), true) != kOk || rounded.type != ValueType::Decimal ||
      rounded.LimbCount() == 0) {
    return kOk;
  }
  const int whole_digits = DecimalGetDigitCount(rounded) - rounded.scale;
  if (IsDecimalZero(rounded) || whole_digits <= static_cast<int>(precision) - scale) return kOk;
  if (const int32_t code = RefuseOutOfRange(target, message, message_size); code != kOk) return code;
  return ColumnEnd(precision, scale, cell.sign != 0, cell);
}

bool IsDateColumn(ValueType column_type) {
  return column_type == ValueType::DateTime || column_type == ValueType::Date || column_type == ValueType::Time;
}

int32_t RefuseDateText(const ColumnTextTarget& target, std::string_view text, char* message, uint32_t message_size) {
  const char* word = target.column_type == ValueType::Date ? "date"
                     : target.column_type == ValueType::Time ? "time"
                                                             : "datetime";
  const std::string_view shown = QuotedValueText(text.data(), text.size(), kConditionMessageBytes / 2);
  char argument[kConditionMessageBytes];
  std::snprintf(argument, sizeof argument, "%s value: '%.*s' for column '%.*s' at row %u", word,
                static_cast<int>(shown.size()), shown.data(), NameLength(target), target.column_name,
                static_cast<unsigned>(target.row_number));
  return RefuseText(target, kIncorrectDateNumber, kIncorrectColumnDateValue, "Incorrect ", argument, message,
                    message_size);
}

}  // namespace trelun
