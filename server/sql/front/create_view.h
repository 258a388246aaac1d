#pragma once
// CREATE [OR REPLACE] [ALGORITHM = ...] [DEFINER = ...] [SQL SECURITY ...]
// VIEW [db.]name [(columns)] AS query [WITH [CASCADED | LOCAL] CHECK
// OPTION]: the CreateRecord (kind 5), its CreateViewRecord, the
// ViewOptions when options were written, the column names and a copy of
// the statement text. The query is found, not parsed: it is parsed where
// the view is made, in the view's database.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class ServerSqlParser;

// `words` are the words after CREATE; `first` is the first word after OR
// REPLACE and `view` the VIEW word. kOk; 504 (kCreateSyntaxError) for
// misplaced words, options or check-option clause and a query that is no
// SELECT or WITH; 510 (kExpectedTableName) for a missing or unreadable
// name and nothing after AS; kOutOfMemory. parser.errorWord names the word.
[[nodiscard]] int32_t ParseCreateView(ServerSqlParser& parser, TokenList& words, int32_t first, int32_t view,
                                      bool orReplace);

}  // namespace trelun
