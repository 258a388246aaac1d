#include "server/host/select_list_columns.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

// Where binding leaves an expression node's result type.
constexpr size_t kResultTypeByte = 3;

// The operand a select item is when it is one alone (a column, a
// literal), and where it lies; false for any other expression.
bool BareOperand(const ExprEvaluator& evaluator, const SelectItem& item, OperandRecord* operand, uint32_t* at) {
  const uint8_t* node_place = item.expression != 0 ? evaluator.At(item.expression, sizeof(ExprNodeRecord)) : nullptr;
  if (node_place == nullptr) return false;
  const auto node = LoadRecord<ExprNodeRecord>(node_place);
  if (node.left_kind != kOperandIsValue || node.right_kind != kNoRightOperand || node.left == 0) return false;
  const uint8_t* operand_place = evaluator.At(node.left, sizeof(OperandRecord));
  if (operand_place == nullptr) return false;
  *operand = LoadRecord<OperandRecord>(operand_place);
  *at = node.left;
  return true;
}

// The type a select item has before any row is seen: a bare column's
// stored type, so that an empty result, or one whose first value is NULL,
// still describes an INT column as INT; Null for a NULL literal alone
// (a column of type NULL, as MySQL has it); None for any other expression.
ValueType ItemStaticType(const ExprEvaluator& evaluator, const SelectItem& item) {
  OperandRecord operand{};
  uint32_t at = 0;
  if (!BareOperand(evaluator, item, &operand, &at)) return ValueType::None;
  const auto type = static_cast<ValueType>(operand.type);
  if (operand.kind == static_cast<uint8_t>(OperandKind::kColumn)) return type;
  const bool null_literal = operand.kind == static_cast<uint8_t>(OperandKind::kLiteral) && type == ValueType::Null;
  return null_literal ? ValueType::Null : ValueType::None;
}

// The stored column a select item is alone (a column of a user table, not
// a derived table's or a view's); null for any other item.
const FieldInfo* BareTableColumn(const ExprEvaluator& evaluator, const SelectItem& item,
                                 const CDictionaryManage* dictionary, const ObjectInfo** table) {
  OperandRecord operand{};
  uint32_t at = 0;
  if (dictionary == nullptr || !BareOperand(evaluator, item, &operand, &at) ||
      operand.kind != static_cast<uint8_t>(OperandKind::kColumn)) {
    return nullptr;
  }
  const uint8_t* place = evaluator.At(at, sizeof(ColumnReference));
  if (place == nullptr) return nullptr;
  const auto reference = LoadRecord<ColumnReference>(place);
  if (reference.object_id < kFirstUserObjectId || reference.column == 0) return nullptr;
  // column->>path is the text of a value read from the column (column->path
  // a JSON value, as the column is).
  if (reference.path_form == kPathUnquoteArrowForm) return nullptr;
  *table = dictionary->FindObjectByID(reference.object_id);
  if (*table == nullptr || (*table)->m_pFieldInfo == nullptr) return nullptr;
  for (uint32_t i = 0; i < (*table)->m_nFieldArraySize; ++i) {
    const FieldInfo& field = (*table)->m_pFieldInfo[i];
    if (field.m_nFieldNo == reference.column) return &field;
  }
  return nullptr;
}

// The name of an item without alias that is a quoted string alone: its
// value, as MySQL names it (SELECT 'abc' gives the column abc); false for
// any other item.
bool StringLiteralName(const ExprEvaluator& evaluator, const SelectItem& item, std::string* name) {
  OperandRecord operand{};
  uint32_t at = 0;
  if (!BareOperand(evaluator, item, &operand, &at) || operand.kind != static_cast<uint8_t>(OperandKind::kLiteral) ||
      operand.string_literal != 1 || operand.length < 0) {
    return false;
  }
  if (operand.length == 0) {  // ''
    name->clear();
    return true;
  }
  const auto size = static_cast<uint32_t>(operand.length);
  const char* chars = reinterpret_cast<const char*>(evaluator.At(at + uint32_t{sizeof operand}, size));
  if (chars == nullptr) return false;
  name->assign(chars, strnlen(chars, size - 1));
  return true;
}

// The type binding gave the item's expression.
ValueType BoundType(const ExprEvaluator& evaluator, const SelectItem& item) {
  const uint8_t* node = item.expression != 0 ? evaluator.At(item.expression, sizeof(ExprNodeRecord)) : nullptr;
  return node != nullptr ? static_cast<ValueType>(node[kResultTypeByte]) : ValueType::None;
}

}  // namespace

int32_t ReadSelectListColumns(const ExprEvaluator& evaluator, uint32_t query_block, const CDictionaryManage* dictionary,
                              SelectListColumns* out) {
  out->names.clear();
  out->types.clear();
  out->stored.clear();
  const uint8_t* block_place = evaluator.At(query_block, sizeof(QueryBlock));
  if (block_place == nullptr) return kInvalidExpression;
  const auto query = LoadRecord<QueryBlock>(block_place);
  for (uint32_t handle = query.first_select_item; handle != 0;) {
    const uint8_t* place = evaluator.At(handle, sizeof(SelectItem));
    if (place == nullptr) return kInvalidExpression;
    const auto item = LoadRecord<SelectItem>(place);
    if (item.hidden == 0) {
      const bool aliased = item.alias != 0 && item.alias_size > 1;
      const uint32_t text = aliased ? item.alias : item.text;
      const uint32_t size = aliased ? item.alias_size : item.text_size;
      const char* chars = text != 0 && size > 0 ? reinterpret_cast<const char*>(evaluator.At(text, size)) : nullptr;
      out->names.emplace_back(chars != nullptr ? std::string(ReadTextField(chars, size - 1)) : std::string());
      if (!aliased) (void)StringLiteralName(evaluator, item, &out->names.back());  // else the text stays the name
      const ValueType stored_type = ItemStaticType(evaluator, item);
      out->types.push_back(stored_type != ValueType::None ? stored_type : BoundType(evaluator, item));
      const ObjectInfo* table = nullptr;
      const FieldInfo* field = BareTableColumn(evaluator, item, dictionary, &table);
      out->stored.emplace_back(field, table);
    }
    handle = item.next;
  }
  return kOk;
}

}  // namespace trelun
