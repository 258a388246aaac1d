#include "server/sql/evaluator/program_builder.h"

#include <memory>
#include <new>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/buffer_section.h"
#include "core/parse/function_codes.h"
#include "core/rows/cell_order.h"
#include "core/text/like_pattern.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/in_list_set.h"
#include "server/sql/evaluator/integer_probe_set.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/functions/result_types.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

bool IsAggregate(uint8_t code) {
  return code >= function_code::kFirstAggregate && code <= function_code::kLastAggregate;
}

bool IsLike(uint8_t op) { return op == kOperatorLike || op == kOperatorNotLike; }

// A compiled pattern that is one literal of ASCII bytes and then "%".
bool PrefixOf(const ValueCell& pattern, const uint8_t*& prefix, uint32_t& length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(pattern.Text());
  const size_t size = pattern.length;
  const LikeToken literal = ReadLikeToken(bytes, size, 0);
  if (literal.kind != kLikeLiteral || literal.size == 0) return false;
  for (size_t i = 0; i < literal.size; ++i) {
    if (literal.bytes[i] >= 0x80) return false;
  }
  const LikeToken any = ReadLikeToken(bytes, size, literal.next);
  if (any.kind != kLikeAnyChars) return false;
  if (ReadLikeToken(bytes, size, any.next).kind != kLikeEnd) return false;
  prefix = literal.bytes;
  length = static_cast<uint32_t>(literal.size);
  return true;
}

// Operators whose result is always INT 0 or 1, NULL or a marker.
bool GivesTruth(uint8_t op) {
  return IsComparisonOperator(op) || IsLike(op) || op == 40 || op == 41 || op == 42 || op == 44;
}

FastPath FastPathOf(const ProgramStep& step) {
  if (step.op == 40 || step.op == 41) return FastPath::kLogic;
  if (IsComparisonOperator(step.op)) return FastPath::kCompare;
  if (step.op >= 1 && step.op <= 3 && step.dst != 0) return FastPath::kArithmetic;
  if (step.shape != StepShape::kGeneral) return FastPath::kLike;
  return FastPath::kNone;
}

class Builder {
 public:
  Builder(ExprEvaluator& e, CompiledProgram& p) : e_(e), p_(p) {}

  bool Node(uint32_t node, uint16_t dst, uint32_t depth) {
    if (depth > kMaxProgramDepth) return false;
    const uint8_t* place = e_.At(node, sizeof(ExprNodeRecord));
    if (place == nullptr) return false;
    const auto n = LoadRecord<ExprNodeRecord>(place);
    if (n.left_kind != kOperandIsCall && n.op == 0) {
      if (n.left_kind == kOperandIsNode) return Node(n.left, dst, depth + 1);
      return Into(n.left_kind, n.left, 0, dst, depth + 1);
    }
    if (n.left_kind == kOperandIsCall) return Call(node, n, dst, depth);
    if (n.op == kOperatorIn || n.op == kOperatorNotIn) return In(node, n, dst, depth);
    const bool rows = IsComparisonOperator(n.op) &&
                      (IsRowConstructor(e_, n.left_kind, n.left) || IsRowConstructor(e_, n.right_kind, n.right));
    // ALL and ANY compare with every row of their sub-query: the walk's.
    const bool quantified = (IsComparisonOperator(n.op) || n.op == kOperatorExists) &&
                            (SubqueryBlockOf(e_, n.right_kind, n.right) != 0 || SubqueryBlockOf(e_, n.left_kind, n.left) != 0);
    if (rows || quantified || n.op == kOperatorAssign) return Tree(node, dst);
    if (!in_integers_ && (dst != 0 || IsComparisonOperator(n.op))) {
      IntegerTree integers;
      if (IntegerOperations(kOperandIsNode, node, true, 0, integers)) return Integers(n, dst, depth, integers);
    }
    return Binary(n, dst, depth);
  }

 private:
  // The postfix operations of an integer step and the column loads they read.
  struct IntegerTree {
    std::vector<IntegerOperation> operations;
    std::vector<ProgramStep> loads;
    uint32_t depth = 0;  // of the stack, as the operations run
  };

