#include "client/parser/expression_state.h"

#include <cstring>

#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/parse/function_words.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/operator_words.h"
#include "core/session/statement_records.h"

namespace trelun::client {

int32_t ExpressionState::WordCount() const {
  return wordEnd >= 0 && wordEnd < tokens_.count ? wordEnd : tokens_.count;
}

KeywordID ExpressionState::Id(int32_t i) { return i >= 0 && i < WordCount() ? parser_.GetTokenID(tokens_, i) : 0; }

bool ExpressionState::WordIs(int32_t i, const char* upper) const {
  return i < WordCount() && ClientSqlParser::WordIs(tokens_, i, upper);
}

bool ExpressionState::IsOuterJoinMark(int32_t i) const {
  return i >= 0 && i + 2 < WordCount() && ClientSqlParser::WordIsChar(tokens_, i, '(') &&
         ClientSqlParser::WordIsChar(tokens_, i + 1, '+') && ClientSqlParser::WordIsChar(tokens_, i + 2, ')');
}

// The client's sessions read || as OR (no PIPES_AS_CONCAT), as the
// server reads it in their dialect.
uint8_t ExpressionState::OperatorCode(KeywordID id) { return OperatorCodeOfWord(id, false); }

int32_t ExpressionState::OperatorKind(int32_t i) {
  if (i < 0 || i >= WordCount()) return kNoOperator;
  OperatorNeighbours around;
  around.afterNot = i >= 1 && WordIs(i - 1, "NOT");
  around.hasNext = i + 1 < WordCount();
  around.negatableNext = WordIs(i + 1, "IN") || WordIs(i + 1, "LIKE") || WordIs(i + 1, "REGEXP") || WordIs(i + 1, "RLIKE");
  around.openParenNext = around.hasNext && Id(i + 1) == token::kOpenParen;
  return OperatorKindOfWord(Id(i), around);
}

// Words whose reading the server gives a syntax of its own: calls without
// parentheses, typed literals, row constructors, introducers, graph words.
bool IsOwnSyntaxWord(ExpressionState& s, int32_t i) {
  static constexpr const char* kWords[] = {
      "CASE",      "INTERVAL",  "DATE",     "TIME",           "TIMESTAMP", "CURRENT_DATE", "CURRENT_TIME",
      "CURRENT_TIMESTAMP",      "LOCALTIME", "LOCALTIMESTAMP", "CURRENT_USER", "UTC_DATE", "UTC_TIME",
      "UTC_TIMESTAMP", "ROW",   "SELECT",   "WITH",           "ALL",       "ANY",          "SOME",
      "NODE",      "RELATION",  "BINARY",   "_BINARY",        "END",
  };
  for (const char* word : kWords) {
    if (s.WordIs(i, word)) return true;
  }
  const char* w = s.Tokens().words[i];
  // @name is a user variable; @@name, a server variable, is the server
  // dialect's.
  if (w[0] == '@') return i + 1 < s.WordCount() && s.Tokens().words[i + 1][0] == '@';
  // "$" alone is the JSON document; a longer word that begins with it is
  // the server dialect's.
  return w[0] == '_' || (w[0] == '$' && s.Id(i) != token::kDollar);
}

int32_t ExpressionState::Push(uint8_t code, uint8_t count, uint8_t subCode) {
  OperatorEntry entry{};
  SetOperatorPriority(&entry, code);
  operators_.push_back({entry, count, subCode});
  return kOk;
}

OperatorEntry ExpressionState::Pop() {
  const OperatorEntry top = operators_.back().entry;
  operators_.pop_back();
  return top;
}

void ExpressionState::PopToQueue() {
  const StackEntry top = operators_.back();
  operators_.pop_back();
  postfix_.push_back({kItemOperator, top.entry.code, top.count, top.subCode, 0});
}

void ExpressionState::Clear() {
  operators_.clear();
  postfix_.clear();
  head_ = 0;
}

int32_t ExpressionState::WriteNode(uint8_t leftKind, uint32_t left, uint8_t rightKind, uint32_t right, uint8_t code,
                                   uint32_t& offset) {
  uint8_t* place = nullptr;
  if (AllocClientBytes(parser_.Document(), sizeof(ExprNodeRecord), place, offset) != kOk) return kOutOfMemory;
  ExprNodeRecord node{};
  node.left_kind = leftKind;
  node.right_kind = rightKind;
  node.op = code;
  node.left = left;
  node.right = right;
  StoreRecord(place, node);
  return kOk;
}

namespace {

uint8_t NodeKindOf(uint8_t itemKind) {
  switch (itemKind) {
    case kItemNode: return kOperandIsNode;
    case kItemSubquery: return kOperandIsSubquery;
    case kItemJsonDocument: return kOperandIsJsonDocument;
    default: return kOperandIsValue;
  }
}

}  // namespace

// A call's node over its FunctionArgList: the list first, then one
// FunctionArgEntry per argument from the last to the first, then the node.
int32_t ExpressionState::WriteCall(const PostfixItem& call, std::vector<PostfixItem>& operands, uint32_t& node) {
  // BETWEEN always takes three: the value and its bounds.
  const uint32_t n = call.code == kOpBetween ? 3 : call.count;
  if (operands.size() < n) return kLogicStackIncorrect;
  uint8_t* place = nullptr;
  uint32_t list = 0;
  if (AllocClientBytes(parser_.Document(), FunctionArgListSize(n, false), place, list) != kOk) return kOutOfMemory;
  FunctionArgList head{};
  head.count = static_cast<uint8_t>(n);
  head.sub_code = CallCarriesSubCode(call.code) ? call.subCode : 0;
  StoreRecord(place, head);
  for (uint32_t k = n; k-- > 0;) {
    const PostfixItem argument = operands.back();
    operands.pop_back();
    // A sub-query or a condition's JSON document is no argument of a call's list.
    if (argument.kind == kItemSubquery || argument.kind == kItemJsonDocument) return kInvalidExpression;
    FunctionArgEntry entry{};
    entry.kind = argument.kind == kItemNode ? kArgIsNode : kArgIsOperand;
    entry.offset = argument.value;
    uint8_t* at = nullptr;
    uint32_t entryHandle = 0;
    if (AllocClientBytes(parser_.Document(), sizeof entry, at, entryHandle) != kOk) return kOutOfMemory;
    StoreRecord(at, entry);
    // The document may have moved: the list is named by its handle.
    std::memcpy(parser_.RecordAt(list) + sizeof head + kFunctionArgSlotSize * k, &entryHandle, sizeof entryHandle);
  }
  return WriteNode(kOperandIsCall, list, kNoRightOperand, 0, call.code, node);
}

// The server's tree builder for operators of one and two operands (the
// client queues no call yet): a queue of one operand is a node of its own.
int32_t ExpressionState::BuildTree(uint32_t& root) {
  root = 0;
  std::vector<PostfixItem> operands;
  while (Queued() > 0) {
    const PostfixItem item = TakeFirst();
    if (item.kind != kItemOperator) {
      operands.push_back(item);
      continue;
    }
    const int32_t form = GetOperatorArity(item.code);
    uint32_t node = 0;
    if (form == kArityOne) {
      if (operands.empty()) return kLogicStackIncorrect;
      const PostfixItem operand = operands.back();
      operands.pop_back();
      if (int32_t rc = WriteNode(NodeKindOf(operand.kind), operand.value, kNoRightOperand, 0, item.code, node);
          rc != kOk) {
        return rc;
      }
    } else if (form == kArityTwo) {
      if (operands.size() < 2) return kLogicStackIncorrect;
      const PostfixItem right = operands.back();
      operands.pop_back();
      const PostfixItem left = operands.back();
      operands.pop_back();
      if (int32_t rc = WriteNode(NodeKindOf(left.kind), left.value, NodeKindOf(right.kind), right.value, item.code,
                                 node);
          rc != kOk) {
        return rc;
      }
    } else if (form == kArityFunctionGroupA || form == kArityFunctionGroupB) {
      if (int32_t rc = WriteCall(item, operands, node); rc != kOk) return rc;
    } else {
      return kUnderDevelopment;
    }
    operands.push_back({kItemNode, 0, 0, 0, node});
  }
  postfix_.clear();
  head_ = 0;
  if (operands.empty()) return kOk;
  if (operands.size() != 1) return kExpressionStackIncorrect;
  if (operands.back().kind == kItemNode) {
    root = operands.back().value;
    return kOk;
  }
  return WriteNode(NodeKindOf(operands.back().kind), operands.back().value, kNoRightOperand, 0, 0, root);
}

}  // namespace trelun::client
