// The second pass of the expression parser: the postfix queue becomes
// ExprNodeRecords, with a FunctionArgList for every call and BETWEEN.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/lists/pointer_stack.h"
#include "core/parse/function_codes.h"
#include "core/parse/function_words.h"
#include "core/parse/operator_codes.h"
#include "core/session/expression_class.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/charset_words.h"
#include "server/sql/front/row_word.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"

namespace trelun {
namespace {

// Call stores the state's binary_flag in the argument list for this code alone.
constexpr uint8_t kOpCase = 133;

// An operand-stack entry: its kind, the record's offset and the collation
// a COLLATE gave its value (0 none), packed into the pointer slot (kinds
// are never 0, so an entry is never null).
struct Entry {
  uint8_t kind;
  uint32_t offset;
  uint8_t collation = 0;
};

// The offset takes bits 0 to 31, the kind 32 to 39 and the collation 40 to 47, so pointers must
// have 64 bits. Kind 2, offset 0x100 and collation 0x21 pack to 0x210200000100. The result is a
// plain value and must not be dereferenced.
void* Pack(Entry e) {
  return reinterpret_cast<void*>((uintptr_t{e.collation} << 40) | (uintptr_t{e.kind} << 32) | e.offset);
}
Entry Unpack(void* p) {
  const auto v = reinterpret_cast<uintptr_t>(p);
  return Entry{static_cast<uint8_t>(v >> 32), static_cast<uint32_t>(v), static_cast<uint8_t>(v >> 40)};
}

// The node operand kind of an entry kind; false for an entry a node cannot hold.
bool NodeKindOf(uint8_t entryKind, uint8_t& nodeKind) {
  switch (entryKind) {
    case kStepOperand: nodeKind = kOperandIsValue; return true;
    case kStepNode: nodeKind = kOperandIsNode; return true;
    case kStepSubquery: nodeKind = kOperandIsSubquery; return true;
    case kStepJsonDocument: nodeKind = kOperandIsJsonDocument; return true;
    default: return false;
  }
}

bool IsAggregate(uint8_t code) { return code >= 80 && code <= 90; }

// One pass over the queue: a value is pushed on the operand stack, an operator pops what it takes
// and pushes the node it made. For a + b * c the queue reads a, b, c, *, +, so the product's node
// is written first and becomes the right side of the sum. Children therefore exist before their
// parent stores their offsets.
class Builder {
 public:
  explicit Builder(ExprParseState& state) : s_(state) {}

  // An empty queue succeeds with root 0. A failing step ends the pass at once and leaves the steps
  // behind it in the queue.
  int32_t Run() {
    s_.root = 0;
    s_.root_collation = 0;
    // A lone operator step still takes the loop, as it may be a call without arguments.
    if (s_.postfix.GetCount() == 1 && static_cast<const ExprStep*>(s_.postfix.GetHead())->kind != kStepOperator) {
      return LoneOperand();
    }
    while (s_.postfix.GetCount() > 0) {
      // The step stays readable after Pop, because the queue holds just a pointer to it in arena
      // memory.
      const auto* step = static_cast<const ExprStep*>(s_.postfix.GetHead());
      s_.postfix.Pop();
      const int32_t code =
          step->kind == kStepOperator ? Operator(*step) : Push({step->kind, step->value, step->collation});
      if (code != kOk) return code;
    }
    if (operands_.Count() == 0) return kOk;
    // More than one value left means that some operand was not joined to the rest by an operator.
    if (operands_.Count() != 1) return kExpressionStackIncorrect;
    const Entry last = Unpack(operands_.Pop());
    s_.root_collation = last.collation;
    if (last.kind == kStepNode) {
      s_.root = last.offset;
      return kOk;
    }
    uint8_t kind = 0;
    if (!NodeKindOf(last.kind, kind)) return kInvalidExpression;
    // A root has to be a node, so a bare value is wrapped in one with operator 0 and no right
    // side.
    return WriteNode(kind, last.offset, kNoRightOperand, 0, 0, s_.root);
  }

 private:
  // A queue of one operand (a literal, a list element) needs no stack.
  int32_t LoneOperand() {
    const auto* step = static_cast<const ExprStep*>(s_.postfix.GetHead());
    s_.postfix.Pop();
    s_.root_collation = step->collation;
    uint8_t kind = 0;
    if (step->kind == kStepNode) {
      s_.root = step->value;
      return kOk;
    }
    if (!NodeKindOf(step->kind, kind)) return kInvalidExpression;
    return WriteNode(kind, step->value, kNoRightOperand, 0, 0, s_.root);
  }

