#pragma once
// The account statements' parsers: CREATE USER and ALTER USER (a chain of
// AccountSpec records), GRANT and REVOKE (a GrantRecord with its lists) and
// RENAME USER (GrantUserSpec records, each old account followed by its new
// name, in the written order).
#include <cstdint>

#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/front/token_list.h"

namespace trelun {

// Word 0 is USER; `create` is the CreateRecord whose definition is the
// first (zeroed) AccountSpec.
[[nodiscard]] int32_t ParseCreateUser(ServerSqlParser& parser, TokenList& words, uint32_t create);
// Word 0 is USER; the chain hangs from the ALTER head `ddlObject`.
[[nodiscard]] int32_t ParseAlterUser(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);
[[nodiscard]] int32_t ParseGrant(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseRevoke(ServerSqlParser& parser, const StatementCall& call);
// Word 0 is USER.
[[nodiscard]] int32_t ParseRenameUser(ServerSqlParser& parser, TokenList& words);

// The ALTER head action of RENAME USER.
inline constexpr uint8_t kUserActionRename = 13;

}  // namespace trelun
