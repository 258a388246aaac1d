// The SELECT and WITH statements, a query nested in another statement or
// expression, the statement's table-slot array, and the query block of
// CREATE TABLE ... AS SELECT.
#include <cstddef>

#include "core/session/query_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_statements.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {
namespace {

constexpr uint8_t kChangesData = 1;
constexpr uint8_t kLocksRows = 255;
constexpr uint32_t kSlotAlignment = 4;

// Returns a copy of the head, so a change takes effect only when StoreHead writes it back, and
// storing a stale copy would undo what was written in between.
StatementHeadRecord LoadHead(ServerSqlParser& parser) { return LoadRecord<StatementHeadRecord>(parser.Head()); }
void StoreHead(ServerSqlParser& parser, const StatementHeadRecord& head) { StoreRecord(parser.Head(), head); }

// The head's first record, lock mode, timestamp and change mark for a
// query, then its table slots and lengths.
int32_t FinishQueryStatement(ServerSqlParser& parser, const QueryOutputs& out) {
  StatementHeadRecord head = LoadHead(parser);
  head.first_record = out.block;
  head.timestamp = out.as_of;
  head.lock_mode = out.lock_mode;
  // A sequence read outranks row locks: a query that does both is marked kChangesData. With
  // neither, the mark stays as it was.
  if (out.sequence) {
    head.change_mark = kChangesData;
  } else if (out.lock_mode != 0 || parser.usesLockFunction != 0) {
    head.change_mark = kLocksRows;
  }
  // WriteTableSlots loads and stores the head itself, so these fields must be written back first,
  // and this copy must not be stored again afterwards, or the slot fields would be lost.
  StoreHead(parser, head);
  if (int32_t code = WriteTableSlots(parser); code != kOk) return code;
  return parser.FinishStatement();
}

// A WITH clause's list hangs in the head's option chain.
int32_t AddWithOption(ServerSqlParser& parser, uint32_t withList) {
  if (parser.Head() == nullptr) return kNullArgument;
  uint32_t node = 0;
  if (int32_t code = NewQueryRecord<StatementOptionNode>(parser, node); code != kOk) return code;
  StatementHeadRecord head = LoadHead(parser);
  // The new node goes in front of the existing chain, so several WITH clauses in one statement are
  // chained with the latest first.
  EditQueryRecord<StatementOptionNode>(parser, node, [&](StatementOptionNode& n) {
    n.kind = kOptionWith;
    n.data = withList;
    n.next = head.option_chain;
  });
  head.option_chain = node;
  StoreHead(parser, head);
  return kOk;
}

// Refuses a parser without an arena or a head before anything is split; WriteTableSlots later uses
// the arena unchecked.
int32_t SplitAll(ServerSqlParser& parser, const StatementCall& call, int32_t start, TokenList& tokens) {
  if (parser.arena == nullptr || parser.Head() == nullptr) return kNullArgument;
  return parser.SplitWords(call.text, call.length, call.sharedText, start, tokens);
}

}  // namespace

int32_t ParseSelectStatement(ServerSqlParser& parser, const StatementCall& call) {
  TokenList tokens;
  if (int32_t code = SplitAll(parser, call, 0, tokens); code != kOk) return code;
  TokenRange range{};
  range.end = tokens.count;
  QueryOutputs out;
  if (int32_t code = ParseQueryExpression(parser, tokens, range, false, out); code != kOk) return code;
  return FinishQueryStatement(parser, out);
}

// DO expr [, expr ...]: a select list without clauses, whose values are
// computed and dropped. The list is read as a SELECT's, so every function
// and operator of a query is at hand; the clauses of a query are refused.
int32_t ParseDoStatement(ServerSqlParser& parser, const StatementCall& call) {
  TokenList tokens;
  if (int32_t code = SplitAll(parser, call, 0, tokens); code != kOk) return code;
  QueryWords w(parser, tokens);
  if (tokens.count < 2) return w.Fail(kSelectSyntaxError, tokens.count > 0 ? tokens.count - 1 : 0);
  static constexpr const char* kClauses[] = {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION",
                                             "INTO", "FOR", "LOCK", "WINDOW"};
  // Clause words count only outside all parentheses, so DO (SELECT 1 FROM t) passes: "(" raises
  // depth to 1, FROM is skipped there, and ")" brings it back to 0.
  for (int32_t i = 1, depth = 0; i < tokens.count; ++i) {
    if (w.Opens(i)) ++depth;
    if (w.Closes(i)) --depth;
    if (depth != 0) continue;
    for (const char* clause : kClauses) {
      if (w.Is(i, clause)) return w.Fail(kSelectSyntaxError, i);
    }
  }
  TokenRange range{};
  range.first = 1;  // after DO, as after SELECT
  range.end = tokens.count;
  QueryOutputs out;
  if (int32_t code = ParseQueryExpression(parser, tokens, range, true, out); code != kOk) return code;
  return FinishQueryStatement(parser, out);
}

