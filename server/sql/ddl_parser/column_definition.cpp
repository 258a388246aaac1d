#include "server/sql/ddl_parser/column_definition.h"

#include <cstring>
#include <string_view>

#include "core/catalog_base/table_field_info.h"
#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/text/collation_ids.h"
#include "core/text/column_charset.h"
#include "core/values/cell/number_text.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/mark_own_table_columns.h"

namespace trelun {
namespace {

// What may follow a type word.
enum class TypeForm : uint8_t {
  kInteger,    // (n), UNSIGNED / ZEROFILL
  kFloat,      // (M, D), UNSIGNED / ZEROFILL
  kDecimal,    // (M) or (M, D), UNSIGNED / ZEROFILL
  kPlain,      // nothing
  kTime,       // (p): fractional seconds
  kChar,       // (n), then the character-set words
  kVarchar,    // (n) required, then the character-set words
  kBinary,     // (n)
  kVarbinary,  // (n) required
  kText,       // [BINARY], then the character-set words
  kSized,      // (n)
  kEnum,       // ( 'value' {, 'value'} )
};

constexpr uint8_t kBinaryCharset = 63;
constexpr uint8_t kUtf8Charset = 33;
constexpr uint8_t kUtf8BinCollation = 83;
constexpr int64_t kMaxDecimalPrecision = 65;
constexpr int64_t kMaxDecimalScale = 30;
constexpr int64_t kMaxFractionDigits = 6;
constexpr int8_t kDecimalScaleNotGiven = 127;
constexpr uint8_t kTimestampType = 7;
constexpr uint8_t kDateTimeType = 12;

bool IsTextTypeCode(uint8_t code) {
  switch (code) {
    case 249: case 250: case 251: case 252: case 253: case 254: return true;
    default: return false;
  }
}

bool AllowsAutoIncrement(uint8_t code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 8: case 9: return true;
    default: return false;
  }
}

}  // namespace

struct ColumnReader::TypeRow {
  std::string_view word;
  uint8_t code;
  int32_t length;
  uint8_t charset;
  TypeForm form;
  bool binary = false;       // BINARY, VARBINARY: collation 83 and the binary flag
  bool is_unsigned = false;  // BIT, BOOL
  bool body_charset_0 = false;  // a CREATE TABLE body leaves the character set to the table
  int8_t scale = 0;
};

static const ColumnReader::TypeRow kTypes[] = {
    {"TINYINT", 1, 4, 63, TypeForm::kInteger},
    {"SMALLINT", 2, 6, 63, TypeForm::kInteger},
    {"MEDIUMINT", 9, 9, 63, TypeForm::kInteger},
    {"INT", 3, 11, 63, TypeForm::kInteger},
    {"INTEGER", 3, 11, 63, TypeForm::kInteger},
    {"YEAR", 13, 4, 63, TypeForm::kInteger},
    {"BIGINT", 8, 20, 63, TypeForm::kInteger},
    {"FLOAT", 4, 12, 63, TypeForm::kFloat},
    {"DOUBLE", 5, 22, 63, TypeForm::kFloat},
    {"REAL", 5, 0, 63, TypeForm::kFloat},
    {"DECIMAL", 0, 255, 63, TypeForm::kDecimal, false, false, false, kDecimalScaleNotGiven},
    {"NUMERIC", 0, 255, 63, TypeForm::kDecimal, false, false, false, kDecimalScaleNotGiven},
    {"DATE", 10, 10, 63, TypeForm::kPlain},
    {"TIME", 11, 9, 63, TypeForm::kTime},
    {"DATETIME", 12, 19, 63, TypeForm::kTime},
    {"TIMESTAMP", 7, 19, 63, TypeForm::kTime},
    {"CHAR", 254, 0, 33, TypeForm::kChar, false, false, true},
    {"VARCHAR", 253, 0, 33, TypeForm::kVarchar, false, false, true},
    {"VARCHARACTER", 253, 0, 33, TypeForm::kVarchar, false, false, true},
    {"BINARY", 254, 0, 33, TypeForm::kBinary, true, false, true},
    {"VARBINARY", 253, 0, 33, TypeForm::kVarbinary, true, false, true},
    {"TINYTEXT", 249, 255, 33, TypeForm::kText, false, false, true},
    {"TEXT", 252, 65535, 33, TypeForm::kText, false, false, true},
    {"MEDIUMTEXT", 250, 16777215, 33, TypeForm::kText, false, false, true},
    {"LONGTEXT", 251, -1, 33, TypeForm::kText, false, false, true},
    {"TINYBLOB", 249, 255, 63, TypeForm::kPlain},
    {"BLOB", 252, 65535, 63, TypeForm::kSized},
    {"MEDIUMBLOB", 250, 16777215, 63, TypeForm::kPlain},
    {"LONGBLOB", 251, -1, 63, TypeForm::kPlain},
    {"JSON", 245, 2147483647, 33, TypeForm::kPlain, false, false, true},
    {"BIT", 16, 1, 63, TypeForm::kSized, false, true},
    // BOOL is a signed TINYINT(1), as MySQL makes it.
    {"BOOL", 1, 1, 63, TypeForm::kPlain},
    {"BOOLEAN", 1, 1, 63, TypeForm::kPlain},
    {"ENUM", 247, 0, 0, TypeForm::kEnum},
    {"SET", 248, 0, 0, TypeForm::kEnum},
};

