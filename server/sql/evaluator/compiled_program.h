#pragma once
// An expression tree compiled once into a flat list of steps over
// registers, run once per row. Each step does what the tree walk does at
// one node, in the same order, with the same functions of the evaluator:
// a column load, an operator, a function call, an IN probe, or, for a node
// the builder does not take apart, the tree walk itself. So a program gives
// exactly the tree's value, code and side effects; what it saves is
// decoding records, resolving offsets and re-reading constants per row.
// Integer arithmetic and comparisons, and LIKE against a constant pattern,
// have typed paths that skip the general conversions when the operands'
// types allow, and fall back to the general operator otherwise.
//
// Register 0 is the caller's result cell; registers marked constant hold
// literals read once when the program was built, their text in memory the
// program owns. An operator reads a column of a row of cells where the row
// holds it, so a column costs no copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

struct DirectRow;
struct ExprEvaluator;
struct InListSet;

enum class StepCode : uint8_t {
  kColumn = 0,    // the column reference `record` of the current row
  kOperand = 1,   // an operand the evaluator reads per row (parameters, variables ...)
  kTree = 2,      // the tree walk of node `offset`
  kConstant = 3,  // a copy of constant register `a`
  kBinary = 4,    // operator `op` on `a` and `b`
  kCall = 5,      // function `op` on `count` registers from `a`; `offset` its argument list
  kInList = 6,    // IN (8) or NOT IN (9) of `a` against the list record `offset`
  // Integer arithmetic and a comparison over in-place columns and integer
  // literals computed on 64-bit numbers (`count` operations from `offset`
  // of the program's integer operations); when every column holds a plain
  // integer and nothing overflows, the result is written and the `skip`
  // steps after it, which compute the same in general, are passed over.
  kIntegers = 7,
  // AND or OR (`op`) decided by its left operand `a` alone: the truth value
  // written and the `skip` steps after it (the right operand's and the
  // operator's own) passed over; otherwise nothing.
  kShortCut = 8,
};

// One operation of an integer step, in postfix order.
struct IntegerOperation {
  uint8_t kind = 0;  // kPushColumn, kPushLiteral, or the operator's code
  bool on_literal = false;  // an operator whose right operand is `literal`, not the stack's top
  uint16_t load = 0; // the column's load step (1-based)
  int64_t literal = 0;
};
inline constexpr uint8_t kPushColumn = 0xF0;
inline constexpr uint8_t kPushLiteral = 0xF1;
// Deepest stack of an integer step's operations.
inline constexpr uint32_t kIntegerStack = 16;

// The typed path an operator step tries first.
enum class FastPath : uint8_t {
  kNone = 0,
  kLogic = 1,       // AND, OR of two INTs
  kCompare = 2,     // a comparison of two plain integers
  kArithmetic = 3,  // + - * of two plain integers into a register
  kLike = 4,        // LIKE of a text against a constant pattern
};

// What the typed paths of an operator may assume about it.
enum class StepShape : uint8_t {
  kGeneral = 0,
  kLikePattern = 1,  // LIKE / NOT LIKE against a constant compiled pattern
  kLikePrefix = 2,   // ... that is a literal of ASCII bytes followed by "%"
};

struct ProgramStep {
  StepCode code = StepCode::kTree;
  uint8_t op = 0;
  uint8_t kind = 0;  // operand kind of kOperand
  uint8_t count = 0;
  StepShape shape = StepShape::kGeneral;
  FastPath fast = FastPath::kNone;
  uint16_t dst = 0;
  uint16_t a = 0;
  uint16_t b = 0;
  uint32_t offset = 0;
  const uint8_t* record = nullptr;
  // A column of kColumn that a row of cells can give directly: its number,
  // its table, and whether it carries the binary collation mark.
  bool direct = false;
  uint8_t column = 0;
  uint8_t table_number = 0;
  uint8_t text_collation = 0;  // a column step: the collation byte its texts take (0 none)
  // The step's consumer reads the column where the row holds it, without a
  // copy into the register.
  bool in_place = false;
  // An operator's column operands read by the operator step itself
  // (1-based indexes of load steps; 0 none).
  uint16_t left_load = 0;
  uint16_t right_load = 0;
  uint16_t skip = 0;
  // An operand may own text to give back after the step (its producer is
  // no comparison or connective, whose results are INT or NULL).
  bool retire = true;
  FunctionArgList head{};
  // The set of an IN step whose list holds only literals, built with the
  // program; null when the step asks the evaluator per row.
  const InListSet* set = nullptr;
  // The literal bytes of a prefix pattern.
  const uint8_t* prefix = nullptr;
  uint32_t prefix_length = 0;
};