  // Appends the operations of an integer tree: + - * and, at the root, a
  // comparison, over in-place columns and integer literals. False for any
  // other shape.
  bool IntegerOperations(uint8_t kind, uint32_t offset, bool root, uint32_t depth, IntegerTree& tree) {
    if (depth > kMaxProgramDepth || tree.operations.size() >= 255) return false;
    if (kind != kOperandIsNode) return IntegerLeaf(kind, offset, tree);
    const uint8_t* place = e_.At(offset, sizeof(ExprNodeRecord));
    if (place == nullptr) return false;
    const auto n = LoadRecord<ExprNodeRecord>(place);
    if (n.left_kind == kOperandIsCall) return false;
    if (n.op == 0) return IntegerOperations(n.left_kind, n.left, root, depth + 1, tree);
    const bool arithmetic = n.op >= 1 && n.op <= 3;
    if (!arithmetic && !(root && IsComparisonOperator(n.op))) return false;
    if (!IntegerOperations(n.left_kind, n.left, false, depth + 1, tree)) return false;
    if (!IntegerOperations(n.right_kind, n.right, false, depth + 1, tree)) return false;
    IntegerOperation operation;
    operation.kind = n.op;
    // A literal on the right is read by the operator itself.
    if (tree.operations.back().kind == kPushLiteral) {
      operation.on_literal = true;
      operation.literal = tree.operations.back().literal;
      tree.operations.pop_back();
    }
    tree.operations.push_back(operation);
    --tree.depth;
    return true;
  }

  bool IntegerLeaf(uint8_t kind, uint32_t offset, IntegerTree& tree) {
    if (kind != kOperandIsValue || IsTempHandle(offset) || ++tree.depth > kIntegerStack) return false;
    const uint8_t* record = e_.OperandAt(offset);
    if (record == nullptr) return false;
    IntegerOperation operation;
    if (IsColumnReference(record)) {
      ProgramStep load = ColumnStep(record);
      if (!load.direct) return false;
      load.in_place = true;
      operation.kind = kPushColumn;
      tree.loads.push_back(load);
      operation.load = static_cast<uint16_t>(tree.loads.size());  // renumbered when added
    } else {
      if (record[offsetof(OperandRecord, kind)] != static_cast<uint8_t>(OperandKind::kLiteral)) return false;
      ValueCell value{};
      const int32_t code = e_.EvaluateOperand(0, kind, offset, value);
      const bool integer = code == kOk && IsPlainInteger(value);
      value.ReleaseBuffer();
      if (!integer) return false;
      operation.kind = kPushLiteral;
      operation.literal = PlainIntegerOf(value);
    }
    tree.operations.push_back(operation);
    return true;
  }

  // The integer step, then the general steps it passes over when it
  // decides.
  bool Integers(const ExprNodeRecord& n, uint16_t dst, uint32_t depth, IntegerTree& tree) {
    const size_t at = p_.StepCount();
    in_integers_ = true;
    const bool built = Binary(n, dst, depth);
    in_integers_ = false;
    if (!built) return false;
    ProgramStep step;
    step.code = StepCode::kIntegers;
    step.op = n.op;
    step.dst = dst;
    step.offset = static_cast<uint32_t>(p_.IntegerOperationCount());
    step.count = static_cast<uint8_t>(tree.operations.size());
    step.skip = static_cast<uint16_t>(p_.StepCount() - at);
    for (IntegerOperation& operation : tree.operations) {
      if (operation.kind == kPushColumn) operation.load = p_.AddLoad(tree.loads[operation.load - 1]);
      p_.AddIntegerOperation(operation);
    }
    p_.InsertStep(at, step);
    return true;
  }

  bool Binary(const ExprNodeRecord& n, uint16_t dst, uint32_t depth) {
    ProgramStep step;
    step.code = StepCode::kBinary;
    step.op = n.op;
    step.dst = dst;
    if (!Value(n.left_kind, n.left, n.op, step.a, depth + 1, true)) return false;
    // The left column is read by the operator step only when nothing is
    // evaluated between, so reads keep their order.
    const bool left_column = LastIsLoadOf(step.a);
    const size_t before_right = p_.StepCount();
    if (!Value(n.right_kind, n.right, n.op, step.b, depth + 1, true)) return false;
    if (LastIsLoadOf(step.b)) step.right_load = p_.TakeLastAsLoad();
    if (left_column && p_.StepCount() == before_right) step.left_load = p_.TakeLastAsLoad();
    if (IsLike(n.op)) ShapeLike(step);
    step.fast = FastPathOf(step);
    step.retire = MayOwnText(step.a) || MayOwnText(step.b);
    // AND and OR whose left operand the steps before computed into its
    // register: a left that decides passes over the right operand.
    const bool short_cut = (n.op == kOperatorAnd || n.op == kOperatorOr) && step.left_load == 0;
    if (short_cut) {
      ProgramStep cut;
      cut.code = StepCode::kShortCut;
      cut.op = n.op;
      cut.a = step.a;
      cut.dst = dst;
      cut.skip = static_cast<uint16_t>(p_.StepCount() - before_right + 1);
      p_.InsertStep(before_right, cut);
    }
    p_.Add(step);
    return true;
  }

