/*
 * Parses expression text in a test and turns the resulting records back into a string that can be
 * compared with an expected tree. Parse splits the text into words, restarts the parser state and
 * leaves the root handle in state_.root; Tree then walks the arena from that handle, going back
 * and forth between nodes, their sides and their operands. While parsing, the parser puts its
 * questions about tables, subqueries, JSON paths, routines and triggers to StandInSeams, which
 * gives fixed answers and remembers some of what it was asked. The tree refers to arena records by
 * offset, so it must be read while the arena still holds that statement.
 */
#pragma once
// A parser with a statement arena, stand-ins for the tables, query blocks
// and JSON paths the expression parser asks about, and a reader that shows
// a parsed tree as text: operators by symbol, calls as f<code>[sub](...),
// literals by value, columns by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/session/statement_records.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun::testing {

// Tables t (alias a) in schema s; table u; a query block is any token run
// and records its range; a JSON path is one record.
class StandInSeams final : public ExpressionSeams {
 public:
  bool IsFromSchema(const char* name) const override { return Is(name, "s"); }
  bool NamesTableSlot(const char* name) const override {
    return Is(name, "s") || Is(name, "t") || Is(name, "a") || Is(name, "u");
  }
  // Slot 0 means not found. An empty schema matches, any schema other than s fails at once, and t
  // and its alias a share slot 1. The mode doesn't affect the answer; it is only kept for tests to
  // inspect.
  uint8_t FindTableSlot(const char* schema, const char* table, int32_t mode) const override {
    last_mode = mode;
    if (schema[0] != '\0' && !Is(schema, "s")) return 0;
    if (Is(table, "t") || Is(table, "a")) return 1;
    if (Is(table, "u")) return 2;
    return 0;
  }
  int32_t ParseQueryBlock(ServerSqlParser& parser, TokenList& tokens, TokenRange& range, uint32_t& block,
                          bool& locking) override {
    (void)tokens;
    // Saved before anything can fail, so a test can check which token range and quantifier the
    // parser passed even if the allocation fails.
    last_first = range.first;
    last_end = range.end;
    last_quantifier = range.subquery_kind;
    uint8_t* place = nullptr;
    // The record's content is never filled in; the tree needs only a valid handle to point to.
    if (AllocRecord(*parser.arena, 88, place, block) != 0) return 3;
    locking = false;
    // Any FOR in the range counts as a locking clause, but only in all upper or all lower case.
    for (int32_t i = range.first; i < range.end; ++i) {
      if (std::strcmp(tokens.words[i], "FOR") == 0 || std::strcmp(tokens.words[i], "for") == 0) locking = true;
    }
    return 0;
  }
  int32_t ParseJsonPath(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                        uint32_t& record) override {
    (void)tokens, (void)first, (void)end;
    uint8_t* place = nullptr;
    return AllocRecord(*parser.arena, 8, place, record);
  }
  bool InRoutine() const override { return in_routine; }
  bool HasVariableTable() const override { return true; }
  bool FindRoutineVariable(const char* name, int32_t& number) const override {
    if (!Is(name, "v")) return false;
    number = 7;
    return true;
  }
  // The event is written even when the answer is false, so the return value alone tells whether a
  // trigger is being parsed.
  bool TriggerEvent(uint8_t& event) const override {
    event = trigger_event;
    return in_trigger;
  }
  uint8_t TriggerColumn(const char* name) const override { return Is(name, "x") ? 3 : 0; }

  // Setting bit 0x20 folds ASCII letters to lower case: 'T' (0x54) and 't' (0x74) both become
  // 0x74. The loop stops at the shorter name's end, and the last comparison then holds only if
  // both names ended, so "t" doesn't match "tx".
  static bool Is(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
      if ((*a | 0x20) != (*b | 0x20)) return false;
    }
    return *a == *b;
  }

  bool in_routine = false;
  bool in_trigger = false;
  uint8_t trigger_event = 1;
  // Mutable because FindTableSlot is const. The -1 here and in the two fields below means that no
  // call has been made yet.
  mutable int32_t last_mode = -1;
  int32_t last_first = -1;
  int32_t last_end = -1;
  uint8_t last_quantifier = 0;
};

