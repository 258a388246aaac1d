#include "server/sql/binder/plain_column_binder.h"

#include <strings.h>

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/condition_walk.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/exec/column_reference.h"

namespace trelun {
namespace {

constexpr uint8_t kListValueOperand = 9;

struct ColumnMatch {
  const ObjectInfo* table = nullptr;
  uint8_t table_number = 0;
  uint8_t column = 0;
};

// The column of `table` named `name` (no case), 0 when none.
uint8_t FindColumn(const ObjectInfo& table, const char* name, size_t length) {
  if (table.m_pFieldInfo == nullptr) return 0;
  for (uint32_t i = 0; i < table.m_nFieldArraySize; ++i) {
    const FieldInfo& field = table.m_pFieldInfo[i];
    if (field.m_nFieldNo != 0 && strnlen(field.m_sFieldName, kFieldNameSize) == length &&
        strncasecmp(field.m_sFieldName, name, length) == 0) {
      return field.m_nFieldNo;
    }
  }
  return 0;
}

int32_t BindOperand(const ExprBytes& expr, uint8_t kind, uint32_t position, bool*, void* context) {
  if (kind != kOperandIsValue && kind != kListValueOperand) return kOk;
  auto& manager = *static_cast<CExecutePlanManager*>(context);
  uint8_t* record = expr.At(position, sizeof(ColumnReference));
  if (record == nullptr || !IsColumnReference(record)) return kOk;
  ColumnReference reference{};
  std::memcpy(&reference, record, sizeof reference);
  if (reference.all_columns != 0 || reference.length <= 0) return kOk;
  const char* name = reinterpret_cast<const char*>(expr.At(position + uint32_t{sizeof reference},
                                                           static_cast<uint32_t>(reference.length)));
  if (name == nullptr) return kInvalidExpression;
  const size_t length = strnlen(name, static_cast<size_t>(reference.length));
  ColumnMatch match;
  QueryBlock block{};
  if (!manager.view().Load(manager.current_block(), block)) return kUnknownColumn;
  uint32_t item = block.first_table_ref;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    TableRef ref{};
    if (!manager.view().Load(item, ref)) break;
    item = ref.next;
    if (reference.table_number != 0 && ref.table_number != reference.table_number) continue;
    const ObjectInfo* table = manager.SlotObject(ref.table_number);
    if (table == nullptr || table->m_nObjectID == kDerivedTableObjectId) continue;
    const uint8_t column = FindColumn(*table, name, length);
    if (column == 0) continue;
    if (match.table != nullptr) return kAmbiguousColumn;
    match = {table, ref.table_number, column};
  }
  if (match.table == nullptr) return kUnknownColumn;
  reference.query_level = static_cast<uint8_t>(manager.query_level());
  reference.column = match.column;
  reference.table_number = match.table_number;
  reference.object_kind = match.table->m_nObjectType;
  reference.object_id = match.table->m_nObjectID;
  std::memcpy(record, &reference, sizeof reference);
  return kOk;
}

}  // namespace

int32_t PlainColumnBinder::BindExpression(CExecutePlanManager& manager, uint32_t root) {
  CServiceBson* arena = manager.view().arena();
  if (arena == nullptr || arena->GetBuffer() == nullptr) return kNullArgument;
  // Positions of the walk count from the document's base.
  const ExprBytes expr{arena->GetBuffer() + arena->BaseOffset(), manager.view().UsedSize()};
  bool stop = false;
  return WalkExpressionTree(expr, root, BindOperand, &stop, &manager);
}

}  // namespace trelun