CBaseBson& ColumnReader::Arena() const { return *t_.Parser().arena; }

// ---- Type clause ----

int32_t ColumnReader::ParseColumnType(int32_t end, int32_t start, int32_t& next, ColumnDefinition& c,
                                      const char* as_word) {
  next = start;
  const TypeRow* row = nullptr;
  for (const TypeRow& candidate : kTypes) {
    if (as_word != nullptr ? candidate.word == as_word
                           : start < end && t_.Is(start, candidate.word)) {
      row = &candidate;
      break;
    }
  }
  if (row == nullptr) return Body() ? kCreateSyntaxError : kColumnDataTypeError;
  c.type_code = row->code;
  c.length = row->length;
  c.charset = (Body() && row->body_charset_0) ? 0 : row->charset;
  c.scale = row->scale;
  if (row->binary) {
    c.collation = kUtf8BinCollation;
    c.binary = 1;
  }
  if (row->is_unsigned) c.is_unsigned = 1;
  int32_t i = start + 1;
  int64_t n = 0;
  bool given = false;
  int32_t rc = kOk;
  switch (row->form) {
    case TypeForm::kInteger:
      rc = ReadLength(end, i, n, given);
      // YEAR(2) is made YEAR(4), as MySQL 5.7 does: a year has four digits.
      if (given && row->code != kMySqlTypeYear) c.length = static_cast<int32_t>(n);
      if (rc == kOk) ReadSignWords(end, i, c);
      break;
    case TypeForm::kFloat:
    case TypeForm::kDecimal:
      rc = ReadNumberPair(end, i, *row, c);
      if (rc == kOk) ReadSignWords(end, i, c);
      break;
    case TypeForm::kPlain:
      break;
    case TypeForm::kTime:
      rc = ReadLength(end, i, n, given);
      if (rc == kOk && given) {
        if (n > kMaxFractionDigits) return kColumnDataTypeError;
        c.scale = static_cast<int8_t>(n);
        if (n > 0) c.length += static_cast<int32_t>(n) + 1;
      }
      break;
    case TypeForm::kChar:
    case TypeForm::kVarchar:
      if (row->form == TypeForm::kVarchar && !t_.IsChar(i, '(')) {
        if (!Body()) return kColumnDataTypeError;
        c.length = 255;
      }
      if (row->form == TypeForm::kChar && Body()) c.length = 1;
      rc = ReadLength(end, i, n, given);
      if (given) c.length = static_cast<int32_t>(n);
      if (rc == kOk) rc = ReadCharsetWords(end, i, c);
      break;
    case TypeForm::kBinary:
    case TypeForm::kVarbinary:
      if (row->form == TypeForm::kVarbinary) {
        if (!t_.IsChar(i, '(') || i >= end) return kColumnDataTypeError;
        if (i + 1 >= end) return kCreateSyntaxError;
      }
      rc = ReadLength(end, i, n, given);
      if (given) c.length = static_cast<int32_t>(n);
      break;
    case TypeForm::kText:
      rc = ReadCharsetWords(end, i, c);
      break;
    case TypeForm::kSized:
      if (Body() && row->code == 252) break;  // a body's BLOB takes no length
      rc = ReadLength(end, i, n, given);
      if (given) c.length = static_cast<int32_t>(n);
      break;
    case TypeForm::kEnum:
      rc = ReadEnum(end, i, c);
      break;
  }
  next = i;
  return rc;
}

