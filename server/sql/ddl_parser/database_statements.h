#pragma once
// The kind parsers of database, tablespace and system statements that the
// CREATE and ALTER dispatchers hand their words to (word 0 is DATABASE,
// SCHEMA, TABLESPACE or SYSTEM); the character-set and collation lookups
// they share with SET and the expression parser are in charset_words.h.
#include <cstdint>
#include <string_view>

#include "server/sql/ddl_parser/account_statements.h"
#include "server/sql/front/charset_words.h"
#include "server/sql/front/ddl_kind_parsers.h"

namespace trelun {

class ServerSqlParser;
class DdlWords;
struct TokenList;

[[nodiscard]] int32_t ParseCreateDatabase(ServerSqlParser& parser, TokenList& words, uint32_t create);
[[nodiscard]] int32_t ParseAlterDatabase(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
[[nodiscard]] int32_t ParseCreateTablespace(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
// kNothingToAlter for the forms that change nothing.
[[nodiscard]] int32_t ParseAlterTablespace(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
[[nodiscard]] int32_t ParseAlterSystem(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject, int32_t count);

// Word `at` as a quoted path that fits `room` with its NUL (never cut).
[[nodiscard]] bool CopyFileLiteral(const DdlWords& w, int32_t at, char* out, int32_t room);
// Word `at` as a name into a 64-byte field, NUL-ended (a tablespace's name
// holds 63 bytes); false for no name or a longer one.
[[nodiscard]] bool ReadNameField(const DdlWords& w, int32_t at, char (&out)[64]);
// The DataFileType of a file-kind word (SYSFILE only where `systemFile`
// allows it); 0 for another word.
uint8_t DataFileTypeOf(const DdlWords& w, int32_t at, bool systemFile);
// The action byte of the statement's ALTER head.
void SetDdlAction(ServerSqlParser& parser, uint32_t ddlObject, uint8_t action);
// Word `at` as a plain integer that an int32 holds.
[[nodiscard]] bool ReadInt32(const DdlWords& w, int32_t at, int32_t& value);

// The kind parsers with the database, tablespace, system and account
// statements of this build; the other kinds answer as DdlKindParsers does.
class SessionKindParsers : public DdlKindParsers {
 public:
  [[nodiscard]] int32_t CreateDatabase(ServerSqlParser& parser, TokenList& words, uint32_t create) override {
    return ParseCreateDatabase(parser, words, create);
  }
  [[nodiscard]] int32_t AlterDatabase(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) override {
    return ParseAlterDatabase(parser, words, ddlObject);
  }
  [[nodiscard]] int32_t CreateTablespace(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) override {
    return ParseCreateTablespace(parser, words, ddlObject);
  }
  [[nodiscard]] int32_t AlterTablespace(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) override {
    return ParseAlterTablespace(parser, words, ddlObject);
  }
  [[nodiscard]] int32_t AlterSystem(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject,
                                    int32_t count) override {
    return ParseAlterSystem(parser, words, ddlObject, count);
  }
  [[nodiscard]] int32_t CreateUser(ServerSqlParser& parser, TokenList& words, uint32_t create) override {
    return ParseCreateUser(parser, words, create);
  }
  [[nodiscard]] int32_t AlterUser(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) override {
    return ParseAlterUser(parser, words, ddlObject);
  }
};

}  // namespace trelun
