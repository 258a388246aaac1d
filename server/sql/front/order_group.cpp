// ORDER BY and GROUP BY lists, and PAGING: the readers the server's parser
// shares with the client's (core/session/order_list_reader.h).
#include "core/session/order_list_reader.h"
#include "server/sql/front/clause_host.h"

namespace trelun {

int32_t ParseOrderBy(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  ServerClauseHost host(parser, tokens);
  return OrderListReader<ServerClauseHost>(host, first, end, block, false).Run();
}

int32_t ParseGroupBy(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  ServerClauseHost host(parser, tokens);
  return OrderListReader<ServerClauseHost>(host, first, end, block, true).Run();
}

int32_t ParsePaging(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  ServerClauseHost host(parser, tokens);
  return ReadPaging(host, first, end, block);
}

}  // namespace trelun
