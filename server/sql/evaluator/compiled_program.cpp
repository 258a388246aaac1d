#include "server/sql/evaluator/compiled_program.h"

#include <cstdlib>
#include <cstring>

#include "core/collation/collation.h"
#include "core/collation/text_case_setting.h"
#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/text/ascii_fold.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/operators/arith_result.h"
#include "server/sql/evaluator/cell_row_column.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/in_list_set.h"
#include "server/sql/evaluator/integer_probe_set.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/records/column_reference.h"

namespace trelun {

using namespace evaluator_detail;

// The row of cells a column step may read directly: the evaluator's
// current row when it reads that row as it is (no row slots to pick from),
// and the table of the join step it serves, if any.
struct DirectRow {
  const RowSlot* row = nullptr;
  bool stepped = false;
  uint8_t table_number = 0;
};

namespace {

constexpr size_t kMaxRegisters = 0xFFF0;

uint8_t OrderAnswer(uint8_t op, int64_t x, int64_t y) {
  bool holds = false;
  switch (op) {
    case 19:
    case 20: holds = x == y; break;
    case 21: holds = x != y; break;
    case 22: holds = x > y; break;
    case 23: holds = x >= y; break;
    case 24: holds = x < y; break;
    default: holds = x <= y; break;
  }
  return holds ? kAnswerTrue : kAnswerFalse;
}

// + - * of two plain integers as the general operators compute them: the
// exact sum, difference or product, a BIGINT when it fits, else out of
// range (a product then leaves NULL).
int32_t IntegerArithmetic(uint8_t op, int64_t x, int64_t y, CTrelunBufferPool& pool, ValueCell& dst) {
  if (op == 1) return SetArithExactInteger(dst, static_cast<__int128>(x) + y, false);
  if (op == 2) return SetArithExactInteger(dst, static_cast<__int128>(x) - y, false);
  ValueCell product{};
  const int32_t code = SetArithExactInteger(product, static_cast<__int128>(x) * y, false);
  if (code != kOk) SetArithNull(product);
  CopyValue(dst, pool, product);
  return code;
}

// The text LIKE reads of a VARCHAR: its bytes without the NULs that end it.
void LikeText(const ValueCell& c, const char*& bytes, uint32_t& length) {
  bytes = c.Text() == nullptr ? "" : c.Text();
  length = c.Text() == nullptr ? 0 : c.length;
  while (length > 0 && bytes[length - 1] == '\0') --length;
}

bool StartsWith(const char* text, uint32_t length, const uint8_t* prefix, uint32_t prefix_length, bool exact) {
  if (length < prefix_length) return false;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  for (uint32_t i = 0; i < prefix_length; ++i) {
    if (exact ? t[i] != prefix[i] : !SameIgnoringAsciiCase(prefix[i], t[i])) return false;
  }
  return true;
}

// LIKE of a VARCHAR of the one collation against a constant compiled
// pattern, as the general match reads them.
uint8_t LikeAnswer(const ProgramStep& s, const ValueCell& text, const ValueCell& pattern) {
  const char* bytes = nullptr;
  uint32_t length = 0;
  LikeText(text, bytes, length);
  if (s.shape == StepShape::kLikePrefix) {
    return StartsWith(bytes, length, s.prefix, s.prefix_length, TextCaseSensitive() != 0) ? kAnswerTrue
                                                                                          : kAnswerFalse;
  }
  static const char kEmpty[1] = {'\0'};
  if (length == 0) bytes = kEmpty;
  const int32_t match = LikeCompare(bytes, static_cast<int32_t>(length == 0 ? 1 : length), pattern.Text(),
                                    static_cast<int32_t>(pattern.length), 0);
  return match == 0 ? kAnswerTrue : kAnswerFalse;
}

bool IsOneCollationText(const ValueCell& c) { return c.type == ValueType::Varchar && !HasBinaryCollation(c); }

// A work register starts each row as the walk's fresh temporary; the
// caller's cell is written as the walk writes it.
void Fresh(const ProgramStep& s, ValueCell& dst) {
  if (s.dst != 0) dst = ValueCell{};
}

// A register may still name a buffer a result took over, which is not its
// own to release: it is overwritten, never replaced.
void Put(const ProgramStep& s, ValueCell& dst, const ValueCell& value) {
  if (s.dst == 0) ReplaceValue(dst, value);
  else dst = value;
}

// An INT result (a truth value, too). A register is written in place, so
// that the next step's reads of it come straight from these stores.
void PutInt(const ProgramStep& s, ValueCell& dst, int32_t v) {
  // What ReplaceValue does with an INT, without a cell between.
  if (s.dst == 0 && dst.OwnsBuffer()) std::free(dst.MutableText());
  std::memset(&dst, 0, sizeof dst);
  dst.type = ValueType::Int;
  dst.StoreInt(v);
}

// A BIGINT into a work register, as the exact integer setters leave a
// fresh cell.
void PutBigint(ValueCell& dst, int64_t v) {
  dst = ValueCell{};
  dst.type = ValueType::Bigint;
  dst.StoreBigint(v);
}

// + - * of two plain integers into a register when the result is a BIGINT,
// as the general setters leave a fresh cell; false for the caller's cell
// and for a result out of range.
bool PutSmallInteger(const ProgramStep& s, ValueCell& dst, int64_t x, int64_t y) {
  if (s.dst == 0) return false;
  const __int128 v = s.op == 1 ? static_cast<__int128>(x) + y
                     : s.op == 2 ? static_cast<__int128>(x) - y
                                 : static_cast<__int128>(x) * y;
  if (v < INT64_MIN || v > INT64_MAX) return false;
  PutBigint(dst, static_cast<int64_t>(v));
  return true;
}

DirectRow DirectRowOf(const ExprEvaluator& e) {
  DirectRow direct;
  const RowSlot* row = e.current_row;
  if (e.row_slots != nullptr || e.assigned_values != nullptr || row == nullptr || !IsCellRow(row->kind) ||
      row->data == nullptr) {
    return direct;
  }
  direct.row = row;
  direct.stepped = e.plan_step != nullptr;
  direct.table_number = direct.stepped ? e.plan_step->table_number : 0;
  return direct;
}

// The row's own cell for an in-place column, or null when the column is
// read through the evaluator (preloaded, of another table, past the row,
// NULL of a pointer row) or needs a copy (an owner flag to clear, a
// collation mark to add).
inline const ValueCell* InPlaceColumn(const ProgramStep& s, const DirectRow& direct) {
  if (direct.row == nullptr || !s.direct || (direct.stepped && direct.table_number != s.table_number)) return nullptr;
  uint32_t preloaded;
  std::memcpy(&preloaded, s.record + offsetof(ColumnReference, preloaded), sizeof preloaded);
  if (preloaded != kNotPreloaded) return nullptr;
  int32_t code = kOk;
  const ValueCell* cell = CellRowCell(*direct.row, s.column, code);
  if (cell == nullptr || cell->OwnsBuffer() || (s.text_collation != 0 && cell->type == ValueType::Varchar)) {
    return nullptr;
  }
  return cell;
}

// The typed path of an operator step: true when it wrote the result.
inline bool FastBinary(const ProgramStep& s, const ValueCell& left, const ValueCell& right, ValueCell& dst) {
  switch (s.fast) {
    case FastPath::kLogic:
      if (left.type != ValueType::Int || right.type != ValueType::Int) return false;
      PutInt(s, dst, s.op == 40 ? (left.Int() != 0 && right.Int() != 0) : (left.Int() != 0 || right.Int() != 0));
      return true;
    case FastPath::kCompare:
      if (!IsPlainInteger(left) || !IsPlainInteger(right)) return false;
      PutInt(s, dst, OrderAnswer(s.op, PlainIntegerOf(left), PlainIntegerOf(right)));
      return true;
    case FastPath::kArithmetic:
      return IsPlainInteger(left) && IsPlainInteger(right) && PutSmallInteger(s, dst, PlainIntegerOf(left), PlainIntegerOf(right));
    case FastPath::kLike: {
      if (!IsOneCollationText(left)) return false;
      uint8_t answer = LikeAnswer(s, left, right);
      if (s.op == kOperatorNotLike) answer = answer == kAnswerTrue ? kAnswerFalse : kAnswerTrue;
      PutInt(s, dst, answer);
      return true;
    }
    case FastPath::kNone:
      break;
  }
  return false;
}

}  // namespace

CompiledProgram::CompiledProgram() {
  registers_.emplace_back();
  constant_.push_back(0);
}

CompiledProgram::~CompiledProgram() {
  for (size_t i = 1; i < registers_.size(); ++i) {
    if (constant_[i] == 0) registers_[i].ReleaseBuffer();
  }
}

bool CompiledProgram::NewRegister(uint16_t& index) {
  if (registers_.size() >= kMaxRegisters) return false;
  index = static_cast<uint16_t>(registers_.size());
  registers_.emplace_back();
  registers_.back() = ValueCell{};
  constant_.push_back(0);
  return true;
}

bool CompiledProgram::NewConstant(const ValueCell& value, uint16_t& index) {
  if (!NewRegister(index)) return false;
  ValueCell kept = value;
  if (ValueCell::HoldsBuffer(kept.type)) {
    auto text = std::make_unique<char[]>(kept.length + 1u);
    if (kept.length > 0 && kept.Text() != nullptr) std::memcpy(text.get(), kept.Text(), kept.length);
    text[kept.length] = '\0';
    kept.StoreText(kept.Text() == nullptr ? nullptr : text.get());
    kept.owner = 0;
    kept.capacity = 0;
    texts_.push_back(std::move(text));
  }
  registers_[index] = kept;
  constant_[index] = 1;
  return true;
}

void CompiledProgram::Finish() {
  operands_.resize(registers_.size());
  for (size_t i = 0; i < registers_.size(); ++i) operands_[i] = &registers_[i];
}

void CompiledProgram::ReleaseUnlessTaken(ValueCell& cell, const ValueCell& result) {
  if (!(ValueCell::HoldsBuffer(result.type) && result.Text() == cell.Text())) cell.ReleaseBuffer();
}

int32_t CompiledProgram::Run(ExprEvaluator& e, ValueCell& out) {
  ValueCell* cells = registers_.data();
  const ValueCell** operands = operands_.data();
  const DirectRow direct = DirectRowOf(e);
  for (size_t at = 0; at < steps_.size(); ++at) {
    const ProgramStep& s = steps_[at];
    ValueCell& dst = s.dst == 0 ? out : cells[s.dst];
    int32_t code = kOk;
    switch (s.code) {
      case StepCode::kIntegers:
        if (Integers(s, direct, dst)) at += s.skip;
        continue;
      case StepCode::kShortCut:
        if (int32_t truth = 0; LeftDecides(s.op, *operands[s.a], truth)) {
          PutInt(s, dst, truth);
          at += s.skip;
        }
        continue;
      case StepCode::kColumn: {
        const ValueCell* cell = s.in_place ? InPlaceColumn(s, direct) : nullptr;
        if (cell != nullptr) {
          operands[s.dst] = cell;
          continue;
        }
        operands[s.dst] = &cells[s.dst];
        code = Column(e, s, dst);
        break;
      }
      case StepCode::kBinary: {
        const ValueCell* left = operands[s.a];
        if (s.left_load != 0) {
          left = InPlaceColumn(loads_[s.left_load - 1], direct);
          if (left == nullptr) left = Operand(e, s.left_load, s.a, code);
          if (left == nullptr) return code;
        }
        const ValueCell* right = operands[s.b];
        if (s.right_load != 0) {
          right = InPlaceColumn(loads_[s.right_load - 1], direct);
          if (right == nullptr) right = Operand(e, s.right_load, s.b, code);
          if (right == nullptr) return code;
        }
        if (!FastBinary(s, *left, *right, dst)) code = Binary(e, s, *left, *right, dst);
        if (s.retire) {
          Retire(s.a, left, dst);
          Retire(s.b, right, dst);
        }
        break;
      }
      case StepCode::kInList:
        if (s.set == nullptr) {
          code = Execute(e, s, dst, cells);
          break;
        }
        {
          // A list of literals: the program's own set, probed with the
          // value where it lies.
          const ValueCell* left = operands[s.a];
          if (s.left_load != 0) {
            left = InPlaceColumn(loads_[s.left_load - 1], direct);
            if (left == nullptr) left = Operand(e, s.left_load, s.a, code);
            if (left == nullptr) return code;
          }
          Fresh(s, dst);
          code = ProbeSet(s, *left, dst);
          Retire(s.a, left, dst);
        }
        break;
      default:
        code = Execute(e, s, dst, cells);
        break;
    }
    if (code != kOk) return code;
  }
  return kOk;
}

int32_t CompiledProgram::Execute(ExprEvaluator& e, const ProgramStep& s, ValueCell& dst, ValueCell* cells) {
  switch (s.code) {
    case StepCode::kColumn:
    case StepCode::kBinary:
    case StepCode::kIntegers:
    case StepCode::kShortCut:
      break;  // Run's own
    case StepCode::kOperand:
      Fresh(s, dst);
      return e.EvaluateOperand(s.op, s.kind, s.offset, dst);
    case StepCode::kTree:
      Fresh(s, dst);
      return e.EvaluateTree(s.offset, dst);
    case StepCode::kConstant:
      Put(s, dst, cells[s.a]);
      return kOk;
    case StepCode::kCall: {
      Fresh(s, dst);
      ValueCell* values = cells + s.a;
      const int32_t code = e.EvaluateFunction(s.op, s.head, values, dst, s.offset);
      ReleaseArguments(values, s.count, dst);
      return code;
    }
    case StepCode::kInList: {
      Fresh(s, dst);
      const int32_t code = e.EvaluateInList(ValueList{1, &cells[s.a]}, s.offset, s.op, dst);
      Retire(s.a, operands_[s.a], dst);
      return code;
    }
  }
  return kInvalidExpression;
}

bool CompiledProgram::KeepSet(std::unique_ptr<InListSet> set) {
  sets_.push_back(std::move(set));
  return true;
}

// What EvaluateInList gives for a list of literals, probing the program's
// own set of them.
int32_t CompiledProgram::ProbeSet(const ProgramStep& s, const ValueCell& left, ValueCell& dst) {
  const ValueList list{1, const_cast<ValueCell*>(&left)};
  const ValueType marker = ListMarker(list, list);
  if (marker != ValueType::None) {
    ReplaceValue(dst, MarkerCell(marker));
    return kOk;
  }
  uint8_t answer = kAnswerFalse;
  const int32_t code = s.set->Find(&left, 1, answer);
  if (code != kOk) return code;
  ReplaceValue(dst, InListResult(answer, s.op));
  return kOk;
}

uint16_t CompiledProgram::AddLoad(const ProgramStep& load) {
  loads_.push_back(load);
  return static_cast<uint16_t>(loads_.size());
}

bool CompiledProgram::Integers(const ProgramStep& s, const DirectRow& direct, ValueCell& dst) const {
  int64_t stack[kIntegerStack];
  uint32_t depth = 0;
  const IntegerOperation* operation = integer_operations_.data() + s.offset;
  for (uint32_t i = 0; i < s.count; ++i, ++operation) {
    switch (operation->kind) {
      case kPushColumn: {
        const ValueCell* cell = InPlaceColumn(loads_[operation->load - 1], direct);
        if (cell == nullptr || !IsPlainInteger(*cell)) return false;
        stack[depth++] = PlainIntegerOf(*cell);
        continue;
      }
      case kPushLiteral:
        stack[depth++] = operation->literal;
        continue;
      default:
        break;
    }
    const int64_t y = operation->on_literal ? operation->literal : stack[--depth];
    int64_t& x = stack[depth - 1];
    bool overflow = false;
    switch (operation->kind) {
      case 1: overflow = __builtin_add_overflow(x, y, &x); break;
      case 2: overflow = __builtin_sub_overflow(x, y, &x); break;
      case 3: overflow = __builtin_mul_overflow(x, y, &x); break;
      default: x = OrderAnswer(operation->kind, x, y); break;
    }
    if (overflow) return false;
  }
  // A comparison gives an INT truth value; arithmetic a BIGINT (into a
  // register only, as the builder asks).
  if (IsComparisonOperator(s.op)) {
    PutInt(s, dst, static_cast<int32_t>(stack[0]));
  } else {
    PutBigint(dst, stack[0]);
  }
  return true;
}

uint16_t CompiledProgram::TakeLastAsLoad() {
  loads_.push_back(steps_.back());
  steps_.pop_back();
  return static_cast<uint16_t>(loads_.size());
}

const ValueCell* CompiledProgram::Operand(ExprEvaluator& e, uint16_t load, uint16_t index, int32_t& code) {
  code = Column(e, loads_[load - 1], registers_[index]);
  return code == kOk ? &registers_[index] : nullptr;
}

// A column of a cell row the evaluator reads as it is (not preloaded, of
// the step's table, without row slots to pick from) is copied directly;
// any other read goes through the evaluator.
int32_t CompiledProgram::Column(ExprEvaluator& e, const ProgramStep& s, ValueCell& dst) {
  const RowSlot* row = e.current_row;
  uint32_t preloaded;
  std::memcpy(&preloaded, s.record + offsetof(ColumnReference, preloaded), sizeof preloaded);
  const bool direct = s.direct && preloaded == kNotPreloaded && e.row_slots == nullptr && e.null_column_count == 0 &&
                      e.assigned_values == nullptr &&
                      row != nullptr &&
                      IsCellRow(row->kind) && row->data != nullptr &&
                      (e.plan_step == nullptr || e.plan_step->table_number == s.table_number);
  if (!direct) {
    Fresh(s, dst);
    return e.GetRecordFieldValue(s.record, dst);
  }
  if (s.dst == 0) {
    ValueCell value;
    const int32_t code = CellRowColumn(*row, s.column, value);
    if (code != kOk) return code;
    if (s.text_collation != 0 && value.type == ValueType::Varchar) value.collation = s.text_collation;
    ReplaceValue(dst, value);
    return kOk;
  }
  int32_t code = kOk;
  const ValueCell* cell = CellRowCell(*row, s.column, code);
  if (code != kOk) return code;
  // In place only where the read copy would be the same cell: no owner
  // flag to clear, no collation mark to add.
  const bool marked = s.text_collation != 0 && cell != nullptr && cell->type == ValueType::Varchar;
  if (s.in_place && cell != nullptr && !cell->OwnsBuffer() && !marked) {
    operands_[s.dst] = cell;
    return kOk;
  }
  if (cell == nullptr) {
    dst = NullCell();
    return kOk;
  }
  std::memcpy(&dst, cell, sizeof dst);
  if (ValueCell::HoldsBuffer(dst.type)) dst.owner = 0;
  if (s.text_collation != 0 && dst.type == ValueType::Varchar) dst.collation = s.text_collation;
  return kOk;
}

// An operator step the typed path did not take: integer arithmetic into
// the caller's cell or out of range through the exact integer setters,
// anything else through the evaluator's operator.
int32_t CompiledProgram::Binary(ExprEvaluator& e, const ProgramStep& s, const ValueCell& left,
                                const ValueCell& right, ValueCell& dst) {
  Fresh(s, dst);
  if (s.op >= 1 && s.op <= 3 && IsPlainInteger(left) && IsPlainInteger(right)) {
    return IntegerArithmetic(s.op, PlainIntegerOf(left), PlainIntegerOf(right), *e.pool, dst);
  }
  return e.ApplyOperator(s.op, left, right, dst);
}

}  // namespace trelun