  int32_t Push(Entry e) { return operands_.Push(Pack(e)) ? kOk : kOutOfMemory; }

  int32_t WriteNode(uint8_t leftKind, uint32_t left, uint8_t rightKind, uint32_t right, uint8_t code,
                    uint32_t& offset) {
    uint8_t* place = nullptr;
    if (NewRecord(s_, sizeof(ExprNodeRecord), place, offset) != kOk) return kOutOfMemory;
    ExprNodeRecord node{};
    node.left_kind = leftKind;
    node.right_kind = rightKind;
    node.op = code;
    node.left = left;
    node.right = right;
    StoreRecord(place, node);
    return kOk;
  }

  int32_t Operator(const ExprStep& step) {
    const auto code = static_cast<uint8_t>(step.value);
    const int32_t form = GetOperatorArity(code);
    uint8_t collation = 0;
    // The weighing reads the operands in place, so it must come before the calls below pop them.
    if (int32_t rc = WeighCollations(step, code, form, collation); rc != kOk) return rc;
    if (step.collation != 0) collation = step.collation;  // COLLATE after a call
    uint32_t node = 0;
    int32_t rc;
    if (form == kArityOne) {
      rc = Unary(code, node);
    } else if (form == kArityFunctionGroupA || form == kArityFunctionGroupB) {
      rc = Call(step, code, node);
    } else {
      rc = Binary(code, node);
      // The mark is written after the node is stored, since storing the whole record would
      // overwrite it.
      if (rc == kOk && code == kRowCommaCode && step.flag != 0) MarkClosedRowNode(node);
    }
    // The result goes back as an ordinary operand, which is how the next operator finds it.
    return rc != kOk ? rc : Push({kStepNode, node, collation});
  }

  // The collations COLLATE gave the values an operator takes, before it
  // takes them: values compared or joined under two different explicit
  // collations are refused (1267), as MySQL refuses them wherever they
  // stand; a join of texts carries the one collation on (`collation`).
  // Other operators yield a value of no explicit collation.
  int32_t WeighCollations(const ExprStep& step, uint8_t code, int32_t form, uint8_t& collation) {
    const std::string_view operation = CollationOperation(code);
    if (operation.empty()) return kOk;
    const uint32_t n = form == kArityFunctionGroupA || form == kArityFunctionGroupB
                           ? static_cast<uint32_t>(step.count)
                           : 2;
    // Too few operands pass here on purpose of order: Binary or Call then reports them as
    // kLogicStackIncorrect.
    if (n != 2 || operands_.Count() < 2) return kOk;
    const int32_t first = operands_.Count() - static_cast<int32_t>(n);
    // Suppose the two values carry collations 5 and 7: the first sets 5, the second differs and is
    // refused. 5 with 5, or 5 with 0, passes and leaves 5.
    for (int32_t k = first; k < operands_.Count(); ++k) {
      const uint8_t next = Unpack(operands_.GetAt(k)).collation;
      if (next == 0 || next == collation) continue;
      if (collation != 0) {
        if (s_.parser == nullptr) return kIllegalCollationMix;
        return RefuseCollationMix(*s_.parser, 0, collation, next, operation);
      }
      collation = next;
    }
    // A comparison yields a truth value rather than text, so the agreed collation ends here.
    if (code != kOpConcat && code != function_code::kConcat) collation = 0;
    return kOk;
  }

  // The name MySQL gives an operator whose values must agree in collation;
  // empty for the others. A CONCAT of more than two values is not weighed
  // (MySQL lists every value in another message).
  static std::string_view CollationOperation(uint8_t code) {
    switch (code) {
      case kOpNullSafeEquals: return "<=>";
      case kOpEquals: return "=";
      case kOpNotEquals: return "<>";
      case kOpGreater: return ">";
      case kOpGreaterOrEqual: return ">=";
      case kOpLess: return "<";
      case kOpLessOrEqual: return "<=";
      case kOpLike:
      case kOpNotLike: return "like";
      case kOpConcat: return "concat";
      case function_code::kConcat: return "concat";
      case function_code::kRegexp: return "regexp";
      default: return {};
    }
  }

  int32_t Unary(uint8_t code, uint32_t& node) {
    if (operands_.Count() < 1) return kLogicStackIncorrect;
    const Entry operand = Unpack(operands_.Pop());
    uint8_t kind = 0;
    if (!NodeKindOf(operand.kind, kind)) return kInvalidExpression;
    return WriteNode(kind, operand.offset, kNoRightOperand, 0, code, node);
  }