// An optional "(" n ")": n a plain integer that fits a length.
int32_t ColumnReader::ReadLength(int32_t end, int32_t& i, int64_t& value, bool& given) const {
  given = false;
  if (i >= end || !t_.IsChar(i, '(')) return kOk;
  if (i + 2 >= end || !t_.IsInteger(i + 1) || !t_.IsChar(i + 2, ')')) return kColumnDataTypeError;
  value = t_.Integer(i + 1);
  if (value < 0 || value > INT32_MAX) return kColumnDataTypeError;
  given = true;
  i += 3;
  return kOk;
}

// FLOAT, DOUBLE, REAL: (M, D), both numbers, in ALTER; (M) or (M, D) in a
// body. DECIMAL, NUMERIC: (M) or (M, D).
int32_t ColumnReader::ReadNumberPair(int32_t end, int32_t& i, const TypeRow& row, ColumnDefinition& c) const {
  if (i >= end || !t_.IsChar(i, '(')) return kOk;
  if (i + 2 >= end || !t_.IsInteger(i + 1)) return kColumnDataTypeError;
  const int64_t m = t_.Integer(i + 1);
  int64_t d = 0;
  const bool pairOnly = row.form == TypeForm::kFloat && !Body();
  if (t_.IsChar(i + 2, ')') && !pairOnly) {
    i += 3;
  } else if (t_.IsChar(i + 2, ',') && i + 4 < end && t_.IsInteger(i + 3) && t_.IsChar(i + 4, ')')) {
    d = t_.Integer(i + 3);
    i += 5;
  } else {
    return kColumnDataTypeError;
  }
  if (m > INT32_MAX || d > INT8_MAX) return kColumnDataTypeError;
  if (row.form == TypeForm::kDecimal && (m > kMaxDecimalPrecision || d > kMaxDecimalScale || d > m)) {
    return kColumnDataTypeError;
  }
  c.length = static_cast<int32_t>(m);
  c.scale = static_cast<int8_t>(d);
  return kOk;
}

void ColumnReader::ReadSignWords(int32_t end, int32_t& i, ColumnDefinition& c) const {
  for (; i < end; ++i) {
    if (t_.Is(i, "UNSIGNED")) {
      c.is_unsigned = 1;
    } else if (t_.Is(i, "ZEROFILL")) {
      c.zerofill = 1;
    } else {
      break;
    }
  }
}

// ALTER: CHARACTER SET name and COLLATE name, in any order and number. A
// body: one of BINARY, ASCII or UNICODE (its character set words are
// attributes there).
int32_t ColumnReader::ReadCharsetWords(int32_t end, int32_t& i, ColumnDefinition& c) const {
  if (Body()) {
    if (i >= end) return kOk;
    if (t_.Is(i, "BINARY")) {
      c.bin_collation = 1;
    } else if (t_.Is(i, "ASCII")) {
      c.charset = kAsciiCharsetId;
    } else if (t_.Is(i, "UNICODE")) {
      c.charset = kUtf8Charset;
    } else {
      return kOk;
    }
    ++i;
    return kOk;
  }
  bool named = false;  // a character set named before a collation
  while (i < end) {
    if (t_.Is(i, "BINARY")) {
      c.bin_collation = 1;
      ++i;
    } else if (t_.Is(i, "CHARACTER")) {
      if (i + 2 >= end || !t_.Is(i + 1, "SET") || !t_.IsNameWord(i + 2)) return kColumnDataTypeError;
      const std::string_view name = t_.Word(i + 2);
      c.charset = GetCharsetId(name.data(), static_cast<int32_t>(name.size()));
      if (c.charset == 0) return kColumnDataTypeError;
      named = true;
      i += 3;
    } else if (t_.Is(i, "COLLATE")) {
      if (i + 1 >= end || !t_.IsNameWord(i + 1)) return kColumnDataTypeError;
      if (int32_t rc = ReadCollation(i + 1, named, c); rc != kOk) return rc;
      i += 2;
    } else {
      break;
    }
  }
  return kOk;
}

