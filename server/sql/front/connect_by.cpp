// START WITH ... [LEVELS = n] CONNECT BY [PRIOR] a = [PRIOR] b [AND ...],
// and the lookup of a table name among the blocks being parsed.
#include "core/session/hierarchy_clauses.h"
#include "core/text/text_compare.h"
#include "server/sql/front/clause_host.h"
#include "server/sql/front/table_slots.h"

namespace trelun {

int32_t ParseConnectBy(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& record) {
  ServerClauseHost host(parser, tokens);
  return ConnectByReader<ServerClauseHost>(host, first, end).Run(record);
}

uint8_t FindQueryTable(const ServerSqlParser& parser, const char* name, uint8_t kind) {
  for (int32_t level = parser.queryDepth; level >= 1; --level) {
    for (int32_t i = 0; i < parser.tableCount; ++i) {
      const TableSlot& slot = parser.tableSlots[i];
      if (slot.level != level || slot.block != parser.queryBlockAtDepth[level]) continue;
      if (kind != 0 && slot.kind != kind) continue;
      const char* exposed = slot.alias[0] != '\0' ? slot.alias : slot.name;
      if (StrCompareNoCase(exposed, name) == 0) return static_cast<uint8_t>(i + 1);
    }
  }
  return 0;
}

}  // namespace trelun