class CompiledProgram {
 public:
  CompiledProgram();
  ~CompiledProgram();
  CompiledProgram(const CompiledProgram&) = delete;
  CompiledProgram& operator=(const CompiledProgram&) = delete;

  // The value of the compiled tree for the evaluator's current row, into
  // `out`, as EvaluateExpression gives it; the first failing step's code.
  [[nodiscard]] int32_t Run(ExprEvaluator& evaluator, ValueCell& out);

  // ---- Building (program_builder.cpp) ----
  // A new work register; false past the register limit.
  [[nodiscard]] bool NewRegister(uint16_t& index);
  // A constant register holding `value`; its text is copied into memory
  // the program owns.
  [[nodiscard]] bool NewConstant(const ValueCell& value, uint16_t& index);
  void Add(const ProgramStep& step) { steps_.push_back(step); }
  // A column load that only operator and integer steps read (1-based).
  uint16_t AddLoad(const ProgramStep& load);
  void AddIntegerOperation(const IntegerOperation& operation) { integer_operations_.push_back(operation); }
  size_t IntegerOperationCount() const { return integer_operations_.size(); }
  void InsertStep(size_t at, const ProgramStep& step) {
    steps_.insert(steps_.begin() + static_cast<std::ptrdiff_t>(at), step);
  }
  // Keeps a set an IN step probes.
  [[nodiscard]] bool KeepSet(std::unique_ptr<InListSet> set);
  // Moves the last step, an in-place column load, into the loads an
  // operator step reads itself; its 1-based index.
  uint16_t TakeLastAsLoad();
  // Ends the build: every register is read where it is until a step
  // points it elsewhere.
  void Finish();
  const ValueCell& Register(uint16_t index) const { return registers_[index]; }
  bool IsConstant(uint16_t index) const { return index != 0 && constant_[index] != 0; }
  size_t StepCount() const { return steps_.size(); }
  const ProgramStep& StepAt(size_t i) const { return steps_[i]; }

 private:
  // `dst` is the caller's cell for register 0, else a work register that
  // the step fills as a fresh temporary of the walk.
  [[nodiscard]] int32_t Execute(ExprEvaluator& e, const ProgramStep& s, ValueCell& dst, ValueCell* cells);
  [[nodiscard]] int32_t Column(ExprEvaluator& e, const ProgramStep& s, ValueCell& dst);
  [[nodiscard]] static int32_t ProbeSet(const ProgramStep& s, const ValueCell& left, ValueCell& dst);
  // An integer step on 64-bit numbers: false when a column is no plain
  // integer or a result leaves the range, for the general steps to decide.
  bool Integers(const ProgramStep& s, const DirectRow& direct, ValueCell& dst) const;
  // An operator step's own column load read through the evaluator into its
  // register; null with the code when the read fails.
  const ValueCell* Operand(ExprEvaluator& e, uint16_t load, uint16_t index, int32_t& code);
  [[nodiscard]] int32_t Binary(ExprEvaluator& e, const ProgramStep& s, const ValueCell& left,
                               const ValueCell& right, ValueCell& dst);
  // What a temporary of the tree walk does when its node is done: gives
  // back the text it owns unless the result took that text over. `read` is
  // where the step read the operand: a cell of the row is the row's, only
  // a register's own text is given back.
  void Retire(uint16_t index, const ValueCell* read, const ValueCell& result) {
    if (index != 0 && read == &registers_[index] && registers_[index].OwnsBuffer()) {
      ReleaseUnlessTaken(registers_[index], result);
    }
  }
  static void ReleaseUnlessTaken(ValueCell& cell, const ValueCell& result);

  std::vector<ProgramStep> steps_;
  std::vector<ProgramStep> loads_;
  std::vector<IntegerOperation> integer_operations_;
  std::vector<ValueCell> registers_;
  // Where each register's value is read: the register itself, or the
  // cell of the current row an in-place column step found.
  std::vector<const ValueCell*> operands_;
  std::vector<uint8_t> constant_;
  std::vector<std::unique_ptr<char[]>> texts_;
  std::vector<std::unique_ptr<InListSet>> sets_;
};

}  // namespace trelun