// A collation names its character set: COLLATE utf8mb4_bin alone makes a
// utf8mb4 column, as in MySQL; after a CHARACTER SET of another set it is
// refused (1253). An unknown name is refused (1273). Binary strings and
// columns of no text keep their set.
int32_t ColumnReader::ReadCollation(int32_t at, bool charset_named, ColumnDefinition& c) const {
  if (int32_t rc = LookUpCollationWord(t_.Parser(), t_.List(), at, c.collation); rc != kOk) return rc;
  if (c.binary != 0 || c.charset == kBinaryCharset) return kOk;
  const uint8_t charset = CharsetOfCollationId(c.collation);
  if (charset_named && c.charset != charset) return RefuseCollationOfOtherSet(t_.Parser(), at, c.collation, c.charset);
  c.charset = charset;
  return kOk;
}

int32_t ColumnReader::ReadEnum(int32_t end, int32_t& i, ColumnDefinition& c) {
  if (i >= end || !t_.IsChar(i, '(')) return kCreateSyntaxError;
  const int32_t close = t_.MatchingParenthesis(i, end);
  if (close < 0) return kCreateSyntaxError;
  uint32_t list = 0;
  const int32_t rc = ParseEnumValues(i + 1, close, list);
  c.values = list;
  i = close + 1;
  return rc;
}

int32_t ColumnReader::ParseEnumValues(int32_t first, int32_t close, uint32_t& list) {
  int32_t estimate = 1;
  for (int32_t k = first; k < close; ++k) {
    if (t_.IsChar(k, ',')) ++estimate;
  }
  const uint32_t size = sizeof(EnumValueListHead) + sizeof(EnumValuePair) * static_cast<uint32_t>(estimate);
  uint8_t* place = nullptr;
  if (int32_t rc = AllocRecord(Arena(), size, place, list); rc != kOk) return rc;
  const int32_t count = estimate + 1;
  std::memcpy(place, &count, sizeof count);
  int32_t k = first;
  for (int32_t value = 1;; ++value) {
    if (k >= close || !t_.IsStringLiteral(k) || value > estimate) return kExpectedString;
    const std::string_view word = t_.Word(k);
    uint32_t text = 0;
    if (int32_t rc = AppendText(Arena(), word.data() + 1, static_cast<int32_t>(word.size()) - 2, text); rc != kOk) {
      return rc;
    }
    const EnumValuePair pair{static_cast<int32_t>(word.size()) - 1, text};
    uint8_t* head = Arena().ConvertOffset2Addr(list);
    if (head == nullptr) return kOutOfMemory;
    StoreRecord(head + sizeof(EnumValuePair) * static_cast<size_t>(value) + sizeof(int32_t), pair);
    ++k;
    if (k == close) return kOk;
    if (!t_.IsChar(k, ',')) return kCreateSyntaxError;
    ++k;
  }
}

// ---- Attributes ----

int32_t ColumnReader::ParseColumnDefinition(int32_t end, int32_t start, int32_t& next, uint32_t column,
                                            ColumnOwner& owner, ColumnStatementFlags& flags) {
  ColumnDefinition c = ReadRecord<ColumnDefinition>(Arena(), column);
  c.nullable = 1;
  c.is_unsigned = 0;
  c.binary = 0;
  c.bin_collation = 0;
  int32_t i = start;
  int32_t rc = start < end && t_.Is(start, "SERIAL") ? ParseSerial(start, i, c, owner, flags)
                                                      : ParseColumnType(end, start, i, c);
  if (rc == kOk) {
    if (c.charset == kBinaryCharset) c.binary = 1;
    rc = ReadAttributes(end, i, next, c, owner, flags);
    // A body's column of the table's set takes its _bin collation once the
    // table's set is known.
    if (c.bin_collation != 0 && c.collation == 0 && c.charset != 0) c.collation = BinCollationOfCharset(c.charset);
  } else {
    next = i;
  }
  WriteRecord(Arena(), column, c);
  return rc;
}

// SERIAL: BIGINT UNSIGNED NOT NULL AUTO_INCREMENT UNIQUE.
int32_t ColumnReader::ParseSerial(int32_t start, int32_t& next, ColumnDefinition& c, ColumnOwner& owner,
                                  ColumnStatementFlags& flags) {
  int32_t after_type = start;
  if (int32_t rc = ParseColumnType(start + 1, start, after_type, c, "BIGINT"); rc != kOk) return rc;
  c.is_unsigned = 1;
  next = start + 1;
  return MakeSerial(c, owner, flags);
}

