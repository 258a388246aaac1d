// WITH [RECURSIVE] name [(columns)] AS (query), ... on the client: the
// reader the client shares with the server's parser
// (core/session/with_clause_reader.h) over the client's table references,
// for a WITH statement and a nested query that begins with WITH.
#include <cstring>

#include "client/parser/parse_sql.h"
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "core/session/with_clause_reader.h"

namespace trelun::client {
namespace {

class ClientWithHost : public ClauseHost {
 public:
  ClientWithHost(ClientSqlParser& parser, TokenList& tokens) : ClauseHost(parser, tokens), p_(parser), t_(tokens) {}

  [[nodiscard]] int32_t AddWithTable(const char* name, uint8_t& number) {
    return p_.AddWithTableReference(name, number);
  }
  bool WithNameTaken(const char* name) const { return p_.NamesWithQuery(name, false); }
  uint32_t OptionChain() const {
    return p_.Head() == nullptr ? 0 : LoadRecord<StatementHeadRecord>(p_.Head()).option_chain;
  }
  [[nodiscard]] int32_t Query(int32_t first, int32_t end, uint32_t& block) {
    QueryRange range;
    range.first = first;
    range.end = end;
    QueryOutputs out;
    const int32_t rc = ParseSetOperations(p_, t_, range, out);
    block = out.block;
    return rc;
  }
  [[nodiscard]] int32_t StoreText(const char* text, uint32_t size, uint32_t& handle) {
    return client::StoreText(p_, text, static_cast<uint32_t>(std::strlen(text)), size, handle);
  }

 private:
  ClientSqlParser& p_;
  TokenList& t_;
};

// A WITH clause's list hangs in the head's option chain, newest first.
int32_t AddWithOption(ClientSqlParser& parser, uint32_t withList) {
  if (parser.Head() == nullptr) return kNullArgument;
  uint32_t node = 0;
  if (int32_t rc = NewRecord<StatementOptionNode>(parser, node); rc != kOk) return rc;
  auto head = LoadRecord<StatementHeadRecord>(parser.Head());
  EditRecordAt<StatementOptionNode>(parser, node, [&](StatementOptionNode& n) {
    n.kind = kOptionWith;
    n.data = withList;
    n.next = head.option_chain;
  });
  head.option_chain = node;
  StoreRecord(parser.Head(), head);
  return kOk;
}

// The clause of words first to end - 1, in the head's option chain;
// `next` receives the word after its last item.
int32_t ReadWithClause(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, int32_t& next,
                       uint32_t& withList) {
  ClientWithHost host(parser, tokens);
  withList = 0;
  if (int32_t rc = WithClauseReader<ClientWithHost>(host, first, end).Run(withList, next); rc != kOk) return rc;
  return AddWithOption(parser, withList);
}

// The clause's names go out of scope with the query that follows it.
void HideWithQueries(ClientSqlParser& parser, uint32_t withList) {
  for (uint32_t item = LoadRecordAt<WithList>(parser, withList).newest; item != 0;) {
    const auto c = LoadRecordAt<CteItem>(parser, item);
    parser.HideWithQuery(c.table_number);
    item = c.previous;
  }
}

}  // namespace

int32_t ParseNestedQuery(ClientSqlParser& parser, TokenList& tokens, const QueryRange& range, QueryOutputs& out) {
  QueryWords w(parser, tokens);
  if (!w.Is(range.first, "WITH")) return ParseSetOperations(parser, tokens, range, out);
  uint32_t withList = 0;
  int32_t next = 0;
  if (int32_t rc = ReadWithClause(parser, tokens, range.first + 1, range.end, next, withList); rc != kOk) return rc;
  if (!w.Is(next, "SELECT") && w.Id(next) != token::kOpenParen) return w.Fail(kWithSyntaxError, next);
  QueryRange query = range;
  query.first = next;
  query.selectConsumed = false;
  const int32_t rc = ParseSetOperations(parser, tokens, query, out);
  HideWithQueries(parser, withList);
  return rc;
}

// WITH ... SELECT: the clause in a query level of its own around the
// query, whose document is a SELECT's.
int32_t ClientSqlParser::ParseWith(const StatementCall& call) {
  TokenList tokens;
  if (int32_t rc = SplitWords(call.text, call.length, call.start, tokens); rc != kOk) return rc;
  QueryWords w(*this, tokens);
  if (int32_t rc = EnterQueryBlock(); rc != kOk) return rc;
  uint32_t withList = 0;
  int32_t next = 0;
  if (int32_t rc = ReadWithClause(*this, tokens, 0, tokens.count, next, withList); rc != kOk) return rc;
  if (!w.Is(next, "SELECT") && w.Id(next) != token::kOpenParen) {
    // WITH before UPDATE or DELETE is the server dialect's.
    if (w.Is(next, "UPDATE") || w.Is(next, "DELETE")) return w.Fail(kUnderDevelopment, next);
    return w.Fail(kWithSyntaxError, next);
  }
  SetStatementClass(static_cast<uint8_t>(StatementClass::kSelect));
  QueryRange range;
  range.first = next;
  range.end = tokens.count;
  range.pageNumber = pagingA_;
  range.pageSize = pagingB_;
  QueryOutputs out;
  if (int32_t rc = ParseSetOperations(*this, tokens, range, out); rc != kOk) return rc;
  LeaveQueryBlock();
  return FinishQueryStatement(*this, out);
}

}  // namespace trelun::client
