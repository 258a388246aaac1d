// ORDER BY and GROUP BY lists, PAGING and LIMIT of the client: the readers it
// shares with the server's parser (core/session/order_list_reader.h).
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "core/session/limit_reader.h"
#include "core/session/order_list_reader.h"

namespace trelun::client {

// `first` is the word after ORDER BY. The reader's last argument is what tells this list from a
// GROUP BY list, which passes true.
int32_t ParseOrderBy(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  ClauseHost host(parser, tokens);
  return OrderListReader<ClauseHost>(host, first, end, block, false).Run();
}

int32_t ParseGroupBy(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  ClauseHost host(parser, tokens);
  return OrderListReader<ClauseHost>(host, first, end, block, true).Run();
}

// `first` is already past the PAGING word, whereas ParseLimit receives the index of LIMIT itself
// and steps over it.
int32_t ParsePaging(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  ClauseHost host(parser, tokens);
  return ReadPaging(host, first, end, block);
}

int32_t ParseLimit(ClientSqlParser& parser, TokenList& tokens, int32_t limitWord, int32_t end, uint32_t block) {
  ClauseHost host(parser, tokens);
  LimitClause limit;
  if (int32_t rc = LimitReader<ClauseHost>(host, limitWord + 1, end).Run(limit); rc != kOk) {
    // An error word of 0 counts as not set, so the error is then placed at LIMIT; a position the
    // reader has recorded is kept.
    return parser.ErrorWord() == 0 ? parser.Fail(rc, limitWord) : rc;
  }
  // The block is edited only after the whole clause was read, so a failed LIMIT leaves its limit
  // fields as they were.
  EditRecordAt<QueryBlock>(parser, block, [&](QueryBlock& b) {
    b.limit_form = limit.form;
    b.limit_count = limit.count;
    b.limit_offset = limit.offset;
  });
  return kOk;
}

}  // namespace trelun::client