  void MarkClosedRowNode(uint32_t node) {
    if (uint8_t* place = RecordAddress(*s_.arena, node); place != nullptr) place[kClosedRowByte] = 1;
  }

  int32_t Binary(uint8_t code, uint32_t& node) {
    if (operands_.Count() < 2) return kLogicStackIncorrect;
    // The right operand was queued last and so comes off first; swapping these two lines would
    // turn a - b into b - a.
    const Entry right = Unpack(operands_.Pop());
    const Entry left = Unpack(operands_.Pop());
    uint8_t leftKind = 0;
    uint8_t rightKind = 0;
    if (!NodeKindOf(left.kind, leftKind) || !NodeKindOf(right.kind, rightKind)) return kInvalidExpression;
    return WriteNode(leftKind, left.offset, rightKind, right.offset, code, node);
  }

  // The list is a head followed by one slot per argument, each slot holding the offset of a
  // separate FunctionArgEntry record. BETWEEN takes three arguments whatever the step's count
  // says. The operand count is checked before anything is popped or allocated.
  int32_t Call(const ExprStep& step, uint8_t code, uint32_t& node) {
    const uint32_t n = code == kOpBetween ? 3 : static_cast<uint32_t>(step.count);
    const bool spare = step.flag != 0;
    if (static_cast<uint32_t>(operands_.Count()) < n) return kLogicStackIncorrect;
    uint8_t* list = nullptr;
    uint32_t listOffset = 0;
    if (NewRecord(s_, FunctionArgListSize(n, spare), list, listOffset) != kOk) return kOutOfMemory;
    FunctionArgList head{};
    head.count = static_cast<uint8_t>(n);
    head.sub_code = CallCarriesSubCode(code) ? step.sub_code : 0;
    // The step's flag has two uses: for any call a nonzero value adds the spare slot, and for an
    // aggregate it is also stored here.
    head.call_flag = IsAggregate(code) ? static_cast<uint8_t>(step.flag) : 0;
    head.case_flag = code == kOpCase ? s_.binary_flag : 0;
    StoreRecord(list, head);
    // Arguments pop in reverse, so slots are filled from the last down: with three, the first
    // popped goes to slot 2 and the last to slot 0. With n = 0 the body is skipped.
    for (uint32_t k = n; k-- > 0;) {
      const Entry argument = Unpack(operands_.Pop());
      FunctionArgEntry entry{};
      if (argument.kind == kStepOperand) {
        entry.kind = kArgIsOperand;
      } else if (argument.kind == kStepNode) {
        entry.kind = kArgIsNode;
      } else {
        // A sub-query or JSON document can be the side of a node but not a direct argument.
        return kInvalidExpression;
      }
      entry.offset = argument.offset;
      uint32_t entryOffset = 0;
      if (int32_t rc = WriteEntry(entry, entryOffset); rc != kOk) return rc;
      std::memcpy(list + sizeof head + kFunctionArgSlotSize * k, &entryOffset, sizeof entryOffset);
    }
    // The spare slot follows the arguments at index n and points to a zeroed entry; head.count
    // leaves it out.
    if (spare) {
      uint32_t entryOffset = 0;
      if (int32_t rc = WriteEntry(FunctionArgEntry{}, entryOffset); rc != kOk) return rc;
      std::memcpy(list + sizeof head + kFunctionArgSlotSize * n, &entryOffset, sizeof entryOffset);
    }
    return WriteNode(kOperandIsCall, listOffset, kNoRightOperand, 0, code, node);
  }

  int32_t WriteEntry(const FunctionArgEntry& entry, uint32_t& offset) {
    uint8_t* place = nullptr;
    if (NewRecord(s_, sizeof entry, place, offset) != kOk) return kOutOfMemory;
    StoreRecord(place, entry);
    return kOk;
  }

  ExprParseState& s_;
  // Holds packed entries rather than addresses, so there is nothing behind them to free.
  CPointerStack operands_;
};

}  // namespace

// Each call gets its own operand stack, so values left by a failed build cannot reach the next
// one.
int32_t BuildExpressionTree(ExprParseState& state) {
  Builder builder(state);
  return builder.Run();
}

bool CheckAggregateNesting(ExprParseState& state, uint32_t node) { return HasNestedAggregate(*state.arena, node); }

}  // namespace trelun