  // Whether a register may end a step owning text: not a constant, nor
  // the result of an operator step whose results are truth values.
  bool MayOwnText(uint16_t reg) const {
    if (p_.IsConstant(reg)) return false;
    for (size_t i = p_.StepCount(); i-- > 0;) {
      const ProgramStep& producer = p_.StepAt(i);
      if (producer.dst != reg) continue;
      return producer.code != StepCode::kBinary || !GivesTruth(producer.op);
    }
    return true;
  }

  // Whether the last step is an in-place column load into `reg`.
  bool LastIsLoadOf(uint16_t reg) const {
    if (p_.StepCount() == 0) return false;
    const ProgramStep& last = p_.StepAt(p_.StepCount() - 1);
    return last.code == StepCode::kColumn && last.in_place && last.dst == reg;
  }

  bool Tree(uint32_t node, uint16_t dst) {
    ProgramStep step;
    step.code = StepCode::kTree;
    step.offset = node;
    step.dst = dst;
    p_.Add(step);
    return true;
  }

  // A function call: its arguments into consecutive registers, as the
  // walk evaluates them into one array, then the call.
  bool Call(uint32_t node, const ExprNodeRecord& n, uint16_t dst, uint32_t depth) {
    // VALUES(column) reads its argument from another row than the walk's;
    // IF, IFNULL, COALESCE and CASE evaluate only the arguments they choose.
    if (IsAggregate(n.op) || n.op == function_code::kInsertedValue || IsChoosingFunction(n.op)) return Tree(node, dst);
    const uint8_t* place = e_.At(n.left, sizeof(FunctionArgList));
    if (place == nullptr) return false;
    ProgramStep call;
    call.code = StepCode::kCall;
    call.op = n.op;
    call.dst = dst;
    call.offset = n.left;
    call.head = LoadRecord<FunctionArgList>(place);
    call.count = call.head.count;
    const uint8_t* offsets = e_.At(n.left + sizeof(FunctionArgList), kFunctionArgSlotSize * call.count);
    if (call.count != 0 && offsets == nullptr) return false;
    uint16_t first = 0;
    for (uint8_t k = 0; k < call.count; ++k) {
      uint16_t reg = 0;
      if (!p_.NewRegister(reg)) return false;
      if (k == 0) first = reg;
    }
    call.a = first;
    for (uint8_t k = 0; k < call.count; ++k) {
      const uint8_t* entry = e_.At(LoadRecord<uint32_t>(offsets + kFunctionArgSlotSize * k), sizeof(FunctionArgEntry));
      if (entry == nullptr) return false;
      const auto arg = LoadRecord<FunctionArgEntry>(entry);
      const auto reg = static_cast<uint16_t>(first + k);
      const bool built = arg.kind == kArgIsNode ? Node(arg.offset, reg, depth + 1)
                                                : Into(kOperandIsValue, arg.offset, 0, reg, depth + 1);
      if (!built) return false;
    }
    p_.Add(call);
    return true;
  }

  // IN of one value; a row constructor, a stored list or a value the walk
  // reads as a list on the left keeps the node whole.
  bool In(uint32_t node, const ExprNodeRecord& n, uint16_t dst, uint32_t depth) {
    if (n.left_kind == kOperandIsStoredList) return Tree(node, dst);
    if (n.left_kind == kOperandIsNode) {
      const uint8_t* place = e_.At(n.left, sizeof(ExprNodeRecord));
      if (place == nullptr) return false;
      const auto left = LoadRecord<ExprNodeRecord>(place);
      const bool plain = left.left_kind != kOperandIsCall;
      const bool listed = plain && (left.op == 0 || left.op == kOperatorParenthesis || left.op == kOperatorRow);
      if (left.reserved[2] != 0 || listed) return Tree(node, dst);
    }
    ProgramStep step;
    step.code = StepCode::kInList;
    step.op = n.op;
    step.dst = dst;
    step.offset = n.right;
    if (!OwnSet(step)) return false;
    // Against its own set the step reads a column where the row holds it.
    if (!Value(n.left_kind, n.left, n.op, step.a, depth + 1, step.set != nullptr)) return false;
    if (step.set != nullptr && LastIsLoadOf(step.a)) step.left_load = p_.TakeLastAsLoad();
    p_.Add(step);
    return true;
  }

  // A list of literals gets a set of its own, built now; any other list is
  // resolved by the evaluator per row.
  bool OwnSet(ProgramStep& step) {
    const uint8_t* place = e_.At(step.offset, sizeof(InListRecord));
    if (place == nullptr) return true;
    const auto in = LoadRecord<InListRecord>(place);
    if (in.kind != kInListValues || in.count == 0 || !HoldsOnlyLiterals(e_, step.offset, in.count)) return true;
    auto set = std::unique_ptr<InListSet>(new (std::nothrow) InListSet());
    if (set == nullptr) return false;
    bool constant = false;
    if (BuildInListSet(e_, step.offset, *set, constant) != kOk || !constant) return true;
    step.set = set.get();
    return p_.KeepSet(std::move(set));
  }

