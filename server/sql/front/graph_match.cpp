// MATCH graph (node) -[edge]-> (node) ...: a path pattern of node
// conditions and edges with their direction and LEVEL bounds.
#include "core/session/hierarchy_clauses.h"
#include "server/sql/front/clause_host.h"

namespace trelun {

int32_t ParseGraphMatch(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t clauses) {
  ServerClauseHost host(parser, tokens);
  return GraphMatchReader<ServerClauseHost>(host, first, end).Run(clauses);
}

}  // namespace trelun
