#pragma once
// CREATE: the object kind from the first word after CREATE, the
// statement's first record, and the hand-over to the parser of that kind;
// sequences and graph objects are parsed here.
#include <cstdint>

#include "server/sql/front/ddl_kind_parsers.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {

// The statement entry's CREATE parser, with the kind parsers of this build.
[[nodiscard]] int32_t ParseCreate(ServerSqlParser& parser, const StatementCall& call);
// The same with the kind parsers given.
[[nodiscard]] int32_t ParseCreateWith(ServerSqlParser& parser, const StatementCall& call, DdlKindParsers& kinds);

// The words after CREATE, word 0 being SEQUENCE, into the CreateRecord
// `create` and its SequenceDefinition.
[[nodiscard]] int32_t ParseCreateSequence(ServerSqlParser& parser, TokenList& words, uint32_t create);
// The words after CREATE, word 0 being GRAPHOBJECT or GRAPHTABLE, into the
// CreateRecord `create` and its two ObjectDefinitions; the columns of each
// part go to the kind parsers.
[[nodiscard]] int32_t ParseCreateGraphObject(ServerSqlParser& parser, TokenList& words, uint32_t create,
                                             DdlKindParsers& kinds);

}  // namespace trelun
