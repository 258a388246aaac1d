#include "core/session/constant_folding.h"

#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/conversions/value_text_form.h"
#include "core/values/decimal/packed_decimal.h"
#include "core/values/operators/integer_division.h"
#include "core/values/operators/logic_operators.h"
#include "core/values/operators/value_add.h"
#include "core/values/operators/value_bitwise.h"
#include "core/values/operators/value_multiply.h"

namespace trelun {
namespace {

// A stack of plain records: the first kInline in place, deeper ones on the
// heap, doubling; folding runs while a statement is parsed, never per row,
// and a small expression allocates nothing.
template <typename T>
class GrowingStack {
 public:
  GrowingStack() = default;
  GrowingStack(const GrowingStack&) = delete;
  GrowingStack& operator=(const GrowingStack&) = delete;
  ~GrowingStack() {
    if (items_ != inline_) std::free(items_);
  }

  [[nodiscard]] bool Push(const T& item) {
    if (size_ == capacity_ && !Grow()) return false;
    items_[size_++] = item;
    return true;
  }
  T Pop() { return items_[--size_]; }
  void Drop(size_t n) { size_ -= n; }
  T* Top(size_t n) { return items_ + (size_ - n); }
  size_t Size() const { return size_; }

 private:
  static constexpr size_t kInline = 16;

