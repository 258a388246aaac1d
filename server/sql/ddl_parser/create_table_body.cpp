// The body of CREATE TABLE: columns, keys and CHECK constraints.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/encoding/index_key_type.h"
#include "core/session/condition_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/create_table.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/index_name_word.h"
#include "server/sql/front/index_options.h"
#include "server/sql/front/index_path.h"

namespace trelun {
namespace {

// A table's column numbers are one byte, and 255 marks no column.
constexpr uint8_t kMaxColumns = 254;
// Both prefix limits stay within int16_t, so the cast in ReadKeyColumn that stores a prefix loses
// nothing.
constexpr int64_t kMaxKeyPrefix = 3072;
constexpr int64_t kMaxTextKeyPrefix = INT16_MAX;
// The stored length byte counts the separator plus two, so 252 gives 254, which still fits one
// byte.
constexpr size_t kMaxSeparator = 252;
constexpr uint8_t kStringKey = kPathKeyText;


// Keeps the first bytes of a name that fit a 64-byte field, cut where a
// UTF-8 character begins.
void CopyCut(char* out, std::string_view word) {
  // A word of 70 bytes starts with n = 63. If byte 63 is a continuation byte, n steps back to the
  // byte that begins that character, and the whole character is dropped. A word that fits is
  // copied whole, and out gets its NUL either way.
  size_t n = word.size() < kObjectNameField - 1 ? word.size() : kObjectNameField - 1;
  while (n > 0 && n < word.size() && (static_cast<uint8_t>(word[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, word.data(), n);
  out[n] = '\0';
}

}  // namespace

// Returns a copy, so a change to it reaches the arena only through WriteRecord. The number must be
// one ReadColumn has already registered; the 256 slots cover whatever a uint8_t can hold.
ColumnDefinition CreateTableParser::ColumnByNumber(uint8_t number) const {
  return ReadRecord<ColumnDefinition>(Arena(), column_handles_[number]);
}

// Picks a reader by the element's first word and treats an unrecognised word as a column name. On
// success a reader leaves i on the word after its element, with inner parentheses consumed, so a
// ")" seen here is the body's own. The name maps, chain tails and counters are not reset, so one
// parser object reads one body.
int32_t CreateTableParser::ParseCreateTableBody(int32_t start, int32_t& close) {
  if (!t_.IsChar(start, '(')) return Fail(kCreateParenthesesMissing, start);
  CreateTableRecord table = Table();
  table.column_count = 0;
  SaveTable(table);
  const int32_t count = t_.Count();
  int32_t i = start + 1;
  for (;;) {
    // A body without its ")" is refused: the statement text was cut.
    if (i >= count) return Fail(kCreateParenthesesMissing, count);
    // An element ends the body only at its ")": an empty body or a ","
    // before the ")" names no element.
    if (t_.BeginsWith(i, ')')) return Fail(kCreateSyntaxError, i);
    // CONSTRAINT is a prefix, not an element: the name is parked in constraint_ and the loop goes
    // round again to read what follows. `CONSTRAINT c )` is therefore refused by the ")" test
    // above.
    if (t_.Is(i, "CONSTRAINT")) {
      if (int32_t rc = ReadConstraintName(i); rc != kOk) return rc;
      continue;
    }
    // A key's name may fill its field; CHECK and FOREIGN KEY keep a NUL.
    char constraint[kObjectNameField];
    // The name is taken and cleared at once, so in `CONSTRAINT c UNIQUE (a), CHECK (a > 0)` the
    // CHECK does not inherit c.
    std::memcpy(constraint, constraint_, sizeof constraint);
    constraint_[0] = '\0';
    const bool full = constraint[kObjectNameField - 1] != '\0';
    if (full && (t_.Is(i, "CHECK") || t_.Is(i, "FOREIGN"))) {
      // A full field has no NUL, so the string is built from an explicit size to give SetErrorName
      // an ended one.
      SetErrorName(std::string(constraint, sizeof constraint).c_str());
      return kIdentifierTooLong;
    }
    int32_t rc = kOk;
    bool column = false;
    if (t_.Is(i, "PRIMARY")) {
      // Left for ReadKeyTail, which moves it into the key's uniqueness and clears it.
      pending_kind_ = kKeyPrimary;
      if (!t_.Is(i + 1, "KEY")) return kCreateSyntaxError;
      // The flag lives in flags_, which is also handed to the column reader, so it outlasts the
      // element that set it.
      if (flags_.primary_key != 0) return kMultiplePrimaryKeyDefinitions;
      flags_.primary_key = 1;
      ++i;
      rc = ReadTableKey(i);
    } else if (t_.Is(i, "UNIQUE")) {
      pending_kind_ = kKeyUnique;
      // ReadTableKey starts at the word after i. For `UNIQUE KEY k (a)` i must therefore sit on
      // KEY, while for `UNIQUE k (a)` it stays on UNIQUE.
      if (t_.Is(i + 1, "INDEX") || t_.Is(i + 1, "KEY")) ++i;
      rc = ReadTableKey(i, constraint);
    } else if (t_.Is(i, "INDEX") || t_.Is(i, "KEY") || t_.Is(i, "FULLTEXT") || t_.Is(i, "SUFFIX") ||
               t_.Is(i, "SUFFIX2") || t_.Is(i, "FULLTEXT2")) {
      rc = ReadTableKey(i);
    } else if (t_.Is(i, "FOREIGN")) {
      rc = ReadForeignKey(i, constraint);
    } else if (t_.Is(i, "CHECK")) {
      int32_t end = 0;
      uint32_t record = 0;
      rc = ParseCheckConstraint(constraint, i, end, record);
      if (rc == kOk) rc = ChainCheck(record);
      // end is the last word the CHECK used, either its ")" or ENFORCED.
      i = end + 1;
    } else if (t_.Is(i, "SPATIAL")) {
      return kCreateSyntaxError;
    } else {
      column = true;
      rc = ReadColumn(i);
    }
    if (rc != kOk) {
      // A column definition stops at the word it could not take.
      if (column && t_.Parser().errorOffset < 0) return Fail(rc, i);
      return rc;
    }
    if (i >= count) return Fail(kCreateParenthesesMissing, count);
    // Each element ends at its "," or the body's ")": a word left over
    // after a key's, a CHECK's or a foreign key's clauses is no option.
    if (!column && !t_.IsChar(i, ',') && !t_.IsChar(i, ')')) return Fail(kCreateSyntaxError, i);
    if (column) {
      if (!t_.IsChar(i, ',') && !t_.IsChar(i, ')')) return Fail(kCreateParenthesesMissing, i);
      // Read afresh, because reading the column may have set first_column, first_key or
      // first_check in the stored record. Saving the older copy would wipe those links.
      table = Table();
      ++table.column_count;
      SaveTable(table);
    }
    if (t_.IsChar(i, ')')) {
      close = i;
      return kOk;
    }
    ++i;  // the ","
  }
}

int32_t CreateTableParser::ReadConstraintName(int32_t& i) {
  std::memset(constraint_, 0, sizeof constraint_);
  // Tested before a name is read, so that `CONSTRAINT UNIQUE (a)` leaves the name empty and i on
  // UNIQUE instead of naming the constraint UNIQUE.
  const bool element = t_.Is(i + 1, "CHECK") || t_.Is(i + 1, "PRIMARY") || t_.Is(i + 1, "UNIQUE") ||
                       t_.Is(i + 1, "FOREIGN") || t_.Is(i + 1, "KEY") || t_.Is(i + 1, "INDEX");
  if (element) {
    ++i;
    return kOk;
  }
  char name[kObjectNameField + 1];
  const IndexNameWord read = ReadIndexNameWord(t_, i + 1, name);
  if (read == IndexNameWord::kTooLong) return Fail(kIdentifierTooLong, i + 1);
  // No name here is not an error yet: i moves to the word itself and the body's loop judges it as
  // an element.
  if (read == IndexNameWord::kNoName) {
    ++i;
    return kOk;
  }
  std::memcpy(constraint_, name, sizeof constraint_);
  i += 2;
  return kOk;
}

int32_t CreateTableParser::ReadColumn(int32_t& i) {
  CreateTableRecord table = Table();
  if (table.column_count >= kMaxColumns) return kTooManyColumns;
  // A name past 64 bytes (MySQL's bound) is refused as MySQL refuses it;
  // past 32, what a column's record holds, naming that bound.
  char name[kObjectNameField + 1];
  const IndexNameWord read = ReadIndexNameWord(t_, i, name);
  if (read == IndexNameWord::kTooLong) return Fail(kIdentifierTooLong, i);
  if (read == IndexNameWord::kNoName) return kExpectedTableName;
  const size_t length = std::strlen(name);
  // Must come before the memcpy into c.name below, which copies length bytes without a check of
  // its own.
  if (length > static_cast<size_t>(kColumnNameField)) {
    SetErrorName(name);
    return kFieldNameTooLong;
  }
  uint32_t handle = 0;
  if (int32_t rc = AppendRecord<ColumnDefinition>(Arena(), handle); rc != kOk) return rc;
  // Handle 0 stands for no column yet. Later columns are linked behind the last one, so the chain
  // keeps the order of declaration.
  if (last_column_ == 0) {
    table.first_column = handle;
    SaveTable(table);
  } else {
    ColumnDefinition previous = ReadRecord<ColumnDefinition>(Arena(), last_column_);
    previous.next = handle;
    WriteRecord(Arena(), last_column_, previous);
  }
  last_column_ = handle;
  ColumnDefinition c{};
  // column_count grows in the body's loop after a column succeeds, so the third column sees 2 and
  // becomes number 3. Numbers start at 1 because 0 ends a key's column list.
  c.number = static_cast<uint8_t>(table.column_count + 1);
  c.nullable = 1;
  std::memcpy(c.name, name, length);
  // Stored before the clauses are parsed: ParseColumnDefinition gets just the handle, so the name,
  // number and nullable default must already be in the arena.
  WriteRecord(Arena(), handle, c);
  char upper[ServerSqlParser::kUpperNameBufferSize];
  int32_t upperLength = 0;
  if (t_.Parser().GetUpperName(name, static_cast<int32_t>(length), upper, upperLength) != kOk) {
    return kExpectedTableName;
  }
  uint32_t earlier = 0;
  // The lookup uses the upper-case form, so `id` and `ID` count as the same column.
  if (column_numbers_.Lookup(upper, &earlier)) {
    SetErrorName(name);
    return kCreateDuplicateColumnName;
  }
  if (int32_t rc = column_numbers_.SetAt(upper, c.number); rc != kOk) return rc;
  column_handles_[c.number] = handle;
  int32_t next = i + 1;
  // Passing *this as the owner lets a key or CHECK written inside the column come back through
  // AddColumnKey and AddColumnCheck. next starts at the word after the name, so i is valid for the
  // error position even if the reader fails at once.
  const int32_t rc = columns_.ParseColumnDefinition(t_.Count(), i + 1, next, handle, *this, flags_);
  i = next;
  return rc;
}

// ---- Keys ----

int32_t CreateTableParser::PushKey(const ObjectKeyRecord& key, uint32_t& handle) {
  if (int32_t rc = AppendRecord<ObjectKeyRecord>(Arena(), handle); rc != kOk) return rc;
  CreateTableRecord table = Table();
  ObjectKeyRecord pushed = key;
  // Keys are linked at the front, unlike columns and CHECKs: keys read as k1, k2, k3 are chained
  // k3, k2, k1.
  pushed.next = table.first_key;
  WriteRecord(Arena(), handle, pushed);
  table.first_key = handle;
  SaveTable(table);
  ++key_count_;
  return kOk;
}

// Builds an unnamed key of one column, typed from that column. The key is chained even when its
// type is refused; the refusal is returned afterwards, and a failed push takes precedence over it.
int32_t CreateTableParser::AddColumnKey(uint8_t uniqueness, const ColumnDefinition& column) {
  ObjectKeyRecord key{};
  key.uniqueness = uniqueness;
  key.columns[0] = column.number;
  uint8_t file = kIndexFileUndecided;
  const int32_t rc = GetMultiIndexKeyType(&file, column.type_code, kIndexMethodNone, column.binary != 0,
                                          static_cast<uint32_t>(column.length), &key.key_type);
  uint32_t handle = 0;
  if (int32_t pushed = PushKey(key, handle); pushed != kOk) return pushed;
  return rc;
}

int32_t CreateTableParser::NameKey(const char* name, ObjectKeyRecord& key) {
  // Copies the whole field, so name must point to a buffer at least that large; both callers pass
  // 65 bytes. The copy precedes the duplicate test, so a refused key still carries its name when
  // it is written back.
  std::memcpy(key.name, name, sizeof key.name);
  uint32_t earlier = 0;
  if (key_names_.Lookup(name, &earlier)) {
    SetErrorName(name);
    return kCreateDuplicateIndexName;
  }
  return key_names_.SetAt(name, static_cast<uint32_t>(key_count_));
}

int32_t CreateTableParser::ReadTableKey(int32_t& i, const char* constraint) {
  // An empty record is chained first and filled through the local key, which reaches the arena
  // when writeBack is destroyed, on success and on each early return after it.
  ObjectKeyRecord key{};
  uint32_t handle = 0;
  if (int32_t rc = PushKey(key, handle); rc != kOk) return rc;
  // The record is written back however the key ends.
  struct WriteBack {
    const CreateTableParser& p;
    uint32_t handle;
    ObjectKeyRecord& key;
    ~WriteBack() {
      // PushKey set next in the stored record, while the local key still has 0 there. Without this
      // line the write would cut off the keys read earlier.
      key.next = ReadRecord<ObjectKeyRecord>(p.Arena(), handle).next;
      WriteRecord(p.Arena(), handle, key);
    }
  } writeBack{*this, handle, key};
  method_ = kIndexMethodNone;
  const bool text = t_.Is(i, "FULLTEXT") || t_.Is(i, "SUFFIX");
  const bool text2 = t_.Is(i, "SUFFIX2") || t_.Is(i, "FULLTEXT2");
  if (text) method_ = kIndexMethodText;
  if (text2) method_ = kIndexMethodText2;
  int32_t k = i + 1;
  if (!t_.Has(k)) return kCreateSyntaxError;
  if ((text || text2) && (t_.Is(k, "INDEX") || t_.Is(k, "KEY"))) {
    ++k;
    if (!t_.Has(k)) return kCreateSyntaxError;
  }
  bool named = false;
  if (!t_.Is(k, "USING") && !t_.IsChar(k, '(')) {
    named = true;
    // Up to 64 bytes, the record's field then full without a NUL.
    char name[kObjectNameField + 1];
    const IndexNameWord read = ReadIndexNameWord(t_, k, name);
    if (read != IndexNameWord::kName) return read == IndexNameWord::kTooLong ? kIdentifierTooLong : kExpectedTableName;
    if (int32_t rc = NameKey(name, key); rc != kOk) return rc;
    ++k;
  } else if (constraint != nullptr && constraint[0] != '\0') {
    // CONSTRAINT c UNIQUE (…) names its key c.
    char name[kObjectNameField + 1] = {};
    std::memcpy(name, constraint, kObjectNameField);
    if (int32_t rc = NameKey(name, key); rc != kOk) return rc;
  }
  // The method may follow the name, as in `KEY k USING HASH (c)` or
  // `KEY k TYPE HASH (c)`.
  if (OpensKeyMethod(t_, k, named)) {
    if (!t_.Has(k + 1)) return kCreateSyntaxError;
    method_ = IndexMethodAt(t_, k + 1, false);
    if (method_ == kIndexMethodNone) return kUpdateKeywordMissing;
    k += 2;
  }
  if (!t_.Has(k)) return kCreateSyntaxError;
  if (!t_.IsChar(k, '(')) return kCreateParenthesesMissing;
  ++k;
  for (int32_t n = 0;; ++n) {
    if (!t_.Has(k)) return kCreateSyntaxError;
    if (n >= kMaxKeyColumns) return kTooManyKeyColumns;
    if (t_.IsChar(k, '$')) {
      // A path can only be the key's first part.
      if (n != 0) return kCreateSyntaxError;
      if (int32_t rc = ReadPathKeyColumn(k, key); rc != kOk) return rc;
    } else if (int32_t rc = ReadKeyColumn(k, n, key); rc != kOk) {
      return rc;
    }
    // The direction is accepted but not recorded in the key.
    if (t_.Is(k, "ASC") || t_.Is(k, "DESC")) ++k;
    if (!t_.Has(k)) return kCreateSyntaxError;
    if (t_.IsChar(k, ')')) break;
    if (t_.IsChar(k, ',')) ++k;
  }
  ++k;
  if (int32_t rc = ReadKeyTail(k, key); rc != kOk) return rc;
  // i moves on success only; a refused key leaves it where the caller put it.
  i = k;
  return kOk;
}

int32_t CreateTableParser::ReadKeyColumn(int32_t& k, int32_t index, ObjectKeyRecord& key) {
  const std::string_view word = t_.Word(k);
  char name[ServerSqlParser::kNameBufferSize];
  if (t_.Parser().GetNameToken(word.data(), static_cast<int32_t>(word.size()), name) == 0) {
    return Fail(kCreateSyntaxError, k);
  }
  char upper[ServerSqlParser::kUpperNameBufferSize];
  int32_t upperLength = 0;
  uint32_t number = 0;
  // column_numbers_ holds the columns read so far, so a key has to come after the columns it
  // names.
  if (t_.Parser().GetUpperName(name, static_cast<int32_t>(std::strlen(name)), upper, upperLength) != kOk ||
      !column_numbers_.Lookup(upper, &number) || number == 0 || number > kMaxColumns) {
    SetErrorName(name);
    return kCreateColumnNotFound;
  }
  const ColumnDefinition column = ColumnByNumber(static_cast<uint8_t>(number));
  key.columns[index] = static_cast<uint8_t>(number);
  uint8_t file = kIndexFileUndecided;
  // key_type is passed in and out, so it builds up column by column and the columns must be added
  // in order.
  if (int32_t rc = AddKeyColumnType(static_cast<uint32_t>(index), column.type_code, method_, column.binary != 0,
                                    static_cast<uint32_t>(column.length), &file, &key.key_type);
      rc != kOk) {
    return rc;
  }
  ++k;
  int64_t prefix = 0;
  if (t_.IsChar(k, '(')) {
    // The cap of six characters bounds the number before it is converted and compared. In `c(10)`
    // k is on "(", the number is at k + 1 and ")" at k + 2, hence the step of three.
    if (!t_.IsInteger(k + 1) || t_.Word(k + 1).size() > 6) return kCreateSyntaxError;
    prefix = t_.Integer(k + 1);
    // `c(4000)` is refused in a plain KEY, since 4000 exceeds 3072, but passes this limit in a
    // FULLTEXT or SUFFIX key. SUFFIX2 and FULLTEXT2 use the smaller limit.
    const int64_t limit = method_ == kIndexMethodText ? kMaxTextKeyPrefix : kMaxKeyPrefix;
    if (prefix > limit || !t_.IsChar(k + 2, ')')) return kCreateSyntaxError;
    k += 3;
  }
  // Has to follow the prefix, as the answer depends on it; an absent prefix counts as 0.
  if (KeyNeedsPrefix(column.type_code, static_cast<int32_t>(prefix), method_)) {
    SetErrorName(name);
    return kBlobKeyWithoutLength;
  }
  key.prefixes[index] = static_cast<int16_t>(prefix);
  return kOk;
}

// "$" path [ "(" type ")" ]: the path runs to the first "(", "," or ")".
int32_t CreateTableParser::ReadPathKeyColumn(int32_t& k, ObjectKeyRecord& key) {
  // This marker stands in place of a column number, so code walking key.columns must test for it
  // before calling ColumnByNumber.
  key.columns[0] = kJsonPathKeyColumn;
  int32_t s = k + 1;
  while (t_.Has(s) && !t_.IsChar(s, '(') && !t_.IsChar(s, ',') && !t_.IsChar(s, ')')) ++s;
  if (!t_.Has(s)) return kCreateSyntaxError;
  if (t_.IsChar(s, '(')) {
    key.key_type = PathKeyType(t_, s + 1);
    if (key.key_type == 0 || !t_.IsChar(s + 2, ')')) return kCreateSyntaxError;
  } else {
    key.key_type = kStringKey;
  }
  uint32_t path = 0;
  if (int32_t rc = ParseIndexPath(t_, k + 1, s, path); rc != kOk) return rc;
  key.path = path;
  // With a type, s is on "(", the type at s + 1 and ")" at s + 2, so reading resumes at s + 3.
  // Without one, k stays on the "," or ")" that the caller's loop expects.
  k = t_.IsChar(s, '(') ? s + 3 : s;
  return kOk;
}

int32_t CreateTableParser::ReadKeyTail(int32_t& k, ObjectKeyRecord& key) {
  if (t_.Is(k, "USING")) {
    if (!t_.Has(k + 1) || t_.Is(k + 1, "R_TREE")) return kCreateSyntaxError;
    // `KEY k (c) USING HASH` asks what `KEY k USING HASH (c)` does: a hash
    // key of its one column, where the table's kind keeps one.
    if (t_.Is(k + 1, "HASH") && key.columns[0] != kJsonPathKeyColumn && key.columns[1] == 0) {
      // The type built from the columns is replaced here, because method_ was not yet known to be
      // hash when ReadKeyColumn ran.
      const ColumnDefinition column = ColumnByNumber(key.columns[0]);
      uint8_t file = kIndexFileUndecided;
      if (int32_t rc = GetMultiIndexKeyType(&file, column.type_code, kIndexMethodHash, column.binary != 0,
                                            static_cast<uint32_t>(column.length), &key.key_type);
          rc != kOk) {
        return rc;
      }
    }
    k += 2;
  }
  if (t_.Is(k, "SEPARATOR")) {
    if (t_.Is(k + 1, "BY")) {
      const std::string_view word = t_.Word(k + 2);
      const bool quoted = word.size() >= 2 && (word.front() == '\'' || word.front() == '"') && word.back() == word.front();
      if (!quoted || word.size() - 2 > kMaxSeparator) return kCreateSyntaxError;
      const size_t length = word.size() - 2;
      uint8_t* place = nullptr;
      uint32_t separators = 0;
      if (int32_t rc = AllocRecord(Arena(), static_cast<uint32_t>(length) + 2, place, separators); rc != kOk) {
        return rc;
      }
      key.separators = separators;
      // The leading byte counts itself, the text and one byte after it: for `','` the length is 1,
      // three bytes are allocated and the first holds 3.
      place[0] = static_cast<uint8_t>(length + 2);
      std::memcpy(place + 1, word.data() + 1, length);
      k += 3;
    } else {
      k += 2;
    }
  }
  // Types are packed without gaps: a leading path has no column definition and is skipped, so in a
  // key of a path and one column, that column's type goes to types[0].
  uint8_t types[kMaxKeyColumns] = {};
  uint32_t typed = 0;
  for (int32_t n = 0; n < kMaxKeyColumns && key.columns[n] != 0; ++n) {
    if (n == 0 && key.columns[0] == kJsonPathKeyColumn) continue;
    types[typed++] = ColumnByNumber(key.columns[n]).type_code;
  }
  key.key_type = FinishKeyType(key.key_type, types, typed);
  // Cleared once used, so in `UNIQUE (a), KEY (b)` the second key does not become unique.
  if (pending_kind_ != 0) {
    key.uniqueness = pending_kind_;
    pending_kind_ = 0;
  }
  if (!t_.Has(k)) return kCreateSyntaxError;
  int32_t next = k;
  if (int32_t rc = clauses_.index_options(t_.Parser(), t_.List(), k, next); rc != kOk) return rc;
  k = next;
  return kOk;
}

// ---- CHECK ----

int32_t CreateTableParser::AddColumnCheck(const char* name, int32_t check, int32_t& end) {
  // A CHECK inside a column takes the same route as one in the table body, so both kinds share one
  // chain in the order they were read.
  uint32_t record = 0;
  if (int32_t rc = ParseCheckConstraint(name, check, end, record); rc != kOk) return rc;
  return ChainCheck(record);
}

int32_t CreateTableParser::ChainCheck(uint32_t record) {
  if (last_check_ == 0) {
    CreateTableRecord table = Table();
    table.first_check = record;
    SaveTable(table);
  } else {
    CheckConstraintRecord previous = ReadRecord<CheckConstraintRecord>(Arena(), last_check_);
    previous.next = record;
    WriteRecord(Arena(), last_check_, previous);
  }
  last_check_ = record;
  return kOk;
}

int32_t CreateTableParser::ParseCheckConstraint(const char* name, int32_t check, int32_t& close, uint32_t& record) {
  const int32_t open = check + 1;
  close = open;
  if (!t_.IsChar(open, '(') || !t_.Has(open + 1)) return kCreateSyntaxError;
  const int32_t end = t_.MatchingParenthesis(open, t_.Count());
  // `CHECK ()` is refused here, as is a "(" with no partner.
  if (end < 0 || end == open + 1) return kCreateSyntaxError;
  CheckConstraintRecord check_record{};
  if (name[0] != '\0') {
    // One byte less than the field is copied at most; the record is zeroed, so the name stays
    // NUL-ended.
    std::memcpy(check_record.name, name, strnlen(name, sizeof check_record.name - 1));
  } else {
    // MySQL's name for an unnamed one: the table's, "_chk_" and its number
    // among the unnamed ones.
    const CreateTableRecord table = Table();
    // Twice the field is ample: up to 64 bytes of table name, five of "_chk_" and the digits of an
    // int. The counter moves for unnamed constraints alone, so the first one in table orders
    // becomes orders_chk_1 even after a named one.
    char generated[kObjectNameField * 2];
    std::snprintf(generated, sizeof generated, "%.*s_chk_%d",
                  static_cast<int>(strnlen(table.name, sizeof table.name)), table.name, ++check_names_);
    CopyCut(check_record.name, generated);
  }
  // The condition is kept as its text, right behind the record; the binder
  // reads it and writes it again as SHOW CREATE TABLE shows it.
  if (int32_t rc = AppendRecord<CheckConstraintRecord>(Arena(), record); rc != kOk) return rc;
  int32_t size = 0;
  uint32_t text = 0;
  // The record keeps the text's size but not its handle, so nothing else may be appended to the
  // arena between the record and this text.
  if (int32_t rc = AppendSourceText(Arena(), t_, open + 1, end, size, text); rc != kOk) return rc;
  check_record.area_size = size;
  WriteRecord(Arena(), record, check_record);
  close = end;
  // close then rests on ENFORCED, so a caller that continues at close + 1 passes the word too.
  if (t_.Is(end + 1, "ENFORCED")) close = end + 1;
  return kOk;
}

}  // namespace trelun
