// CREATE and ALTER DATABASE (or SCHEMA) into DatabaseOptions: the name,
// IF NOT EXISTS, and the character set and collation, reconciled so that
// both are always set. An unknown character set or collation is refused.

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/ddl_parser/qualified_name.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

// The same number serves as a character set id and as a collation id, so Reconcile can assign it
// to both fields at once.
constexpr uint8_t kUtf8 = 33;

// The character set a collation belongs to, as the database keeps it.
uint8_t CharsetOfCollation(uint8_t collation) {
  // Several collations can share one character set, so 48 and 49 both give 8. A result of 0 means
  // that no case matched, and Reconcile then falls back.
  switch (collation) {
    case 24: case 86: return 24;
    case 28: case 87: return 28;
    case 48: case 49: return 8;
    case 248: case 249: return 248;
    case 33: case 83: return 33;
    default: return 0;
  }
}

// The collation a database of that character set gets when none is named.
uint8_t DefaultCollationOf(uint8_t charset) {
  // This is not the exact reverse of CharsetOfCollation: collation 49 leads to character set 8,
  // but character set 8 leads to collation 48. The other ids listed serve as their own default
  // collation.
  switch (charset) {
    case 8: return 48;
    case 24: case 28: case 33: case 45: case 248: return charset;
    default: return 0;
  }
}

// Completes the pair from whichever half was written, 0 meaning not written. Collation 49 alone
// gives character set 8, character set 8 alone gives collation 48, and neither gives 33 for both.
void Reconcile(DatabaseOptions& options) {
  if (options.charset != 0 && options.collation != 0) return;
  uint8_t charset = options.charset;
  uint8_t collation = options.collation;
  if (collation != 0) {
    charset = CharsetOfCollation(collation);
  } else if (charset != 0) {
    collation = DefaultCollationOf(charset);
  }
  // An id that its switch does not list leaves the other half at 0. Both halves are then replaced
  // together, so a half-filled pair is never stored.
  if (charset == 0 || collation == 0) charset = collation = kUtf8;
  options.charset = charset;
  options.collation = collation;
}

class DatabaseOptionsParser {
 public:
  DatabaseOptionsParser(ServerSqlParser& parser, TokenList& list) : p_(parser), w_(parser, list) {}

  int32_t Create(uint32_t create) {
    // No record is allocated here: the options go to the handle that the CreateRecord already
    // carries.
    const uint32_t handle = ReadRecord<CreateRecord>(*p_.arena, create).definition;
    if (w_.Count() == 1) return w_.Fail(kCreateSyntaxError, 1);
    DatabaseOptions options{};
    int32_t at = 1;
    if (w_.Is(1, "IF") && w_.Is(2, "NOT") && w_.Is(3, "EXISTS")) {
      options.if_not_exists = 1;
      at = 4;
    }
    if (!ReadWholeName(w_, at, options.name)) return w_.Fail(kCreateSyntaxError, at);
    // The code is held back until the options are reconciled and written, so the record is filled
    // even when an option is refused. The caller must go by the returned code, not by the record.
    const int32_t rc = ReadOptions(at + 1, options, true);
    Reconcile(options);
    WriteRecord(*p_.arena, handle, options);
    return rc;
  }

  int32_t Alter(uint32_t ddlObject) {
    const uint32_t handle = ReadRecord<DdlObjectRecord>(*p_.arena, ddlObject).detail;
    if (w_.Count() == 1) return w_.Fail(kCreateSyntaxError, 1);
    DatabaseOptions options{};
    int32_t at = 1;
    // The name may be left out. When word 1 already starts an option, options.name stays empty and
    // reading begins at that word instead of word 2.
    if (!StartsOption(1)) {
      if (!ReadWholeName(w_, 1, options.name)) return w_.Fail(kCreateSyntaxError, 1);
      at = 2;
    }
    const int32_t rc = ReadOptions(at, options, false);
    Reconcile(options);
    WriteRecord(*p_.arena, handle, options);
    return rc;
  }

 private:
  bool StartsOption(int32_t at) const {
    return w_.Is(at, "CHARACTER") || w_.Is(at, "CHARSET") || w_.Is(at, "COLLATE") || w_.Is(at, "DEFAULT");
  }

  // [DEFAULT] {CHARACTER SET | CHARSET | COLLATE | ENCRYPTION} [=] value,
  // any number in any order; ENCRYPTION only where `encryption` allows it.
  int32_t ReadOptions(int32_t at, DatabaseOptions& options, bool encryption) {
    // Each round consumes one option with its value word, so a repeated option overwrites the
    // earlier value. If no words are left at the start, the result is kOk and Reconcile supplies
    // both ids.
    while (at < w_.Count()) {
      if (w_.Is(at, "DEFAULT")) ++at;
      enum class Option { kCharset, kCollate, kEncryption } option;
      if (w_.Is(at, "CHARACTER")) {
        if (!w_.Is(at + 1, "SET")) return w_.Fail(kCreateSyntaxError, at + 1);
        option = Option::kCharset;
        at += 2;
      } else if (w_.Is(at, "CHARSET")) {
        option = Option::kCharset;
        ++at;
      } else if (w_.Is(at, "COLLATE")) {
        option = Option::kCollate;
        ++at;
      } else if (encryption && w_.Is(at, "ENCRYPTION")) {
        option = Option::kEncryption;
        ++at;
      } else {
        return w_.Fail(kCreateSyntaxError, at);
      }
      if (w_.IsChar(at, '=')) ++at;
      if (!w_.IsNameWord(at)) return w_.Fail(kCreateSyntaxError, at);
      // ENCRYPTION takes neither branch: its value must be a name word, but nothing of it is
      // stored.
      if (option == Option::kCharset) {
        if (int32_t rc = LookUpCharset(at, options.charset); rc != kOk) return rc;
      } else if (option == Option::kCollate) {
        if (int32_t rc = LookUpCollation(at, options.collation); rc != kOk) return rc;
      }
      ++at;
    }
    return kOk;
  }

  int32_t LookUpCharset(int32_t at, uint8_t& id) const {
    return LookUpCharsetWord(p_, w_.List(), at, id);
  }
  int32_t LookUpCollation(int32_t at, uint8_t& id) const {
    return LookUpCollationWord(p_, w_.List(), at, id);
  }

  ServerSqlParser& p_;
  const DdlWords w_;
};

}  // namespace

int32_t ParseCreateDatabase(ServerSqlParser& parser, TokenList& words, uint32_t create) {
  DatabaseOptionsParser options(parser, words);
  return options.Create(create);
}

int32_t ParseAlterDatabase(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) {
  DatabaseOptionsParser options(parser, words);
  return options.Alter(ddlObject);
}

}  // namespace trelun
