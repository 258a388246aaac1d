#pragma once
// The state of one expression or condition parse of the client: the
// operator stack and the postfix queue of the shunting-yard parser, the
// statement's words and the parser whose document receives the records.
// The records are the server's (core/session/statement_records.h), written
// in the order the server's parser writes them, so that a document of the
// client holds the bytes the server's own parse of the text would hold.
#include <cstdint>
#include <vector>

#include "client/parser/token_list.h"
#include "core/parse/keyword_table.h"
#include "core/parse/operator_tables.h"

namespace trelun::client {

class ClientSqlParser;

// Kinds of postfix items; the non-operator kinds are the tree builder's
// operand kinds too.
inline constexpr uint8_t kItemOperator = 1;
inline constexpr uint8_t kItemNode = 2;
inline constexpr uint8_t kItemOperand = 3;
inline constexpr uint8_t kItemSubquery = 4;  // a nested query's first QueryBlock
inline constexpr uint8_t kItemJsonDocument = 5;  // a "$" operand where a condition reads it

struct PostfixItem {
  uint8_t kind;
  uint8_t code;     // operator items
  uint8_t count;    // a call's argument count
  uint8_t subCode;  // a call's sub-code (the word of a family sharing one code)
  uint32_t value;   // a record's handle
};

// An entry of the operator stack: a call's entry carries its argument
// count and sub-code.
struct StackEntry {
  OperatorEntry entry;
  uint8_t count;
  uint8_t subCode;
};

// Operator codes the client's parsers name.
inline constexpr uint8_t kOpAdd = 1;
inline constexpr uint8_t kOpSubtract = 2;
inline constexpr uint8_t kOpLike = 7;
inline constexpr uint8_t kOpIn = 8;
inline constexpr uint8_t kOpNotIn = 9;
inline constexpr uint8_t kOpNotLike = 16;
inline constexpr uint8_t kOpUnaryPlus = 18;
inline constexpr uint8_t kOpBetween = 27;
inline constexpr uint8_t kOpIs = 34;
inline constexpr uint8_t kOpIsNot = 35;
inline constexpr uint8_t kOpNot = 42;
inline constexpr uint8_t kOpUnaryMinus = 43;

// The value operators the client reads: + - * / % DIV and the signs.
constexpr bool IsClientArithmetic(uint8_t code) {
  return (code >= kOpAdd && code <= 5) || code == 17 || code == kOpUnaryPlus || code == kOpUnaryMinus;
}

// The bit operators: ~ & ^ | << >>.
constexpr bool IsClientBitOperator(uint8_t code) { return code == 38 || (code >= 45 && code <= 49); }

// Operator classes of OperatorEntry::kind.
inline constexpr uint8_t kMarkerClass = 0;
inline constexpr uint8_t kValueClass = 1;
inline constexpr uint8_t kPredicateClass = 2;
inline constexpr uint8_t kConnectiveClass = 3;

class ExpressionState {
 public:
  ExpressionState(ClientSqlParser& parser, TokenList& tokens) : parser_(parser), tokens_(tokens) {}

  ClientSqlParser& Parser() { return parser_; }
  TokenList& Tokens() { return tokens_; }
  KeywordID Id(int32_t i);
  bool WordIs(int32_t i, const char* upper) const;
  // The operator kind (core/parse/operator_words.h) and code of word i,
  // as the server reads them.
  int32_t OperatorKind(int32_t i);
  static uint8_t OperatorCode(KeywordID id);
  bool IsOperator(int32_t i) { return OperatorKind(i) != 0; }
  // Words i, i+1 and i+2 are "(", "+" and ")".
  bool IsOuterJoinMark(int32_t i) const;

  // ---- Operator stack and postfix queue ----
  [[nodiscard]] int32_t Push(uint8_t code, uint8_t count = 0, uint8_t subCode = 0);
  [[nodiscard]] int32_t Push(const OperatorEntry& entry, uint8_t count = 0, uint8_t subCode = 0) {
    operators_.push_back({entry, count, subCode});
    return 0;
  }
  const OperatorEntry* Top() const { return operators_.empty() ? nullptr : &operators_.back().entry; }
  // The top entry's count (a call's arguments; BETWEEN's upper-bound mark).
  uint8_t TopCount() const { return operators_.empty() ? 0 : operators_.back().count; }
  void SetTopCount(uint8_t count) {
    if (!operators_.empty()) operators_.back().count = count;
  }
  OperatorEntry Pop();
  int32_t StackCount() const { return static_cast<int32_t>(operators_.size()); }
  const OperatorEntry& StackAt(int32_t i) const { return operators_[static_cast<size_t>(i)].entry; }
  void Queue(uint8_t kind, uint32_t value) { postfix_.push_back({kind, 0, 0, 0, value}); }
  // Moves the top operator to the queue.
  void PopToQueue();
  size_t Queued() const { return postfix_.size() - head_; }
  // The oldest queued item, taken out.
  PostfixItem TakeFirst() { return postfix_[head_++]; }
  void Clear();

  // Turns the queue into ExprNodeRecords; `root` receives the root, 0 for
  // an empty queue.
  [[nodiscard]] int32_t BuildTree(uint32_t& root);

  // Reads the operand at word `at` (the range ends before `end`) into one
  // OperandRecord; `last` receives the last word used. `names`: a name is
  // a column; else a name is not read here (99).
  [[nodiscard]] int32_t ReadOperand(int32_t at, int32_t end, bool names, uint32_t& offset, int32_t& last);

