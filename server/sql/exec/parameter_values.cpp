/*
 * Puts parameter values into a statement's arena. BindParameterValues turns each parameter operand
 * into a frozen variable whose `stored` names a list of one value; RewriteParameterValues later
 * writes new values into those lists and leaves the operands as they are. Both go record by
 * record, so an error partway leaves the earlier records changed.
 */
#include "server/sql/exec/parameter_values.h"

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/frozen_variable.h"

namespace trelun {
namespace {

// The operand record at `record` when it is of `kind`.
bool LoadOperand(const ExprEvaluator& evaluator, uint32_t record, OperandKind kind, FrozenVariable& out) {
  const uint8_t* place = evaluator.At(record, sizeof(FrozenVariable));
  if (place == nullptr) return false;
  // A copy: changes to `out` reach the arena only through StoreRecord.
  out = LoadRecord<FrozenVariable>(place);
  return out.kind == static_cast<uint8_t>(kind);
}

}  // namespace

int32_t BindParameterValues(CServiceBson& arena, std::span<const uint32_t> records, std::span<const ValueCell> values) {
  if (records.size() != values.size()) return kBadArgument;
  ExprEvaluator evaluator;
  evaluator.arena = &arena;
  for (size_t k = 0; k < records.size(); ++k) {
    FrozenVariable frozen{};
    if (!LoadOperand(evaluator, records[k], OperandKind::kParameter, frozen)) return kBadArgument;
    ValueCell value = values[k];
    uint32_t stored = 0;
    // The value is stored before the operand is rewritten, so when the store fails the record is
    // still a parameter.
    if (int32_t code = evaluator.StoreValueList(ValueList{1, &value}, stored); code != kOk) return code;
    frozen.kind = static_cast<uint8_t>(OperandKind::kFrozenVariable);
    frozen.type = static_cast<uint8_t>(value.type);
    frozen.stored = stored;
    // The arena may have moved while the value was stored.
    uint8_t* again = evaluator.At(records[k], sizeof(FrozenVariable));
    if (again == nullptr) return kBadArgument;
    StoreRecord(again, frozen);
  }
  return kOk;
}

int32_t RewriteParameterValues(CServiceBson& arena, std::span<const uint32_t> records,
                               std::span<const ValueCell> values) {
  if (records.size() != values.size()) return kBadArgument;
  ExprEvaluator evaluator;
  evaluator.arena = &arena;
  for (size_t k = 0; k < records.size(); ++k) {
    FrozenVariable frozen{};
    const ValueCell& value = values[k];
    // The operand's type was fixed when it was bound and is not rewritten here, so a value of
    // another type is refused: an operand frozen as Bigint does not take a Double.
    if (!LoadOperand(evaluator, records[k], OperandKind::kFrozenVariable, frozen) ||
        frozen.type != static_cast<uint8_t>(value.type) || value.type == ValueType::HexLiteral) {
      return kBadArgument;
    }
    const uint8_t* list = evaluator.At(frozen.stored, static_cast<uint32_t>(DocumentValueList::SizeFor(1)));
    // The first byte is the list's count; it must be 1 before cell 0 is overwritten.
    if (list == nullptr || list[0] != 1) return kBadArgument;
    // The list stays where binding put it: every copy of the operand names it.
    if (int32_t code = evaluator.StoreListCell(frozen.stored, 0, value); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