// Base for expression tests: Parse may be called repeatedly in one test, and Tree, Arguments and
// LoneOperand read the tree of the latest successful parse.
class ExpressionFixture : public ParseFixture {
 protected:
  void SetUp() override {
    ParseFixture::SetUp();
    parser_.expressionSeams = &seams_;
    // The statement head comes first in every statement buffer; offset 0
    // never names a record.
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    ASSERT_EQ(AllocRecord(arena_, 88, head, offset), 0);
  }
  void TearDown() override { ExprParseState::Free(&state_); }

  // Parses the whole of `text`; the code, with state_.root on success.
  int32_t Parse(const std::string& text, int32_t concatenation = 0) {
    Words(text, &list_);
    // Releases what the previous Parse left in the state before it is started again.
    ExprParseState::Free(&state_);
    StartExpressionState(state_, arena_, parser_, list_);
    // A fresh range clears results of the previous parse, such as aggregate_seen, which tests read
    // from range_ afterwards.
    range_ = TokenRange{};
    range_.end = list_.count;
    range_.concatenation = concatenation;
    return ParseSqlExpression(state_, range_, 0);
  }

  // A handle is an offset into the statement arena. The readers below copy the record out instead
  // of keeping a pointer to it.
  uint8_t* At(uint32_t handle) { return RecordAddress(arena_, handle); }
  ExprNodeRecord Node(uint32_t handle) { return LoadRecord<ExprNodeRecord>(At(handle)); }
  OperandRecord Operand(uint32_t handle) { return LoadRecord<OperandRecord>(At(handle)); }
  // An operand's value or name lies directly behind its fixed record.
  const uint8_t* Payload(uint32_t handle) { return At(handle) + sizeof(OperandRecord); }

  // The operand record of a lone-operand tree.
  uint32_t LoneOperand() {
    // An expression made of a single operand still gets a node, with operator 0 and no right side;
    // the operand's handle is on the left.
    const ExprNodeRecord node = Node(state_.root);
    EXPECT_EQ(node.op, 0);
    EXPECT_EQ(node.right_kind, kNoRightOperand);
    return node.left;
  }

  // The arguments of a call node: FunctionArgList head and its entries.
  FunctionArgList Arguments(uint32_t node, FunctionArgEntry* entries, int room) {
    const ExprNodeRecord n = Node(node);
    const uint8_t* list = At(n.left);
    const FunctionArgList head = LoadRecord<FunctionArgList>(list);
    // At most `room` entries are filled, yet the returned head keeps the full count. A caller must
    // not read entries past its own array on the strength of head.count.
    for (int k = 0; k < head.count && k < room; ++k) {
      uint32_t offset;
      // The list is a 4-byte head followed by 4-byte offsets, so argument 2 has its offset at byte
      // 12. Each offset leads to a separate entry record.
      std::memcpy(&offset, list + 4 + 4 * k, 4);
      entries[k] = LoadRecord<FunctionArgEntry>(At(offset));
    }
    return head;
  }

  std::string Show(uint32_t node) { return ShowNode(node); }
  std::string Tree() { return Show(state_.root); }

  StandInSeams seams_;
  ExprParseState state_;
  TokenList list_;
  TokenRange range_;

 private:
  // Unary signs carry a "u" so that -a, shown as u-(a), can't be mistaken for a subtraction. A
  // code missing here yields null, and ShowNode then prints its number.
  static const char* Symbol(uint8_t op) {
    switch (op) {
      case 1: return "+"; case 2: return "-"; case 3: return "*"; case 4: return "/"; case 5: return "%";
      case 6: return "||"; case 7: return "LIKE"; case 8: return "IN"; case 9: return "NOTIN";
      case 10: return "EXISTS"; case 12: return ":="; case 15: return ","; case 16: return "NOTLIKE";
      case 17: return "DIV"; case 18: return "u+"; case 19: return "<=>"; case 20: return "=";
      case 21: return "<>"; case 22: return ">"; case 23: return ">="; case 24: return "<"; case 25: return "<=";
      case 27: return "BETWEEN"; case 34: return "IS"; case 35: return "ISNOT"; case 38: return "~";
      case 39: return "!"; case 40: return "AND"; case 41: return "OR"; case 42: return "NOT";
      case 43: return "u-"; case 44: return "XOR"; case 45: return "&"; case 46: return "^"; case 47: return "|";
      case 48: return "<<"; case 49: return ">>"; case 107: return "->"; case 108: return "->>";
      default: return nullptr;
    }
  }

