#pragma once
// CREATE [UNIQUE | FULLTEXT | SUFFIX | SUFFIX2 | FULLTEXT2] INDEX | KEY name
// [USING method] ON [db.][NODE | RELATION] table (key parts) [options]:
// recorded as an ALTER TABLE that adds the index.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class ServerSqlParser;
class DdlWords;
struct IndexDefinition;

// The words after CREATE into an AlterAction (add index) and its
// IndexDefinition, linked from the DdlObjectRecord `ddlObject`.
[[nodiscard]] int32_t ParseCreateIndex(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);

// The key parts of an index, from the word after "(" to the ")" that
// closes them, into `index`: column names with prefix lengths, or one JSON
// path key. `i` moves past that ")". kOk or the code of the first fault,
// with errorWord at its word.
[[nodiscard]] int32_t ReadIndexKeyParts(const DdlWords& words, int32_t& i, IndexDefinition& index);

}  // namespace trelun