  bool Grow() {
    const size_t capacity = capacity_ * 2;
    void* grown = items_ == inline_ ? std::malloc(capacity * sizeof(T)) : std::realloc(items_, capacity * sizeof(T));
    if (grown == nullptr) return false;
    if (items_ == inline_) std::memcpy(grown, inline_, sizeof inline_);
    items_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return true;
  }
  T inline_[kInline];
  T* items_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = kInline;
};

// One step of the walk: an operand to evaluate onto the value stack, or a
// node whose operands are on it.
struct Step {
  enum Action : uint8_t { kOperand, kCombine } action;
  uint8_t kind;  // of an operand: kOperandIsValue, kOperandIsNode, kNoRightOperand
  uint32_t offset;
};

// A walk over more steps than this meets a cycle of corrupt offsets.
constexpr size_t kMaxSteps = size_t{1} << 24;
constexpr uint8_t kHighestPlainType = 240;

const uint8_t* RecordAt(const CBaseBson& document, uint32_t offset, uint64_t size) {
  const uint64_t end = uint64_t{offset} + document.BaseOffset() + size;
  if (end > document.Capacity()) return nullptr;
  return document.ConvertOffset2Addr(offset);
}

}  // namespace

int32_t ReadLiteralOperand(const CBaseBson& document, uint32_t offset, ValueCell& cell) {
  const uint8_t* place = RecordAt(document, offset, sizeof(OperandRecord));
  if (place == nullptr) return kInvalidData;
  const OperandRecord head = LoadRecord<OperandRecord>(place);
  if (head.length < 0 || RecordAt(document, offset, sizeof head + uint64_t(head.length)) == nullptr) {
    return kInvalidData;
  }
  return LiteralToCell(head, place + sizeof head, cell);
}

// The introducer bytes the parser gives hexadecimal strings and _binary
// literals (the binary set's number).
constexpr uint8_t kHexStringIntroducer = 255;
constexpr uint8_t kBinarySetIntroducer = 63;

int32_t LiteralToCell(const OperandRecord& head, const uint8_t* payload, ValueCell& cell) {
  if (head.kind != static_cast<uint8_t>(OperandKind::kLiteral)) return kInvalidFunctionType;
  const auto length = static_cast<uint32_t>(head.length);
  const auto fixed = [&](size_t width) { return length >= width; };
  switch (static_cast<ValueType>(head.type)) {
    case ValueType::Int: {
      if (!fixed(4)) return kInvalidData;
      int32_t v;
      std::memcpy(&v, payload, sizeof v);
      cell = IntCell(v);
      return kOk;
    }
    case ValueType::Bigint: {
      if (!fixed(8)) return kInvalidData;
      int64_t v;
      std::memcpy(&v, payload, sizeof v);
      cell = BigintCell(v);
      cell.sign = head.unsigned_integer != 0 ? 1 : 0;
      return kOk;
    }
    case ValueType::Double:
    case ValueType::DateTime: {
      if (!fixed(8)) return kInvalidData;
      double v;
      std::memcpy(&v, payload, sizeof v);
      cell = DoubleCell(v, static_cast<ValueType>(head.type));
      return kOk;
    }
    case ValueType::Varchar: {
      if (length == 0 || payload[length - 1] != 0) return kInvalidData;
      cell = BytesCell(ValueType::Varchar, reinterpret_cast<const char*>(payload), length);
      // A hexadecimal string (X'..') is a binary string that arithmetic
      // reads as the number its bytes spell; a _binary text is bytes only.
      if (head.introducer == kHexStringIntroducer) {
        cell.collation = kCollationBinaryNumber;
      } else {
        // BINARY '..' and _binary'..' (the binary set's number) are bytes;
        // '..' COLLATE of a _bin collation is text of its bytes, padded.
        const bool bytes = head.introducer == kCollationBinary || head.introducer == kBinarySetIntroducer;
        const bool padded = head.introducer == kCollationPaddedBinary;
        cell.collation = bytes ? kCollationBinary : padded ? kCollationPaddedBinary : 0;
      }
      return kOk;
    }
    case ValueType::HexLiteral:
      // 0x.. as written, NUL included: arithmetic reads the digits.
      if (length == 0 || payload[length - 1] != 0) return kInvalidData;
      cell = BytesCell(ValueType::HexLiteral, reinterpret_cast<const char*>(payload), length);
      return kOk;
    case ValueType::Blob:
      cell = BytesCell(ValueType::Blob, reinterpret_cast<const char*>(payload), length);
      return kOk;
    case ValueType::Null:
      cell = NullCell();
      return kOk;
    case ValueType::AbsentOperand:
      cell = ValueCell{};
      cell.type = ValueType::AbsentOperand;
      return kOk;
    case ValueType::Decimal:
      cell = ValueCell{};
      return UnpackDecimal(payload, length, cell) == kOk ? kOk : kInvalidData;
    default:
      return kInvalidFunctionType;
  }
}

namespace {

int32_t Operator(CTrelunBufferPool& pool, uint8_t op, const ValueCell& left, const ValueCell& right,
                 ValueCell& result) {
  namespace oc = operator_code;
  switch (op) {
    case oc::kValue:
    case oc::kParenthesis: result = left; return kOk;
    case oc::kAdd:
    case oc::kSubtract:
      if (static_cast<uint8_t>(left.type) > kHighestPlainType) return result = NullCell(), kOk;
      return op == oc::kAdd ? ValueAdd(result, pool, left, right, static_cast<int32_t>(left.type))
                            : ValueSubtract(result, pool, left, right, static_cast<int32_t>(left.type));
    case oc::kReverseSubtract:
      if (static_cast<uint8_t>(left.type) > kHighestPlainType) return result = NullCell(), kOk;
      return ValueNegate(result, pool, left);
    case oc::kMultiply: return MultiplyValues(left, right, result);
    case oc::kDivide: return DivideValues(left, right, result);
    case oc::kConcat: return ValueConcat(left, pool, right, result);
    case oc::kBitNot: result = ValueBitNot(left); return kOk;
    case oc::kBitAnd: result = ValueBitAnd(left, right); return kOk;
    case oc::kBitXor: result = ValueBitXor(left, right); return kOk;
    case oc::kBitOr: result = ValueBitOr(left, right); return kOk;
    case oc::kShiftLeft: result = ValueShiftLeft(left, right); return kOk;
    case oc::kShiftRight: result = ValueShiftRight(left, right); return kOk;
    case oc::kIntegerDivide: return EvaluateDiv(pool, left, right, result);
    case oc::kAnd: return EvaluateAnd(pool, left, right, result);
    case oc::kOr: return EvaluateOr(pool, left, right, result);
    case oc::kNot: return EvaluateNot(pool, left, result);
    default: return kInvalidFunctionType;  // XOR and what only run time evaluates
  }
}

class Folder {
 public:
  Folder(const CBaseBson& document, CTrelunBufferPool& pool, const CallFolder* calls)
      : document_(document), pool_(pool), calls_(calls), visits_left_(document.Capacity() / sizeof(ExprNodeRecord) + 1) {}

  int32_t Run(uint32_t node, ValueCell& result) {
    if (!steps_.Push({Step::kOperand, kOperandIsNode, node})) return kOutOfMemory;
    size_t budget = kMaxSteps;
    while (steps_.Size() != 0) {
      if (--budget == 0) return kInvalidData;
      const Step step = steps_.Pop();
      const int32_t code = step.action == Step::kOperand ? Operand(step) : Combine(step.offset);
      if (code != kOk) return code;
    }
    ReplaceValue(result, values_.Pop());
    return kOk;
  }

