#pragma once
// ALTER INDEX name REBUILD [ON [TABLE | OBJECT] [db.]t]: the key's data
// made again from its table's rows. Without ON the key is looked for in
// the current database. The statement's DdlObjectRecord (group 1, action
// 15) names one IndexDefinition with the key's and the table's names.
// ALTER INDEX … RENAME answers kUnderDevelopment.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class CParseSql;

// Word 0 is INDEX.
[[nodiscard]] int32_t ParseAlterIndex(CParseSql& parser, TokenList& words, uint32_t ddlObject);

}  // namespace trelun