  std::string ShowOperand(uint32_t handle) {
    const OperandRecord r = Operand(handle);
    const uint8_t* p = Payload(handle);
    // An asterisk is recognised either by its flag or by an empty name, one byte long and zero.
    // This must come before the next line, which would print that empty name as nothing.
    if (r.kind == 1 && (r.all_columns || (r.length == 1 && p[0] == 0))) return "*";
    if (r.kind == 1) return r.length > 0 ? std::string(reinterpret_cast<const char*>(p)) : "<col>";
    if (r.kind == 2) return "?";
    // Kinds from 7 up are shown as variables by name, whatever their type; only the kinds left
    // over reach the switch on literal types.
    if (r.kind >= 7) return "@" + std::string(reinterpret_cast<const char*>(p));
    switch (r.type) {
      case 1: { int32_t v; std::memcpy(&v, p, 4); return std::to_string(v); }
      // The L suffix separates 64-bit from 32-bit integers: 3 is shown as "3L" here and as "3"
      // above.
      case 2: { int64_t v; std::memcpy(&v, p, 8); return std::to_string(v) + "L"; }
      // std::to_string prints six decimals, so 1.5 is expected as "1.500000".
      case 3: { double v; std::memcpy(&v, p, 8); return std::to_string(v); }
      case 6: return "'" + std::string(reinterpret_cast<const char*>(p)) + "'";
      case 10: return "NULL";
      case 19: return "<omitted>";
      case 240: return "<dec>";
      default: return "<type" + std::to_string(r.type) + ">";
    }
  }

  // Kind 0 is used both for a plain operand and for the list of IN, and the record alone doesn't
  // say which; the caller tells them apart through inList.
  std::string ShowSide(uint8_t kind, uint32_t offset, bool inList = false) {
    switch (kind) {
      case 0: {
        const uint8_t* p = At(offset);
        if (inList) {
          const InListRecord in = LoadRecord<InListRecord>(p);
          // Checked before the count is used, since a subquery is shown without listing members.
          if (in.kind == kInListSubquery) return "[query]";
          std::string s = "[";
          for (uint32_t j = 0; j < in.count; ++j) {
            uint32_t root;
            // Member roots follow an 8-byte head, four bytes each, so member 1 is read at byte 12.
            // Every member is a full tree of its own.
            std::memcpy(&root, p + 8 + 4 * j, 4);
            s += (j ? "," : "") + Show(root);
          }
          return s + "]";
        }
        return ShowOperand(offset);
      }
      case 1: return Show(offset);
      case 7: return "(query)";
      default: return "?" + std::to_string(kind);
    }
  }

  std::string ShowNode(uint32_t node) {
    if (node == 0) return "<none>";
    const ExprNodeRecord n = Node(node);
    // A wrapper around a single side adds no text, so "x" is shown as x and not as an operator
    // with one operand.
    if (n.op == 0) return ShowSide(n.left_kind, n.left);
    // Calls are tested before symbols because their left side is an argument list, not an operand.
    // For example, SUM(x) + COUNT(y) has + as its node with two calls below it, giving
    // "+(f84(x),f80(y))".
    if (n.left_kind == kOperandIsCall) {
      // More than the 255 arguments a call can hold, so the loop below stays inside the array.
      FunctionArgEntry entries[300];
      const FunctionArgList head = Arguments(node, entries, 300);
      // BETWEEN is stored in the form of a call but is shown by name.
      std::string s = n.op == 27 ? "BETWEEN" : "f" + std::to_string(n.op);
      if (head.sub_code != 0) s += "[" + std::to_string(head.sub_code) + "]";
      if (head.call_flag != 0) s += "DISTINCT";
      s += "(";
      for (int k = 0; k < head.count; ++k) {
        // An argument is either a tree or a bare operand, and its offset must be read according to
        // that kind.
        s += (k ? "," : "") + (entries[k].kind == kArgIsNode ? Show(entries[k].offset) : ShowOperand(entries[k].offset));
      }
      return s + ")";
    }
    const char* symbol = Symbol(n.op);
    std::string s = symbol != nullptr ? symbol : "#" + std::to_string(n.op);
    s += "(" + ShowSide(n.left_kind, n.left);
    // Only the right side of IN and NOT IN can be a list. A unary operator has no right side and
    // is shown with one operand.
    if (n.right_kind != kNoRightOperand) s += "," + ShowSide(n.right_kind, n.right, n.op == 8 || n.op == 9);
    return s + ")";
  }
};

}  // namespace trelun::testing
