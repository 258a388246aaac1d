// BEGIN [WORK | GRAPH], START TRANSACTION, COMMIT [WORK | GRAPH] and
// ROLLBACK [WORK]: they write no record, only the head's class.
#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"
#include "core/session/statement_records.h"

namespace trelun::client {
namespace {

// The one optional word of BEGIN and COMMIT: WORK keeps the class, GRAPH
// gives `graphClass`; false for any other word.
bool ReadTransactionWord(ClientSqlParser& parser, const TokenList& list, StatementClass graphClass) {
  if (ClientSqlParser::WordIs(list, 0, "GRAPH")) {
    parser.SetStatementClass(static_cast<uint8_t>(graphClass));
    return true;
  }
  return ClientSqlParser::WordIs(list, 0, "WORK");
}

}  // namespace

int32_t ClientSqlParser::ParseBegin(const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitWords(call.text, call.length, call.start, list); rc != kOk) return rc;
  if (list.count >= 2) return Fail(kStartTransactionStatementSyntaxError, list.count);
  if (list.count == 1 && !ReadTransactionWord(*this, list, StatementClass::kBeginGraph)) {
    return Fail(kStartTransactionStatementSyntaxError, 0);
  }
  return FinishStatement();
}

// START TRANSACTION is BEGIN; the characteristics the server reads after it
// are not sent by the client.
int32_t ClientSqlParser::ParseStartTransaction(const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitWords(call.text, call.length, call.start, list); rc != kOk) return rc;
  if (!WordIs(list, 0, "TRANSACTION")) return Fail(kStartTransactionStatementSyntaxError, 0);
  if (list.count > 1) return Fail(kStartTransactionStatementSyntaxError, 1);
  return FinishStatement();
}

int32_t ClientSqlParser::ParseCommit(const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitWords(call.text, call.length, call.start, list); rc != kOk) return rc;
  if (list.count >= 2) return Fail(kCommitTransactionStatementSyntaxError, 0);
  if (list.count == 1 && !ReadTransactionWord(*this, list, StatementClass::kCommitGraph)) {
    return Fail(kCommitTransactionStatementSyntaxError, 0);
  }
  return FinishStatement();
}

int32_t ClientSqlParser::ParseRollback(const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitWords(call.text, call.length, call.start, list); rc != kOk) return rc;
  if (list.count > 1 || (list.count == 1 && !WordIs(list, 0, "WORK"))) {
    return Fail(kRollbackTransactionStatementSyntaxError, 0);
  }
  return FinishStatement();
}

}  // namespace trelun::client
