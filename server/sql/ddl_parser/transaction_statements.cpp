// BEGIN, START TRANSACTION, COMMIT, ROLLBACK [TO], SAVEPOINT and RELEASE
// SAVEPOINT: the words are checked and the savepoint named; the session's
// executor acts on the class and the SavepointRecord.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"

namespace trelun {
namespace {

// Appends the SavepointRecord named by the head and the name of word
// `at`: 816 for a name of 64 characters or more.
int32_t NameSavepoint(ServerSqlParser& parser, const DdlWords& w, int32_t at) {
  // The record is appended and made the statement's first before the name is checked, and the name
  // is written into it only at the end. A caller must therefore stop on any code but kOk and not
  // finish the statement.
  uint32_t handle = 0;
  if (int32_t rc = AppendRecord<SavepointRecord>(*parser.arena, handle); rc != kOk) return rc;
  SetFirstRecord(parser, handle);
  char upper[ServerSqlParser::kUpperNameBufferSize];
  int32_t length = 0;
  // IsNameWord is asked first, so the word's text is read, and upper and length filled, only for a
  // word that can be a name.
  const bool read = w.IsNameWord(at) &&
                    parser.GetUpperName(w.List().words[at], w.List().lengths[at], upper, length) == kOk;
  // length counts the closing NUL: s1 gives 3, an empty name gives 1 and is refused, and the limit
  // is compared with length - 1.
  if (!read || length - 1 > kSavepointNameLimit || length <= 1) return w.Fail(kRollbackTransactionStatementSyntaxError, 0);
  SavepointRecord record{};
  // The NUL is copied along with the name, so the record's field needs one byte more than
  // kSavepointNameLimit.
  std::memcpy(record.name, upper, static_cast<size_t>(length));
  WriteRecord(*parser.arena, handle, record);
  return kOk;
}

// START TRANSACTION's characteristics, separated by commas: WITH
// CONSISTENT SNAPSHOT (every transaction reads one snapshot), READ WRITE
// and READ ONLY, of which one at most.
bool ReadCharacteristics(const DdlWords& w, int32_t at, uint8_t& access) {
  // An empty list is accepted and leaves access unset, which is how a plain START TRANSACTION
  // passes.
  access = kTransactionAccessUnset;
  while (at < w.Count()) {
    // The lookahead may index past the last word, so it relies on Is answering false there.
    if (w.Is(at, "WITH") && w.Is(at + 1, "CONSISTENT") && w.Is(at + 2, "SNAPSHOT")) {
      at += 3;
    } else if (w.Is(at, "READ") && (w.Is(at + 1, "WRITE") || w.Is(at + 1, "ONLY"))) {
      // A second access mode fails even when it repeats the first. The snapshot clause has no such
      // check and leaves access as it is.
      if (access != kTransactionAccessUnset) return false;
      access = w.Is(at + 1, "ONLY") ? kTransactionReadOnly : kTransactionReadWrite;
      at += 2;
    } else {
      return false;
    }
    // A characteristic must end the list or be followed by a comma and another one. In TRANSACTION
    // WITH CONSISTENT SNAPSHOT , READ ONLY the comma is a word too, so Count is 7: at goes from 1
    // to 4, past the comma to 5, then to 7 and ends.
    if (at == w.Count()) return true;
    if (!w.IsChar(at, ',')) return false;
    ++at;
    // A comma with nothing after it is an error.
    if (at == w.Count()) return false;
  }
  return true;
}

}  // namespace

// Accepts BEGIN alone, BEGIN WORK and BEGIN GRAPH. Only GRAPH changes the statement class here;
// the other two keep the class that was set before the call.
int32_t ParseBegin(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  if (w.Count() >= 2) return w.Fail(kStartTransactionStatementSyntaxError, w.Count());
  if (w.Count() == 1) {
    if (w.Is(0, "GRAPH")) {
      SetStatementClass(parser, StatementClass::kBeginGraph);
    } else if (!w.Is(0, "WORK")) {
      return w.Fail(kStartTransactionStatementSyntaxError, 0);
    }
  }
  return parser.FinishStatement();
}

int32_t ParseStartTransaction(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  if (!w.Is(0, "TRANSACTION")) return w.Fail(kStartTransactionStatementSyntaxError, 0);
  uint8_t access = kTransactionAccessUnset;
  if (!ReadCharacteristics(w, 1, access)) return w.Fail(kStartTransactionStatementSyntaxError, w.Count());
  // Only a named access mode needs a record. Without one, also when a snapshot was asked for, the
  // statement finishes with no TransactionStartRecord.
  if (access != kTransactionAccessUnset) {
    uint32_t handle = 0;
    if (int32_t rc = AppendRecord<TransactionStartRecord>(*parser.arena, handle); rc != kOk) return rc;
    SetFirstRecord(parser, handle);
    TransactionStartRecord record{};
    record.access = access;
    WriteRecord(*parser.arena, handle, record);
  }
  return parser.FinishStatement();
}

// Takes the same optional word as ParseBegin: WORK changes nothing, GRAPH selects the graph commit
// by its class.
int32_t ParseCommit(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  if (w.Count() >= 2) return w.Fail(kCommitTransactionStatementSyntaxError, 0);
  if (w.Count() == 1) {
    if (w.Is(0, "GRAPH")) {
      SetStatementClass(parser, StatementClass::kCommitGraph);
    } else if (!w.Is(0, "WORK")) {
      return w.Fail(kCommitTransactionStatementSyntaxError, 0);
    }
  }
  return parser.FinishStatement();
}

// ROLLBACK [WORK] and ROLLBACK [WORK] TO [SAVEPOINT] name.
int32_t ParseRollback(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  int32_t at = w.Is(0, "WORK") ? 1 : 0;
  // Nothing after the optional WORK means a full rollback, which is told from ROLLBACK TO by
  // having no SavepointRecord.
  if (at == w.Count()) return parser.FinishStatement();
  if (!w.Is(at, "TO")) return w.Fail(kRollbackTransactionStatementSyntaxError, 0);
  ++at;
  // SAVEPOINT is skipped as a keyword only when exactly one word follows it. In WORK TO SAVEPOINT
  // s1 at moves from 2 to 3 and names s1; in TO SAVEPOINT it stays at 1, and SAVEPOINT itself is
  // tried as the name.
  if (w.Is(at, "SAVEPOINT") && w.Count() == at + 2) ++at;
  if (w.Count() != at + 1) return w.Fail(kRollbackTransactionStatementSyntaxError, 0);
  if (int32_t rc = NameSavepoint(parser, w, at); rc != kOk) return rc;
  return parser.FinishStatement();
}

int32_t ParseSavepoint(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  if (w.Count() != 1) return w.Fail(kCommitTransactionStatementSyntaxError, 0);
  if (int32_t rc = NameSavepoint(parser, w, 0); rc != kOk) return rc;
  return parser.FinishStatement();
}

int32_t ParseReleaseSavepoint(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  // The SAVEPOINT keyword is required here, unlike in ROLLBACK TO, so the name is the second word.
  if (w.Count() != 2 || !w.Is(0, "SAVEPOINT")) return w.Fail(kCommitTransactionStatementSyntaxError, 0);
  if (int32_t rc = NameSavepoint(parser, w, 1); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace trelun
