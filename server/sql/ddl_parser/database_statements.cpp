// CREATE and ALTER DATABASE (or SCHEMA) into DatabaseOptions: the name,
// IF NOT EXISTS, and the character set and collation, reconciled so that
// both are always set. An unknown character set or collation is refused.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/text/ascii_fold.h"
#include "core/text/collation_ids.h"
#include "server/catalog/views/charset_names.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/ddl_parser/qualified_name.h"
#include "server/sql/ddl_parser/ddl_arena.h"
#include "server/sql/front/ddl_statement_records.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/parse_session.h"

namespace trelun {
namespace {

constexpr uint8_t kUtf8 = 33;

// The character set a collation belongs to, as the database keeps it.
uint8_t CharsetOfCollation(uint8_t collation) {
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
  switch (charset) {
    case 8: return 48;
    case 24: case 28: case 33: case 45: case 248: return charset;
    default: return 0;
  }
}

void Reconcile(DatabaseOptions& options) {
  if (options.charset != 0 && options.collation != 0) return;
  uint8_t charset = options.charset;
  uint8_t collation = options.collation;
  if (collation != 0) {
    charset = CharsetOfCollation(collation);
  } else if (charset != 0) {
    collation = DefaultCollationOf(charset);
  }
  if (charset == 0 || collation == 0) charset = collation = kUtf8;
  options.charset = charset;
  options.collation = collation;
}

class DatabaseOptionsParser {
 public:
  DatabaseOptionsParser(CParseSql& parser, TokenList& list) : p_(parser), w_(parser, list) {}

  int32_t Create(uint32_t create) {
    const uint32_t handle = ReadRecord<CreateRecord>(*p_.arena, create).definition;
    if (w_.Count() == 1) return w_.Fail(kCreateSyntaxError, 1);
    DatabaseOptions options{};
    int32_t at = 1;
    if (w_.Is(1, "IF") && w_.Is(2, "NOT") && w_.Is(3, "EXISTS")) {
      options.if_not_exists = 1;
      at = 4;
    }
    if (!ReadWholeName(w_, at, options.name)) return w_.Fail(kCreateSyntaxError, at);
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

  CParseSql& p_;
  const DdlWords w_;
};

// The name for the message of a refused lookup.
int32_t RefuseName(CParseSql& parser, const TokenList& list, int32_t at, int32_t code) {
  parser.MarkErrorWord(list, at);
  const size_t n = std::min<size_t>(static_cast<size_t>(list.lengths[at]), CParseSql::kMessageArgumentSize - 1);
  std::memcpy(parser.messageArgument, list.words[at], n);
  parser.messageArgument[n] = '\0';
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  return code;
}

}  // namespace

int32_t LookUpCharsetWord(CParseSql& parser, const TokenList& list, int32_t at, uint8_t& id) {
  if (FindCharsetId(list.words[at], list.lengths[at], id)) return kOk;
  return RefuseName(parser, list, at, kUnknownCharacterSet);
}

int32_t LookUpCollationWord(CParseSql& parser, const TokenList& list, int32_t at, uint8_t& id) {
  if (FindCollationId(list.words[at], list.lengths[at], id)) return kOk;
  return RefuseName(parser, list, at, kUnknownCollation);
}

int32_t RefuseCollationOfOtherSet(CParseSql& parser, int32_t at, uint8_t collation, uint8_t charset) {
  const char* collation_name = CollationName(collation);
  const char* charset_name = CharsetName(charset);
  std::snprintf(parser.messageArgument, CParseSql::kMessageArgumentSize, "'%s' is not valid for CHARACTER SET '%s'",
                collation_name != nullptr ? collation_name : "", charset_name != nullptr ? charset_name : "");
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  parser.errorWord = at;
  return kCollationNotOfCharset;
}

int32_t RefuseCollationMix(CParseSql& parser, int32_t at, uint8_t first, uint8_t second, std::string_view operation) {
  const char* first_name = CollationName(first);
  const char* second_name = CollationName(second);
  char lower[16] = {};
  const size_t n = std::min(operation.size(), sizeof lower - 1);
  for (size_t i = 0; i < n; ++i) lower[i] = static_cast<char>(FoldAsciiLetter(static_cast<uint8_t>(operation[i])));
  std::snprintf(parser.messageArgument, CParseSql::kMessageArgumentSize,
                "(%s,EXPLICIT) and (%s,EXPLICIT) for operation '%s'", first_name != nullptr ? first_name : "",
                second_name != nullptr ? second_name : "", lower);
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  parser.errorWord = at;
  return kIllegalCollationMix;
}

int32_t ParseCreateDatabase(CParseSql& parser, TokenList& words, uint32_t create) {
  DatabaseOptionsParser options(parser, words);
  return options.Create(create);
}

int32_t ParseAlterDatabase(CParseSql& parser, TokenList& words, uint32_t ddlObject) {
  DatabaseOptionsParser options(parser, words);
  return options.Alter(ddlObject);
}

}  // namespace trelun
