#pragma once
// ALTER: the object kind from the first word after ALTER (after IGNORE or
// UNDO), the statement's DdlObjectRecord, and the hand-over to the ALTER
// parser of that kind.
#include <cstdint>

#include "server/sql/front/ddl_kind_parsers.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {

// The statement entry's ALTER parser, with the kind parsers of this build.
[[nodiscard]] int32_t ParseAlter(ServerSqlParser& parser, const StatementCall& call);
// The same with the kind parsers given.
[[nodiscard]] int32_t ParseAlterWith(ServerSqlParser& parser, const StatementCall& call, DdlKindParsers& kinds);

}  // namespace trelun