// The attributes SERIAL and SERIAL DEFAULT VALUE stand for: NOT NULL
// AUTO_INCREMENT UNIQUE.
int32_t ColumnReader::MakeSerial(ColumnDefinition& c, ColumnOwner& owner, ColumnStatementFlags& flags) {
  if (!AllowsAutoIncrement(c.type_code) || flags.auto_increment != 0) return kCreateSyntaxError;
  c.nullable = 0;
  c.auto_increment = 1;
  flags.auto_increment = 1;
  return owner.AddColumnKey(kKeyUnique, c);
}

int32_t ColumnReader::ReadAttributes(int32_t end, int32_t i, int32_t& next, ColumnDefinition& c, ColumnOwner& owner,
                                     ColumnStatementFlags& flags) {
  next = end;
  after_default_ = false;
  if (i >= end) return Body() ? kCreateSyntaxError : kOk;
  if (!Body() && (t_.Is(i, "GENERATED") || t_.Is(i, "AS"))) {
    if (int32_t rc = ReadGenerated(end, i, c); rc != kOk) return rc;
    // Only these words follow a generation expression here.
    for (; i < end; ++i) {
      if (t_.Is(i, "VIRTUAL") || t_.Is(i, "STORED")) continue;
      if (t_.Is(i, "NULL")) {
        c.nullable = 1;
        continue;
      }
      if (t_.Is(i, "NOT")) {
        if (!t_.Is(i + 1, "NULL") || i + 1 >= end) return kCreateSyntaxError;
        c.nullable = 0;
        ++i;
        continue;
      }
      if (t_.Is(i, "COMMENT")) {
        if (int32_t rc = ReadComment(end, i, c); rc != kOk) return rc;
        --i;
        continue;
      }
      bool known = false;
      if (int32_t rc = ReadKeyAttribute(end, i, known, c, owner, flags); rc != kOk) return rc;
      if (!known) break;
      --i;
    }
    next = i;
    return kOk;
  }
  while (i < end) {
    bool known = false;
    if (int32_t rc = ReadAttribute(end, i, known, c, owner, flags); rc != kOk) return rc;
    if (!known) {
      next = i;
      return kOk;
    }
  }
  next = end;
  return kOk;
}

int32_t ColumnReader::ReadKeyAttribute(int32_t end, int32_t& i, bool& known, ColumnDefinition& c, ColumnOwner& owner,
                                       ColumnStatementFlags& flags) {
  known = true;
  if (t_.Is(i, "UNIQUE")) {
    i += (i + 1 < end && t_.Is(i + 1, "KEY")) ? 2 : 1;
    return owner.AddColumnKey(kKeyUnique, c);
  }
  if (t_.Is(i, "KEY")) {
    ++i;
    return owner.AddColumnKey(kKeyPlain, c);
  }
  if (t_.Is(i, "PRIMARY")) {
    if (i + 1 >= end || !t_.Is(i + 1, "KEY")) return kCreateSyntaxError;
    if (flags.primary_key != 0) return kMultiplePrimaryKeyDefinitions;
    flags.primary_key = 1;
    if (Body()) c.nullable = 0;
    i += 2;
    return owner.AddColumnKey(kKeyPrimary, c);
  }
  known = false;
  return kOk;
}

