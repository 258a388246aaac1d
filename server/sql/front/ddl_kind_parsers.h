#pragma once
// The parsers of the object kinds that the CREATE and ALTER dispatchers
// hand a statement to once they have written its first record. A kind
// whose parser is not part of the build answers kUnderDevelopment, never
// success; a build or a test plugs parsers in by overriding. The kind
// parsers live in the layer above (ddl_parser/), which registers its set
// at start-up; the dispatchers here reach them only through this class.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class ServerSqlParser;

class DdlKindParsers {
 public:
  virtual ~DdlKindParsers() = default;

  // ---- CREATE; word 0 is the word after CREATE ----
  // CREATE [TEMPORARY] TABLE, the name at `position`, into the
  // CreateRecord `create` and its TableDefinition `table`.
  [[nodiscard]] virtual int32_t CreateTable(ServerSqlParser& parser, TokenList& words, int32_t position,
                                            uint32_t create, uint32_t table);
  // CREATE OBJECT into the CreateRecord and its ObjectDefinition.
  [[nodiscard]] virtual int32_t CreateObject(ServerSqlParser& parser, TokenList& words, uint32_t create);
  // The column definitions of an object or a graph part in words
  // [first, end) into the ObjectDefinition `object`; `end` receives the
  // last word they took.
  [[nodiscard]] virtual int32_t ObjectColumns(ServerSqlParser& parser, TokenList& words, uint32_t object, int32_t first,
                                              int32_t& end);
  [[nodiscard]] virtual int32_t CreateDatabase(ServerSqlParser& parser, TokenList& words, uint32_t create);
  [[nodiscard]] virtual int32_t CreateUser(ServerSqlParser& parser, TokenList& words, uint32_t create);
  [[nodiscard]] virtual int32_t CreateRole(ServerSqlParser& parser, TokenList& words, uint32_t create);
  // `ddlObject` is the statement's DdlObjectRecord (group 2, action 2).
  [[nodiscard]] virtual int32_t CreateTablespace(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
  // The view forms: the words from `first` (after OR REPLACE) up to the
  // VIEW word at `view` are options; the parser writes the CreateRecord
  // (built in: ParseCreateView).
  [[nodiscard]] virtual int32_t CreateView(ServerSqlParser& parser, TokenList& words, int32_t first, int32_t view,
                                           bool orReplace);

  // ---- ALTER; word 0 is the word after ALTER (IGNORE or UNDO kept) ----
  // Each gets the statement's DdlObjectRecord with its group, action and
  // detail written.
  [[nodiscard]] virtual int32_t AlterTable(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
  [[nodiscard]] virtual int32_t AlterObject(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject,
                                            int32_t count);
  [[nodiscard]] virtual int32_t AlterIndex(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
  [[nodiscard]] virtual int32_t AlterSystem(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject,
                                            int32_t count);
  // -1 for a form that leaves nothing to do (the statement then closes
  // with class 0).
  [[nodiscard]] virtual int32_t AlterTablespace(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
  [[nodiscard]] virtual int32_t AlterDatabase(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
  [[nodiscard]] virtual int32_t AlterUser(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
};

inline constexpr int32_t kNothingToAlter = -1;

// The kind parsers of this build: the registered set, else this base class
// (every kind but views refused).
DdlKindParsers& BuiltInDdlKindParsers();
// Makes `kinds` the set the CREATE and ALTER dispatchers use (nullptr: the
// base again). The set outlives every parse.
void RegisterDdlKindParsers(DdlKindParsers* kinds);

}  // namespace trelun
