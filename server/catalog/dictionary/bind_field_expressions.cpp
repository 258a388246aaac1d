#include "server/catalog/dictionary/bind_field_expressions.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {
namespace {

// The deepest nesting of sub-expressions a parsed statement can hold.
constexpr uint32_t kMaxNesting = 256;
// Operand kind of a value node that names a global system variable; bound
// like a plain value when it carries a column reference.
constexpr uint8_t kOperandIsGlobalValue = 9;
constexpr uint8_t kColumnReference = 1;
constexpr uint32_t kReservedColumn = 254;

struct BindContext {
  const ObjectInfo* object;
  uint32_t depth;
  uint32_t visits_left;  // a tree visits each of its records once at most
};

void BindValue(const ExprBytes& expr, uint32_t position, const ObjectInfo& object) {
  uint8_t* head = expr.At(position, sizeof(OperandRecord));
  if (head == nullptr) return;
  const auto operand = LoadRecord<OperandRecord>(head);
  if (operand.kind != kColumnReference || operand.length <= 0) return;
  const uint8_t* text = expr.At(position + sizeof(OperandRecord), static_cast<uint32_t>(operand.length));
  if (text == nullptr) return;
  char name[kFieldNameSize + 1] = {};
  const size_t length = strnlen(reinterpret_cast<const char*>(text), static_cast<size_t>(operand.length));
  uint8_t column = 0;
  if (length <= kFieldNameSize) {
    std::memcpy(name, text, length);
    column = object.m_mapFieldName.Find(name);
  }
  head[offsetof(OperandRecord, column_number)] = column;
}

int32_t BindOperand(const ExprBytes& expr, uint8_t kind, uint32_t position, bool* stop, void* memory) {
  auto* context = static_cast<BindContext*>(memory);
  if (context->visits_left == 0) return kInvalidData;
  --context->visits_left;
  if (kind == kOperandIsNode) {
    if (context->depth == kMaxNesting) return kInvalidData;
    ++context->depth;
    const int32_t result = WalkConditionTree(expr, position, &BindOperand, stop, memory);
    --context->depth;
    return result;
  }
  if (kind == kOperandIsValue || kind == kOperandIsGlobalValue) BindValue(expr, position, *context->object);
  return kOk;
}

}  // namespace

int32_t BindFieldExpressions(ObjectInfo& object) {
  if (object.m_pTableSchema == nullptr || object.m_pFieldInfo == nullptr) return kOk;
  for (uint32_t k = 0; k < object.m_nFieldNum && k < object.m_nFieldArraySize; ++k) {
    const uint32_t c = object.m_pFieldInfo[k].m_nFieldNo;
    if (c == 0 || c == kReservedColumn || !IsExpressionField(object, c)) continue;
    const GeneratedColumnExpr& generated = *object.m_pTableSchema->m_pTableFieldInfo[c - 1].m_pGenerated;
    if (generated.m_pExpr == nullptr || generated.m_nExprLen <= 0 || generated.m_nExprRoot <= 0) continue;
    const ExprBytes expr{generated.m_pExpr, static_cast<uint32_t>(generated.m_nExprLen)};
    BindContext context{&object, 0, expr.size};
    bool stop = false;
    const int32_t result = WalkConditionTree(expr, static_cast<uint32_t>(generated.m_nExprRoot), &BindOperand,
                                             &stop, &context);
    if (result != kOk) return result;
  }
  return kOk;
}

}  // namespace trelun