int32_t ColumnReader::ReadAttribute(int32_t end, int32_t& i, bool& known, ColumnDefinition& c, ColumnOwner& owner,
                                    ColumnStatementFlags& flags) {
  known = true;
  const bool onUpdateHere = after_default_;
  after_default_ = false;
  if (t_.Is(i, "NOT")) {
    if (i + 1 >= end || !t_.Is(i + 1, "NULL")) return kCreateSyntaxError;
    c.nullable = 0;
    i += 2;
    return kOk;
  }
  if (t_.Is(i, "NULL")) {
    c.nullable = 1;
    ++i;
    return kOk;
  }
  if (t_.Is(i, "DEFAULT")) return ReadDefault(end, i, c);
  if (t_.Is(i, "ON") && (Body() || onUpdateHere)) return ReadOnUpdate(end, i, c);
  if (t_.Is(i, "COMMENT")) return ReadComment(end, i, c);
  // A column's REFERENCES clause is a foreign key, which is not built.
  if (t_.Is(i, "REFERENCES")) return kForeignKeyNotSupported;
  if (t_.Is(i, "SERIAL")) {
    if (i + 2 >= end || !t_.Is(i + 1, "DEFAULT") || !t_.Is(i + 2, "VALUE")) return kCreateSyntaxError;
    i += 3;
    return MakeSerial(c, owner, flags);
  }
  if (t_.Is(i, "AUTO_INCREMENT")) {
    if (!AllowsAutoIncrement(c.type_code) || flags.auto_increment != 0) return kCreateSyntaxError;
    c.auto_increment = 1;
    flags.auto_increment = 1;
    ++i;
    return kOk;
  }
  if (t_.Is(i, "COLUMN_FORMAT") || t_.Is(i, "STORAGE")) {
    const bool format = t_.Is(i, "COLUMN_FORMAT");
    const bool fits = i + 1 < end && (t_.Is(i + 1, "DEFAULT") || (format ? (t_.Is(i + 1, "FIXED") || t_.Is(i + 1, "DYNAMIC"))
                                                                          : (t_.Is(i + 1, "DISK") || t_.Is(i + 1, "MEMORY"))));
    if (!fits) return kCreateSyntaxError;
    i += 2;
    return kOk;
  }
  if (int32_t rc = ReadKeyAttribute(end, i, known, c, owner, flags); rc != kOk || known) return rc;
  known = true;
  if (Body()) {
    // BINARY after the character set words: the set's _bin collation.
    if (t_.Is(i, "BINARY") && c.binary == 0 && IsTextTypeCode(c.type_code)) {
      c.bin_collation = 1;
      ++i;
      return kOk;
    }
    if (t_.Is(i, "COLLATE")) {
      if (i + 1 >= end || !t_.IsNameWord(i + 1)) return kColumnDataTypeError;
      // A body leaves the set to the table until one is named.
      if (int32_t rc = ReadCollation(i + 1, c.charset != 0, c); rc != kOk) return rc;
      i += 2;
      return kOk;
    }
    if (t_.Is(i, "CHARACTER")) {
      if (i + 2 >= end || !t_.Is(i + 1, "SET") || !t_.IsNameWord(i + 2)) return kCreateSyntaxError;
      const std::string_view name = t_.Word(i + 2);
      c.charset = GetCharsetId(name.data(), static_cast<int32_t>(name.size()));
      if (c.charset == 0) return kCreateSyntaxError;
      if (c.charset == kBinaryCharset) c.binary = 1;
      i += 3;
      return kOk;
    }
    if (t_.Is(i, "CHECK") || (t_.Is(i, "CONSTRAINT"))) {
      char name[ServerSqlParser::kNameBufferSize] = {};
      int32_t check = i;
      if (t_.Is(i, "CONSTRAINT")) {
        if (i + 1 >= end) return kCreateSyntaxError;
        const std::string_view word = t_.Word(i + 1);
        if (t_.Parser().GetNameToken(word.data(), static_cast<int32_t>(word.size()), name) == 0) {
          return kExpectedTableName;
        }
        check = i + 2;
        if (check >= end || !t_.Is(check, "CHECK")) return kCreateSyntaxError;
      }
      int32_t close = 0;
      if (int32_t rc = owner.AddColumnCheck(name, check, close); rc != kOk) return rc;
      i = close + 1;
      return kOk;
    }
    if (t_.Is(i, "GENERATED") || t_.Is(i, "AS")) {
      if (int32_t rc = ReadGenerated(end, i, c); rc != kOk) return rc;
      if (i < end && (t_.Is(i, "VIRTUAL") || t_.Is(i, "STORED"))) {
        ++i;
        if (i >= end) return kCreateSyntaxError;
      }
      return kOk;
    }
    known = false;
    return kOk;
  }
  // ALTER accepts, and skips, a few words of other dialects.
  if (t_.Is(i, "TEXT") || t_.Is(i, "INT") || t_.Is(i, "DOUBLE") || t_.Is(i, "BIGINT")) {
    ++i;
    if (i < end && t_.IsChar(i, '(')) {
      const bool number = i + 1 < end && GetNumericKind(t_.Word(i + 1)) != kNumericNone;
      if (!number || i + 2 >= end || !t_.IsChar(i + 2, ')')) return kCreateSyntaxError;
      i += 3;
    }
    return kOk;
  }
  if (t_.Is(i, "CHARACTER") || t_.Is(i, "CHARSET") || t_.Is(i, "COLLATE")) {
    i += 2;
    if (i > end) i = end;
    return kOk;
  }
  if (t_.Is(i, "UTF8") || t_.Is(i, "GBK") || t_.Is(i, "GB18030")) {
    ++i;
    return kOk;
  }
  known = false;
  return kOk;
}