  int32_t Fail(int32_t code, int32_t at) {
    errorPosition = at;
    return code;
  }

  // Words the parse may read: the list, up to the end of the expression
  // under way when one is (wordEnd, -1: the whole list).
  int32_t WordCount() const;

  int32_t errorPosition = 0;
  int32_t wordEnd = -1;
  bool aggregateSeen = false;  // an aggregate is called at the walk's own level
  bool sequenceSeen = false;   // a sequence value is read
  bool noStar = false;  // a qualified star is refused
  // A qualifier that names no table reads as a sequence's name (562 at
  // the word after "."), as in the operands of an expression; in a
  // condition's it is refused as a column's (505 at it).
  bool sequenceQualifiers = false;

 private:
  [[nodiscard]] int32_t WriteNode(uint8_t leftKind, uint32_t left, uint8_t rightKind, uint32_t right, uint8_t code,
                                  uint32_t& offset);

  ClientSqlParser& parser_;
  TokenList& tokens_;
  [[nodiscard]] int32_t WriteCall(const PostfixItem& call, std::vector<PostfixItem>& operands, uint32_t& node);

  std::vector<StackEntry> operators_;
  std::vector<PostfixItem> postfix_;
  size_t head_ = 0;
};

// Parses words first to end - 1 as an expression into the parser's
// document; `root` receives its ExprNodeRecord. The client reads literals,
// '?', signs, the arithmetic, bit, comparison and logical operators, IS,
// LIKE, REGEXP, IN lists, BETWEEN and parentheses; anything else the
// server's grammar holds answers 99 until the client reads it.
[[nodiscard]] int32_t ParseClientExpression(ExpressionState& state, int32_t first, int32_t end, uint32_t& root);

// The call whose function word is word `word` (its "(" follows, the range
// ends before `end`): its entry stays on the stack, its arguments are
// queued; `last` receives its ")". The client reads the aggregates of one
// argument (515 unless `aggregates`; a constant argument folded) and the
// calls of the server's generic reader that its dialect holds; CHECKCHILD,
// ISNULL and three JSON calls are 1502; other calls answer 99 until they
// are read.
[[nodiscard]] int32_t ParseClientCall(ExpressionState& state, int32_t word, int32_t end, bool aggregates,
                                      int32_t& last);

// The sub-query of a "(" SELECT ...: `select` is the SELECT word (a "("
// must stand before it, within words first to end - 1); its blocks are
// parsed as a query nested at `quantifier` (kSubquery*), and `close`
// receives the ")" that ends it. Queues nothing. 0, 505, 567 for a
// locking sub-query, or the block's code.
[[nodiscard]] int32_t ParseClientSubquery(ExpressionState& state, int32_t select, int32_t first, int32_t end,
                                          uint8_t quantifier, uint32_t& block, int32_t& close);

// Words whose reading the server gives a syntax of its own: calls without
// parentheses, typed literals, row constructors, sub-queries, introducers,
// graph words, server variables and words that begin with "$".
bool IsOwnSyntaxWord(ExpressionState& state, int32_t i);

// name.NEXTVAL or name.CURRVAL at word `word` (sequence_value.cpp).
bool IsSequenceValue(ExpressionState& state, int32_t word);
// Queues the name's constant and leaves the call (52 or 53, one argument)
// on the stack; `last` receives the NEXTVAL or CURRVAL word. 517 at a name
// that is none or does not fit, 562 at a word after "." that is neither.
[[nodiscard]] int32_t ParseSequenceValue(ExpressionState& state, int32_t word, int32_t& last);

// ---- Call steps (function_calls.cpp) ----
// The ")" closing the "(" before `from`, by the words' text; 0 for none.
int32_t ClosingParenOf(ExpressionState& state, int32_t from);
// The call's entry and the marker its arguments stand above.
[[nodiscard]] int32_t OpenClientCall(ExpressionState& state, uint8_t code, int32_t count, uint8_t subCode);
// The arguments' operators go to the queue and the marker goes; the call's
// entry stays for the walk to place. `last` receives `close`.
void CloseClientCall(ExpressionState& state, int32_t close, int32_t& last);
// Words first to end - 1 as one argument: a lone column queued as its
// operand record, anything else as its root.
[[nodiscard]] int32_t ParseClientArgument(ExpressionState& state, int32_t first, int32_t end);

// CAST and CONVERT (cast_call.cpp).
bool IsCastCode(uint8_t code);
[[nodiscard]] int32_t ParseClientCast(ExpressionState& state, int32_t word, int32_t end, uint8_t code, int32_t& last);

// The function code of word i, 0 for none.
uint8_t FunctionCodeAt(ExpressionState& state, int32_t i);
// Whether word i, written without "(", is a call the client reads (NOW,
// CURRENT_DATE, PI ...): a call without arguments.
bool IsBareCall(ExpressionState& state, int32_t i);
// Leaves that call's entry on the stack; it has no arguments to queue.
[[nodiscard]] int32_t ParseBareCall(ExpressionState& state, int32_t word);

// The IN list between the parentheses (words first to end - 1): its
// InListRecord, whose handle is queued as an operand.
[[nodiscard]] int32_t ParseClientInList(ExpressionState& state, int32_t first, int32_t end);

}  // namespace trelun::client
