// WHERE conditions and FROM lists through the condition and FROM parsers:
// text as written, or random sequences of the tokens they are made of.
// Inputs reach 64 KiB, so that nesting far past the parsers' limit and
// long statements, where work that grows faster than the text shows as a
// timeout, are both within reach.
// Input: a flag byte (bit 0 the rest picks tokens from a vocabulary, one
// byte each; bit 1 a FROM list instead of a condition; bit 2 aggregates
// allowed, as in HAVING; bit 3 sub-queries and derived tables through the
// real query parsers), then the text or the token picks.
//
// Invariants:
//  - the parse returns, whatever the tokens (no crash, no read outside the
//    arena or the token list under the sanitizers);
//  - a refused condition names a token of its range (or the range's end);
//  - the work stacks and queues are empty afterwards, and no nesting level
//    is left open;
//  - a condition tree or join tree that is built resolves inside the arena.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/from_list.h"
#include "core/session/from_records.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/slot_seams.h"
#include "support/fuzz_check.h"
#include "support/parse_arena.h"
#include "support/fuzz_input.h"
#include "support/join_tree_check.h"

namespace trelun {
namespace {

// A query block is any run of tokens; one holding FOR locks.
class Seams final : public ExpressionSeams {
 public:
  int32_t ParseQueryBlock(ServerSqlParser& parser, TokenList& tokens, TokenRange& range, uint32_t& block,
                          bool& locking) override {
    locking = false;
    for (int32_t i = range.first; i < range.end; ++i) {
      FUZZ_CHECK(i >= 0 && i < tokens.count);
      if (std::strcmp(tokens.words[i], "FOR") == 0) locking = true;
    }
    uint8_t* place = nullptr;
    return AllocRecord(*parser.arena, 88, place, block);
  }
};

constexpr const char* kVocabulary[] = {
    "1", "0", "NULL", "'a'", "a", "b", "t", "u", "s", ".", "(", ")", ",", "+", "(+)", "=", "<>", ">", "AND", "OR",
    "XOR", "NOT", "!", "IS", "IN", "LIKE", "BETWEEN", "EXISTS", "SELECT", "ANY", "ALL", "PRIOR", "BY", "?", "SUM",
    "MAX", "BINARY", "TRUE", "UNKNOWN", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "NATURAL",
    "STRAIGHT_JOIN", "ON", "USING", "AS", "FORCE", "IGNORE", "USE", "INDEX", "KEY", "NODE", "RELATION", "FOR",
    "UPDATE", "x", "`q`", "WITH", "FROM", "WHERE", "UNION", "GROUP", "ORDER", "LIMIT", "HAVING", "*",
};

constexpr size_t kLargestInput = 0x10000;

// Every node of a condition tree lies inside the arena.
void CheckConditionTree(CServiceBson& arena, uint32_t root) {
  std::vector<uint32_t> pending{root};
  size_t visits = 0;
  while (!pending.empty() && ++visits < 100000) {
    const uint32_t node = pending.back();
    pending.pop_back();
    const uint8_t* place = RecordAddress(arena, node);
    FUZZ_CHECK(place != nullptr);
    const CondNodeRecord n = LoadRecord<CondNodeRecord>(place);
    if (n.left_kind == 0) FUZZ_CHECK(RecordAddress(arena, n.left) != nullptr);
    if (n.right_kind == 0) FUZZ_CHECK(RecordAddress(arena, n.right) != nullptr);
    if (n.left_kind == 1) pending.push_back(n.left);
    if (n.right_kind == 1) pending.push_back(n.right);
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size > kLargestInput) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const std::string_view rest = input.Rest();
  const std::string text = fuzz::TextOrPicks(rest, (flags & 1) != 0, kVocabulary);
  Seams seams;
  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return 0;
  ServerSqlParser parser;
  SlotSeams queries(parser, nullptr);
  parser.arena = &arena;
  parser.expressionSeams = (flags & 8) != 0 ? static_cast<ExpressionSeams*>(&queries) : &seams;
  parser.queryDepth = 1;
  parser.queryBlockAtDepth[1] = 1;
  uint8_t* head = nullptr;
  uint32_t headOffset = 0;
  if (AllocRecord(arena, 88, head, headOffset) != 0) return 0;

  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  char* p = copy.get();
  int32_t shared = 1;
  TokenList list;
  if (parser.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list) != 0) return 0;
  TokenRange range{};
  range.end = list.count;
  range.aggregates_allowed = (flags & 4) ? 1 : 0;

  if ((flags & 2) != 0) {
    FromListResult result;
    if (ParseFromList(parser, list, range, 0, result) == 0 && result.join_root != 0) {
      fuzz::CheckJoinTree(arena, result.join_root);
    }
    FUZZ_CHECK(parser.tableCount <= ServerSqlParser::kMaxTableSlots);
    FUZZ_CHECK(parser.expressionDepth == 0, fuzz::PrintHex("text", text));
    return 0;
  }
  ExprParseContext context;
  InitExpressionParser(&context);
  StartExpressionState(context.state, arena, parser, list);
  const int32_t rc = ParseCondition(context, range);
  FUZZ_CHECK(context.state.operators.Count() == 0 && context.state.postfix.GetCount() == 0,
             fuzz::PrintHex("text", text));
  FUZZ_CHECK(context.condition_offsets.GetCount() == 0 && context.condition_items.GetCount() == 0,
             fuzz::PrintHex("text", text));
  FUZZ_CHECK(parser.expressionDepth == 0, fuzz::PrintHex("text", text));
  if (rc != 0 && list.count > 0) {
    FUZZ_CHECK(context.state.error_position >= 0 && context.state.error_position <= list.count,
               fuzz::PrintHex("text", text));
  }
  if (rc == 0 && context.root != 0) CheckConditionTree(arena, context.root);
  FreeExpressionParser(&context);
  return 0;
}