int32_t ColumnReader::ReadComment(int32_t end, int32_t& i, ColumnDefinition& c) {
  if (i + 1 >= end) return kCreateSyntaxError;
  const std::string_view word = t_.Word(i + 1);
  char text[kColumnCommentField] = {};
  if (word.size() < 2 || t_.Parser().CopyStringLiteral(word.data(), static_cast<int32_t>(word.size()), text,
                                                       kColumnCommentField) != 1) {
    return kCreateSyntaxError;
  }
  std::memcpy(c.comment, text, sizeof c.comment);
  i += 2;
  return kOk;
}

int32_t ColumnReader::FindDefaultEnd(int32_t end, int32_t start) const {
  static constexpr std::string_view kStopWords[] = {"UNIQUE", "ON",      "NOT",   "PRIMARY", "KEY",
                                                    "AUTO_INCREMENT",    "CHARACTER", "DEFAULT", "COLLATE",
                                                    "COMMENT", "FIRST",  "CHECK", "AFTER",   "REFERENCES",
                                                    "COLUMN_FORMAT"};
  int32_t depth = 1;
  const int32_t stop = end < t_.Count() ? end : t_.Count();
  for (int32_t k = start; k < stop; ++k) {
    if (t_.IsChar(k, ',')) {
      if (depth <= 2) return k;
    } else if (t_.IsChar(k, ')')) {
      if (depth == 1) return k;
      --depth;
    } else if (t_.IsChar(k, '(')) {
      ++depth;
    } else if (k != start && t_.Is(k, "NULL")) {
      return k;
    } else {
      for (std::string_view word : kStopWords) {
        if (t_.Is(k, word)) return k;
      }
    }
  }
  return end;
}

int32_t ColumnReader::ParseExpression(int32_t first, int32_t stop, uint32_t& root) {
  return clauses_.expression(t_.Parser(), t_.List(), first, stop, root);
}

int32_t ColumnReader::ReadDefault(int32_t end, int32_t& i, ColumnDefinition& c) {
  const int32_t first = i + 1;
  if (first >= end) return kCreateSyntaxError;
  if (t_.Is(first, "NULL")) {
    i = first + 1;
    c.default_value = 0;
    c.has_default = 0;
    if (Body()) {
      c.has_default = 1;
      uint32_t handle = 0;
      const int32_t rc = AppendRecord<DefaultValueRecord>(Arena(), handle);
      c.default_value = handle;
      return rc;
    }
    return kOk;
  }
  const int32_t stop = FindDefaultEnd(end, first);
  if (stop == first) return kCreateSyntaxError;  // nothing between DEFAULT and the next attribute
  uint32_t handle = 0;
  if (int32_t rc = AppendRecord<DefaultValueRecord>(Arena(), handle); rc != kOk) return rc;
  c.default_value = handle;
  DefaultValueRecord record{};
  {
    ExpressionArea area(Arena());
    if (int32_t rc = area.AppendMarker(); rc != kOk) return rc;
    uint32_t root = 0;
    if (int32_t rc = ParseExpression(first, stop, root); rc != kOk) return rc;
    if (!Body()) {
      const uint8_t kind = clauses_.expression_class(t_.Parser(), root);
      if (kind != 4 && kind != 2) return kCreateSyntaxError;
    }
    record.root = root;
    record.area_size = area.Size();
  }
  int32_t textSize = 0;
  uint32_t text = 0;
  if (int32_t rc = AppendSourceText(Arena(), t_, first, stop, textSize, text); rc != kOk) return rc;
  record.text_size = textSize;
  record.text = text;
  WriteRecord(Arena(), handle, record);
  c.has_default = 1;
  i = stop;
  after_default_ = true;
  return kOk;
}