int32_t ParseWithStatement(ServerSqlParser& parser, const StatementCall& call) {
  TokenList tokens;
  // Splitting begins at call.start, so token 0 is the first word of the WITH list, whereas
  // ParseNestedQuery has to step over WITH itself.
  if (int32_t code = SplitAll(parser, call, call.start, tokens); code != kOk) return code;
  QueryWords w(parser, tokens);
  uint8_t level = 0;
  // The block entered here spans both the WITH list and the query after it, and is left once that
  // query has parsed.
  if (int32_t code = parser.EnterQueryBlock(level); code != kOk) return code;
  uint32_t withList = 0;
  int32_t next = 0;
  if (int32_t code = ParseWithClause(parser, tokens, 0, tokens.count, withList, next); code != kOk) return code;
  if (int32_t code = AddWithOption(parser, withList); code != kOk) return code;
  if (!w.Is(next, "SELECT") && w.Id(next) != token::kOpenParen) {
    // UPDATE and DELETE after a WITH list are recognized but answered with kUnderDevelopment;
    // other words get the syntax error.
    if (w.Is(next, "UPDATE") || w.Is(next, "DELETE")) return w.Fail(kUnderDevelopment, next);
    return w.Fail(kWithSyntaxError, next);
  }
  // From here the statement is a SELECT for the head and the counters. This follows the word
  // check, so a WITH refused there is not counted here.
  StatementHeadRecord head = LoadHead(parser);
  head.statement_class = static_cast<uint8_t>(StatementClass::kSelect);
  StoreHead(parser, head);
  CountCom(ComCounter::kSelect);
  TokenRange range{};
  range.first = next;
  range.end = tokens.count;
  QueryOutputs out;
  if (int32_t code = ParseQueryExpression(parser, tokens, range, false, out); code != kOk) return code;
  parser.LeaveQueryBlock();
  // A WITH query that locks its rows locks them as a SELECT does.
  return FinishQueryStatement(parser, out);
}

int32_t ParseNestedQuery(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range, QueryOutputs& out) {
  QueryWords w(parser, tokens);
  if (!w.Is(range.first, "WITH")) {
    // A range that starts with neither SELECT nor "(" is taken as the part behind a SELECT already
    // read: for the words a, b FROM t, consumed is true.
    const bool consumed = !w.Is(range.first, "SELECT") && w.Id(range.first) != token::kOpenParen;
    return ParseQueryExpression(parser, tokens, range, consumed, out);
  }
  uint32_t withList = 0;
  int32_t next = 0;
  if (int32_t code = ParseWithClause(parser, tokens, range.first + 1, range.end, withList, next); code != kOk) {
    return code;
  }
  if (int32_t code = AddWithOption(parser, withList); code != kOk) return code;
  TokenRange query = range;
  query.first = next;
  if (!w.Is(next, "SELECT") && w.Id(next) != token::kOpenParen) return w.Fail(kWithSyntaxError, next);
  const int32_t code = ParseQueryExpression(parser, tokens, query, false, out);
  // The nested WITH's queries are hidden even when the query failed to parse, so the code is
  // returned only afterwards.
  HideWithQueries(parser, withList);
  return code;
}

int32_t ParseQueryBlockClause(ServerSqlParser& parser, TokenList& tokens, int32_t start, int32_t end, uint32_t& block) {
  TokenRange range{};
  range.first = start;
  range.end = end;
  QueryOutputs out;
  if (int32_t code = ParseNestedQuery(parser, tokens, range, out); code != kOk) return code;
  // A nested query may parse with a row lock but is refused here, and `block` is then left as the
  // caller had it.
  if (out.lock_mode != 0) return kInvalidForUpdate;
  block = out.block;
  return kOk;
}

int32_t WriteTableSlots(ServerSqlParser& parser) {
  StatementHeadRecord head = LoadHead(parser);
  head.table_slots = 0;
  head.table_slot_count = static_cast<uint8_t>(parser.tableCount);
  if (parser.tableCount > 0) {
    const uint32_t used = parser.arena->Length() - parser.arena->BaseOffset();
    // The outer remainder turns a padding of 4 into 0: 10 bytes used need 2 more, 12 need none.
    // The padding must be allocated right before the slots, since a record between them could
    // shift their start.
    const uint32_t padding = (kSlotAlignment - used % kSlotAlignment) % kSlotAlignment;
    uint32_t ignored = 0;
    uint8_t* place = nullptr;
    if (padding != 0 && AllocRecord(*parser.arena, padding, place, ignored) != kOk) return kOutOfMemory;
    uint32_t slots = 0;
    if (int32_t code = NewQueryRecord<StatementTableSlot>(parser, slots, static_cast<uint32_t>(parser.tableCount));
        code != kOk) {
      return code;
    }
    for (int32_t i = 0; i < parser.tableCount; ++i) {
      const TableSlot& slot = parser.tableSlots[i];
      StatementTableSlot entry{};
      // Table numbers start at 1, so slot index 0 is written as table 1.
      entry.table_number = static_cast<uint8_t>(i + 1);
      entry.block_number = slot.block;
      if (slot.object != nullptr) {
        entry.object_id = static_cast<uint32_t>(slot.object->m_nObjectID);
        entry.object_kind = slot.object->m_nObjectType;
      }
      EditQueryRecord<StatementTableSlot>(parser, slots + static_cast<uint32_t>(i) * sizeof entry,
                                          [&](StatementTableSlot& s) { s = entry; });
    }
    // The head gets the array's handle after the entries are filled; an earlier failure returns
    // without storing the head.
    head.table_slots = slots;
  }
  StoreHead(parser, head);
  return kOk;
}

}  // namespace trelun
