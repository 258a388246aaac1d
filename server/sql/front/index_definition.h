#pragma once
// CREATE [UNIQUE | FULLTEXT | SUFFIX | SUFFIX2 | FULLTEXT2] INDEX | KEY name
// [USING method] ON [db.][NODE | RELATION] table (key parts) [options]:
// recorded as an ALTER TABLE that adds the index.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class CParseSql;

// The words after CREATE into an AlterAction (add index) and its
// IndexDefinition, linked from the DdlObjectRecord `ddlObject`.
[[nodiscard]] int32_t ParseCreateIndex(CParseSql& parser, TokenList& words, uint32_t ddlObject);

}  // namespace trelun
