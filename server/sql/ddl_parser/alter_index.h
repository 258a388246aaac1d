#pragma once
// ALTER INDEX name REBUILD [ON [TABLE | OBJECT] [db.]t]: the key's data
// made again from its table's rows. ALTER INDEX name RENAME TO new [ON …]:
// the key named anew, as ALTER TABLE … RENAME INDEX names it. Without ON
// the key is looked for in the current database. The statement's
// DdlObjectRecord (group 1, action 15 or 14) names one IndexDefinition with
// the key's, the new and the table's names.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class ServerSqlParser;

// Word 0 is INDEX.
[[nodiscard]] int32_t ParseAlterIndex(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);

}  // namespace trelun