int32_t ColumnReader::ReadOnUpdate(int32_t end, int32_t& i, ColumnDefinition& c) {
  const int32_t value = i + 2;
  if (value >= end || !t_.Is(i + 1, "UPDATE")) return kCreateSyntaxError;
  if (!(t_.Is(value, "NOW") || t_.Is(value, "CURRENT_TIMESTAMP") || t_.Is(value, "LOCALTIME") ||
        t_.Is(value, "LOCALTIMESTAMP"))) {
    return kCreateSyntaxError;
  }
  if (c.type_code != kTimestampType && c.type_code != kDateTimeType) return kCreateSyntaxError;
  if (c.default_value == 0) {
    uint32_t handle = 0;
    if (int32_t rc = AppendRecord<DefaultValueRecord>(Arena(), handle); rc != kOk) return rc;
    c.default_value = handle;
    c.has_default = 1;
  }
  const int32_t stop = FindDefaultEnd(end, value);
  DefaultValueRecord record = ReadRecord<DefaultValueRecord>(Arena(), c.default_value);
  {
    ExpressionArea area(Arena());
    record.update_area = area.Start();
    // As in the DEFAULT area: a node at handle 0 would read as no operand.
    if (int32_t rc = area.AppendMarker(); rc != kOk) return rc;
    uint32_t root = 0;
    if (int32_t rc = ParseExpression(value, stop, root); rc != kOk) return rc;
    record.update_root = root;
    record.update_area_size = area.Size();
  }
  int32_t length = 0;
  for (int32_t k = value; k < stop; ++k) length += static_cast<int32_t>(t_.Word(k).size());
  uint8_t* text = nullptr;
  uint32_t textHandle = 0;
  if (int32_t rc = AllocRecord(Arena(), static_cast<uint32_t>(length) + 1, text, textHandle); rc != kOk) return rc;
  record.update_text = textHandle;
  for (int32_t k = value; k < stop; ++k) {
    const std::string_view word = t_.Word(k);
    std::memcpy(text, word.data(), word.size());
    text += word.size();
  }
  record.update_text_size = length + 1;
  WriteRecord(Arena(), c.default_value, record);
  i = stop;
  return kOk;
}

// GENERATED ALWAYS AS ( expr ) or AS ( expr ); a body may leave out ALWAYS.
int32_t ColumnReader::ReadGenerated(int32_t end, int32_t& i, ColumnDefinition& c) {
  c.generated = 1;
  int32_t k = i;
  if (t_.Is(k, "GENERATED")) {
    ++k;
    if (t_.Is(k, "ALWAYS") && k < end) {
      ++k;
    } else if (!Body()) {
      return kCreateSyntaxError;
    }
    if (k >= end || !t_.Is(k, "AS")) return kCreateSyntaxError;
  }
  const int32_t open = k + 1;
  if (open >= end || !t_.IsChar(open, '(')) return kCreateSyntaxError;
  if (c.values != 0) return kCreateSyntaxError;
  const int32_t close = t_.MatchingParenthesis(open, end);
  if (close < 0) return kCreateSyntaxError;
  uint32_t handle = 0;
  if (int32_t rc = AppendRecord<GeneratedColumnRecord>(Arena(), handle); rc != kOk) return rc;
  c.values = handle;
  GeneratedColumnRecord record{};
  {
    ExpressionArea area(Arena());
    if (int32_t rc = area.AppendMarker(); rc != kOk) return rc;
    uint32_t root = 0;
    if (int32_t rc = ParseExpression(open + 1, close, root); rc != kOk) return rc;
    record.root = root;
    record.area_size = area.Size();
    area.Close();
    const ExprBytes expr{Arena().ConvertOffset2Addr(area.Start()), static_cast<uint32_t>(record.area_size)};
    if (int32_t rc = MarkColumnsOfExpression(expr, root); rc != kOk) return rc;
  }
  int32_t textSize = 0;
  uint32_t text = 0;
  if (int32_t rc = AppendSourceText(Arena(), t_, open + 1, close, textSize, text); rc != kOk) return rc;
  record.text_size = textSize;
  record.text = text;
  WriteRecord(Arena(), handle, record);
  i = close + 1;
  return kOk;
}

}  // namespace trelun
