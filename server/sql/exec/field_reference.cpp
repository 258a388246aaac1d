/*
 * Packs a column reference into a local buffer and lets the evaluator read it as it reads a
 * record, so the value comes through GetRecordFieldValue.
 */
#include "server/sql/exec/field_reference.h"

#include "core/memory/unaligned.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/records/column_reference.h"

namespace trelun {

int32_t BuildFieldReference(ExprEvaluator& evaluator, uint8_t table_number, uint8_t column, ValueCell& out) {
  ColumnReference reference{};
  reference.kind = static_cast<uint8_t>(OperandKind::kColumn);
  reference.column = column;
  reference.table_number = table_number;
  // Without a current table, the object id and kind stay zero from the initialiser.
  if (evaluator.table != nullptr) {
    reference.object_id = evaluator.table->m_nObjectID;
    reference.object_kind = evaluator.table->m_nObjectType;
  }
  uint8_t record[sizeof(ColumnReference)];
  StoreRecord(record, reference);
  return evaluator.GetRecordFieldValue(record, out);
}

}  // namespace trelun