  // Writes the side into `dst` as the walk's EvaluateOperand does.
  bool Into(uint8_t kind, uint32_t offset, uint8_t op, uint16_t dst, uint32_t depth) {
    if (kind == kOperandIsNode) return Node(offset, dst, depth);
    uint16_t constant = 0;
    if (dst != 0 && Literal(kind, offset, op, constant)) {
      ProgramStep step;
      step.code = StepCode::kConstant;
      step.dst = dst;
      step.a = constant;
      p_.Add(step);
      return true;
    }
    return PerRow(kind, offset, op, dst, false);
  }

  // The register holding the side's value: a constant, or a new register
  // the side's steps fill; `in_place` lets a column be read where the row
  // holds it.
  bool Value(uint8_t kind, uint32_t offset, uint8_t op, uint16_t& reg, uint32_t depth, bool in_place) {
    if (kind != kOperandIsNode && Literal(kind, offset, op, reg)) return true;
    if (!p_.NewRegister(reg)) return false;
    if (kind == kOperandIsNode) return Node(offset, reg, depth);
    return PerRow(kind, offset, op, reg, in_place);
  }

  // A literal read now into a constant register; false for any other
  // operand, and for a literal whose reading fails (the walk then reports
  // it per row).
  bool Literal(uint8_t kind, uint32_t offset, uint8_t op, uint16_t& reg) {
    if (kind != kOperandIsValue && kind != kOperandIsJsonDocument) return false;
    const uint8_t* record = e_.OperandAt(offset);
    if (record == nullptr || record[offsetof(OperandRecord, kind)] != static_cast<uint8_t>(OperandKind::kLiteral)) {
      return false;
    }
    ValueCell value{};
    const int32_t code = e_.EvaluateOperand(op, kind, offset, value);
    const bool kept = code == kOk && p_.NewConstant(value, reg);
    value.ReleaseBuffer();
    return kept;
  }

  // A column of the current row, or an operand the evaluator reads per row.
  bool PerRow(uint8_t kind, uint32_t offset, uint8_t op, uint16_t dst, bool in_place) {
    ProgramStep step;
    step.dst = dst;
    step.in_place = in_place;
    const bool value = kind == kOperandIsValue || kind == kOperandIsJsonDocument;
    const uint8_t* record = value && !IsTempHandle(offset) ? e_.OperandAt(offset) : nullptr;
    if (record != nullptr && IsColumnReference(record)) {
      const ProgramStep column = ColumnStep(record);
      step.code = column.code;
      step.record = column.record;
      step.direct = column.direct;
      step.column = column.column;
      step.table_number = column.table_number;
      step.text_collation = column.text_collation;
    } else {
      step.code = StepCode::kOperand;
      step.op = op;
      step.kind = kind;
      step.offset = offset;
    }
    p_.Add(step);
    return true;
  }

  // A load of the column reference `record`; direct when a row of cells
  // can give it as it is.
  static ProgramStep ColumnStep(const uint8_t* record) {
    const auto c = LoadRecord<ColumnReference>(record);
    ProgramStep step;
    step.code = StepCode::kColumn;
    step.record = record;
    step.direct = c.table_number != 0 && c.column != kWholeRowColumn && c.column < kRowTimestampColumn;
    step.column = c.column;
    step.table_number = c.table_number;
    step.text_collation = c.collation;
    return step;
  }

  void ShapeLike(ProgramStep& step) {
    if (!p_.IsConstant(step.b)) return;
    const ValueCell& pattern = p_.Register(step.b);
    if (pattern.type != ValueType::Varchar || pattern.reserved3 != kCompiledPatternMark ||
        HasBinaryCollation(pattern) || pattern.Text() == nullptr) {
      return;
    }
    step.shape = PrefixOf(pattern, step.prefix, step.prefix_length) ? StepShape::kLikePrefix
                                                                    : StepShape::kLikePattern;
  }

  ExprEvaluator& e_;
  CompiledProgram& p_;
  bool in_integers_ = false;  // building the general steps of an integer step
};

// Whether the program does more than one step the walk would do anyway.
bool SavesWork(const CompiledProgram& program) {
  if (program.StepCount() > 1) return true;
  return program.StepCount() == 1 && program.StepAt(0).code != StepCode::kTree &&
         program.StepAt(0).code != StepCode::kOperand;
}

}  // namespace

bool BuildProgram(ExprEvaluator& evaluator, uint32_t node, CompiledProgram& program) {
  if (node == 0 || IsTempHandle(node)) return false;
  Builder builder(evaluator, program);
  if (!builder.Node(node, 0, 0) || !SavesWork(program)) return false;
  program.Finish();
  return true;
}

}  // namespace trelun