 private:
  int32_t PushValue(const ValueCell& cell) { return values_.Push(cell) ? kOk : kOutOfMemory; }

  int32_t Operand(const Step& step) {
    switch (step.kind) {
      case kOperandIsValue: {
        ValueCell cell{};
        const int32_t code = ReadLiteralOperand(document_, step.offset, cell);
        return code != kOk ? code : PushValue(cell);
      }
      case kNoRightOperand: return PushValue(IntCell(0));
      case kOperandIsNode: return Visit(step.offset);
      default: return kInvalidFunctionType;  // sub-queries and documents are never constant
    }
  }

  // Queues the node's combination, then its operands so that the first
  // is evaluated first.
  int32_t Visit(uint32_t offset) {
    // A tree visits each of its records once, so more visits than the
    // document has room for records means records shared or in a cycle,
    // whose folding could grow without bound.
    if (visits_left_ == 0) return kInvalidData;
    --visits_left_;
    const uint8_t* place = RecordAt(document_, offset, sizeof(ExprNodeRecord));
    if (place == nullptr) return kInvalidData;
    const ExprNodeRecord node = LoadRecord<ExprNodeRecord>(place);
    // A choice evaluates only the branch it takes, which this walk, that
    // evaluates every argument first, cannot do: the rows decide it.
    if (node.left_kind == kOperandIsCall && (calls_ == nullptr || !calls_->EvaluatesEveryArgument(node.op))) {
      return kInvalidFunctionType;
    }
    if (!steps_.Push({Step::kCombine, 0, offset})) return kOutOfMemory;
    if (node.left_kind == kOperandIsCall) return QueueArguments(node.left);
    if (node.op >= operator_code::kFirstFunction) return kInvalidFunctionType;
    if (!steps_.Push({Step::kOperand, node.right_kind, node.right}) ||
        !steps_.Push({Step::kOperand, node.left_kind, node.left})) {
      return kOutOfMemory;
    }
    return kOk;
  }

  int32_t QueueArguments(uint32_t list_offset) {
    const uint8_t* list = RecordAt(document_, list_offset, sizeof(FunctionArgList));
    if (list == nullptr) return kInvalidData;
    const FunctionArgList head = LoadRecord<FunctionArgList>(list);
    if (RecordAt(document_, list_offset, FunctionArgListSize(head.count, false)) == nullptr) return kInvalidData;
    for (int k = head.count - 1; k >= 0; --k) {
      uint32_t entry_offset;
      std::memcpy(&entry_offset, list + sizeof head + kFunctionArgSlotSize * static_cast<size_t>(k), sizeof entry_offset);
      const uint8_t* entry_place = RecordAt(document_, entry_offset, sizeof(FunctionArgEntry));
      if (entry_place == nullptr) return kInvalidData;
      const FunctionArgEntry entry = LoadRecord<FunctionArgEntry>(entry_place);
      const uint8_t kind = entry.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue;
      if (!steps_.Push({Step::kOperand, kind, entry.offset})) return kOutOfMemory;
    }
    return kOk;
  }

  int32_t Combine(uint32_t offset) {
    const ExprNodeRecord node = LoadRecord<ExprNodeRecord>(RecordAt(document_, offset, sizeof(ExprNodeRecord)));
    ValueCell answer{};
    int32_t code;
    size_t used;
    if (node.left_kind == kOperandIsCall) {
      const FunctionArgList head =
          LoadRecord<FunctionArgList>(RecordAt(document_, node.left, sizeof(FunctionArgList)));
      used = head.count;
      code = calls_->Fold(pool_, node.op, head.sub_code, values_.Top(used), head.count, answer);
    } else {
      used = 2;
      code = Operator(pool_, node.op, values_.Top(2)[0], values_.Top(2)[1], answer);
    }
    if (code != kOk) return code;
    values_.Drop(used);
    return PushValue(answer);
  }

  const CBaseBson& document_;
  CTrelunBufferPool& pool_;
  const CallFolder* calls_;
  GrowingStack<Step> steps_;
  GrowingStack<ValueCell> values_;
  size_t visits_left_;
};

}  // namespace

int32_t EvaluateFunctionNode(const CBaseBson& document, CTrelunBufferPool& pool, uint32_t node, ValueCell& result,
                             const CallFolder* calls) {
  if (node == 0) {
    ReplaceValue(result, IntCell(1));
    return kOk;
  }
  Folder folder(document, pool, calls);
  return folder.Run(node, result);
}

}  // namespace trelun
