// SQL expressions through the expression parser: text as written, or
// random sequences of the tokens expressions are made of. Inputs reach
// 64 KiB, so that nesting far past the parser's limit and long
// expressions, where work that grows faster than the text shows as a
// timeout, are both within reach.
// Input: a flag byte (bit 0 the rest picks tokens from a vocabulary, one
// byte each; bit 1 PIPES_AS_CONCAT; bit 2 a gbk connection; bit 3 adjacent
// literals concatenate; bit 4 tables and a query-block parser exist), then
// the text or the token picks.
//
// Invariants:
//  - the parse returns, whatever the tokens (no crash, no read outside the
//    arena under the sanitizers);
//  - the operator stack and the postfix queue are empty afterwards, and the
//    nesting counter is back at 0;
//  - a successful parse leaves a root whose nodes, argument lists and
//    entries all resolve inside the arena.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "support/fuzz_check.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

// Table t in schema s; a query block is any run of tokens.
class Seams final : public ExpressionSeams {
 public:
  bool IsFromSchema(const char* name) const override { return std::strcmp(name, "s") == 0; }
  bool NamesTableSlot(const char* name) const override { return std::strcmp(name, "t") == 0; }
  uint8_t FindTableSlot(const char*, const char* table, int32_t) const override {
    return std::strcmp(table, "t") == 0 ? 1 : 0;
  }
  int32_t ParseQueryBlock(ServerSqlParser& parser, TokenList&, TokenRange&, uint32_t& block, bool& locking) override {
    uint8_t* place = nullptr;
    locking = false;
    return AllocRecord(*parser.arena, 88, place, block);
  }
  int32_t ParseJsonPath(ServerSqlParser& parser, TokenList&, int32_t, int32_t, uint32_t& record) override {
    uint8_t* place = nullptr;
    return AllocRecord(*parser.arena, 8, place, record);
  }
};

constexpr const char* kVocabulary[] = {
    "1", "2147483647", "1.5", "2e5", "'a'", "''", "NULL", "TRUE", "x", "t", "s", ".", "*", "(", ")", ",", "+", "-",
    "/", "%", "=", "<>", "<=>", "AND", "OR", "XOR", "NOT", "!", "~", "IS", "IN", "LIKE", "ESCAPE", "BETWEEN",
    "EXISTS", "SELECT", "ANY", "ALL", "@", "@@", "GLOBAL", "?", "$", "->", "->>", "ABS", "NOW", "COUNT", "SUM",
    "MAX", "DISTINCT", "ROUND", "LOCATE", "POSITION", "YEAR", "JSON_OBJECT", "RAND", "CAST", "IF", "INTERVAL",
    "MOD", "DIV", "||", "&&", "|", "&", "^", "<<", ">>", ":=", "X'41'", "b'101'", "0x1F", "_binary", "COLLATE",
    "CONCAT", "EXPORT_SET", "nextval", "PRIOR", "UNKNOWN", "f", "BINARY", "VALUES",
};

constexpr size_t kLargestInput = 0x10000;

// Every record the tree names lies inside the arena (walked with a bounded
// explicit stack).
void CheckTree(CServiceBson& arena, uint32_t root) {
  std::vector<uint32_t> pending{root};
  size_t visits = 0;
  while (!pending.empty() && ++visits < 100000) {
    const uint32_t node = pending.back();
    pending.pop_back();
    const uint8_t* place = RecordAddress(arena, node);
    FUZZ_CHECK(place != nullptr);
    const ExprNodeRecord n = LoadRecord<ExprNodeRecord>(place);
    if (n.left_kind == kOperandIsCall) {
      const uint8_t* list = RecordAddress(arena, n.left);
      FUZZ_CHECK(list != nullptr);
      const FunctionArgList head = LoadRecord<FunctionArgList>(list);
      for (uint32_t k = 0; k < head.count; ++k) {
        uint32_t entryOffset;
        std::memcpy(&entryOffset, list + 4 + 4 * k, 4);
        const uint8_t* entry = RecordAddress(arena, entryOffset);
        FUZZ_CHECK(entry != nullptr);
        const FunctionArgEntry e = LoadRecord<FunctionArgEntry>(entry);
        if (e.kind == kArgIsNode) pending.push_back(e.offset);
      }
      continue;
    }
    if (n.left_kind == kOperandIsNode) pending.push_back(n.left);
    if (n.right_kind == kOperandIsNode) pending.push_back(n.right);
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
  FuzzParseSession session((flags & 2) ? 0x20000u : 0u, (flags & 4) ? 28 : 33, 1);
  Seams seams;
  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return 0;
  ServerSqlParser parser;
  parser.arena = &arena;
  parser.session = &session;
  if ((flags & 16) != 0) parser.expressionSeams = &seams;
  uint8_t* head = nullptr;
  uint32_t headOffset = 0;
  if (AllocRecord(arena, 88, head, headOffset) != 0) return 0;

  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  char* p = copy.get();
  int32_t shared = 1;
  TokenList list;
  if (parser.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list) != 0) return 0;

  ExprParseState state;
  StartExpressionState(state, arena, parser, list);
  TokenRange range{};
  range.end = list.count;
  range.concatenation = (flags & 8) ? 1 : 0;
  const int32_t rc = ParseSqlExpression(state, range, 0);
  FUZZ_CHECK(state.operators.Count() == 0 && state.postfix.GetCount() == 0, fuzz::PrintHex("text", text));
  FUZZ_CHECK(parser.expressionDepth == 0);
  if (rc == 0 && state.root != 0) CheckTree(arena, state.root);
  ExprParseState::Free(&state);
  return 0;
}
