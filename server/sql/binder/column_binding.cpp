// Column binding and expression typing: every name of an expression tree
// becomes a column of one table of the innermost scope that has it (or a
// pseudo-column, or the select item an alias names), and every node gets
// the type it produces.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/catalog_base/column_collation.h"
#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/parse/function_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/constant_folding.h"
#include "core/text/collation_ids.h"
#include "core/text/column_charset.h"
#include "core/values/cell/text_order_of.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/column_charset_of.h"
#include "server/sql/binder/operator_result_type.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/frozen_variable.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/functions/call_function.h"
#include "server/sql/functions/clock_functions.h"
#include "server/sql/functions/result_types.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"
#include "server/system/accounts/privilege_bits.h"

namespace trelun {
namespace {

constexpr uint32_t kNameLimit = 254;
constexpr uint8_t kMaxArguments = 255;
// IN-list kinds folding leaves: a hash set, a stored value list.
constexpr uint8_t kInListPrebuiltSet = 4;
constexpr uint8_t kInListStoredValues = 8;

struct PseudoColumn {
  const char* name;
  uint8_t column;
};
constexpr PseudoColumn kPseudoColumns[] = {
    {"ROWID", kRowIdColumn},
    {"ROWNUM", kRowNumberColumn},
    {"ROWTIMESTAMP", kRowTimestampColumn},
};

uint8_t PseudoColumnOf(const char* name) {
  for (const PseudoColumn& pseudo : kPseudoColumns) {
    if (strcasecmp(name, pseudo.name) == 0) return pseudo.column;
  }
  return 0;
}

// The column of `table` named `name` (no case), 0 when none.
const FieldInfo* FindField(const ObjectInfo& table, const char* name) {
  if (table.m_pFieldInfo == nullptr) return nullptr;
  const size_t length = std::strlen(name);
  for (uint32_t i = 0; i < table.m_nFieldArraySize; ++i) {
    const FieldInfo& field = table.m_pFieldInfo[i];
    if (field.m_nFieldNo != 0 && strnlen(field.m_sFieldName, kFieldNameSize) == length &&
        strncasecmp(field.m_sFieldName, name, length) == 0) {
      return &field;
    }
  }
  return nullptr;
}

// The column of `table` numbered `column`, null when none.
const FieldInfo* FieldNumbered(const ObjectInfo& table, uint8_t column) {
  for (uint32_t i = 0; table.m_pFieldInfo != nullptr && column != 0 && i < table.m_nFieldArraySize; ++i) {
    if (table.m_pFieldInfo[i].m_nFieldNo == column) return &table.m_pFieldInfo[i];
  }
  return nullptr;
}

// The definition of a stored table's column, or null.
const TableFieldInfo* StoredColumn(const ObjectInfo* table, uint8_t column) {
  if (table == nullptr || column == 0 || column > table->m_nFieldNum || table->m_pTableSchema == nullptr ||
      table->m_pTableSchema->m_pTableFieldInfo == nullptr) {
    return nullptr;
  }
  return &table->m_pTableSchema->m_pTableFieldInfo[column - 1];
}

// How the texts of a column of a stored table order.
TextOrder ColumnTextOrder(const ObjectInfo* table, uint8_t column) {
  const TableFieldInfo* field = StoredColumn(table, column);
  return field != nullptr ? ColumnTextOrder(*field) : TextOrder::kCollation;
}

// The character set of a stored table's text column; 0 for another column.
uint8_t StoredColumnCharset(const ObjectInfo* table, uint8_t column) {
  const TableFieldInfo* field = StoredColumn(table, column);
  return field != nullptr ? ColumnCharset(*field) : 0;
}


// Where a name was found.
struct ColumnMatch {
  bool found = false;
  uint8_t column = 0;
  uint8_t table_number = 0;
  uint8_t object_kind = 0;
  int32_t object_id = 0;
  ValueType type = ValueType::None;
  const ObjectInfo* table = nullptr;
};

// ROWNUM is reported as a bound wherever it is written, so that no
// operator takes it as a value; the type it keeps outside conditions is
// BIGINT.
ValueType PseudoColumnType(uint8_t column) {
  if (column == kRowTimestampColumn) return ValueType::DateTime;
  if (column == kRowNumberColumn) return kRownumType;
  return ValueType::Bigint;
}

ValueType StoredType(ValueType type, bool condition) {
  return type == kRownumType && !condition ? ValueType::Bigint : type;
}

// The parser's introducer mark of a hexadecimal string (X'..').
constexpr uint8_t kHexStringMark = 255;

// An X'..' literal is bytes, but arithmetic reads it as the exact number
// they spell, as a 0x.. literal: typed as one there.
ValueType ArithmeticOperandType(const DocumentView& view, uint8_t kind, uint32_t handle, ValueType type) {
  OperandRecord operand{};
  if (type != ValueType::Varchar || kind != kOperandIsValue || !view.Load(handle, operand)) return type;
  const bool hex_string = operand.kind == static_cast<uint8_t>(OperandKind::kLiteral) &&
                          operand.introducer == kHexStringMark;
  return hex_string ? ValueType::HexLiteral : type;
}

bool IsArithmetic(uint8_t op) {
  using namespace node_operator;
  return op == kAdd || op == kSubtract || op == kMultiply || op == kDivide || op == kModulo ||
         op == kReverseSubtract;
}

// The unit of an INTERVAL operand (the parser gives the call its unit as
// sub-code); 0 when the operand is no INTERVAL.
uint8_t IntervalOperandUnit(const DocumentView& view, uint8_t kind, uint32_t handle) {
  ExprNodeRecord n{};
  FunctionArgList call{};
  if (kind != kOperandIsNode || !view.Load(handle, n) || n.left_kind != kOperandIsCall ||
      n.op != function_code::kInterval || !view.Load(n.left, call)) {
    return 0;
  }
  return call.sub_code;
}

// `d + INTERVAL`, `INTERVAL + d` and `d - INTERVAL` move a date: typed as
// DATE_ADD is, by the date's type and the interval's unit. False for any
// other operation.
bool DateMoveType(const DocumentView& view, const ExprNodeRecord& n, ValueType left, ValueType right,
                  ValueType& type) {
  if (n.op != node_operator::kAdd && n.op != node_operator::kSubtract) return false;
  if (left == kRownumType || right == kRownumType) return false;  // refused as arithmetic
  if (const uint8_t unit = IntervalOperandUnit(view, n.right_kind, n.right); unit != 0) {
    type = MovedDateType(left, unit);
    return true;
  }
  const uint8_t unit = IntervalOperandUnit(view, n.left_kind, n.left);
  if (unit == 0 || n.op != node_operator::kAdd) return false;
  type = MovedDateType(right, unit);
  return true;
}

}  // namespace

int32_t CExecutePlanManager::BindExpression(uint32_t root, ValueType& type) {
  type = ValueType::None;
  if (root == 0) return kNullArgument;
  return BindNode(root, 0, type);
}

int32_t CExecutePlanManager::BindNode(uint32_t node, uint32_t depth, ValueType& type) {
  if (depth >= kMaxExpressionDepth) return kInvalidExpression;
  ExprNodeRecord n{};
  if (!view_.Load(node, n)) return kInvalidExpression;
  if (n.left_kind == kOperandIsCall) return BindCallNode(node, n.left, n.op, depth, type);
  ValueType left = ValueType::None;
  ValueType right = ValueType::None;
  // The variable an assignment sets is no value to bind.
  const bool assigned_variable = n.op == node_operator::kAssign && n.left_kind == kOperandIsValue;
  if (assigned_variable) assigns_variable_ = true;
  if (!assigned_variable) {
    if (int32_t rc = BindOperand(n.left_kind, n.left, depth + 1, left); rc != kOk) return rc;
  }
  if (n.op == kNodeOperatorIn || n.op == kNodeOperatorNotIn) {
    if (int32_t rc = BindInList(n.right, depth + 1); rc != kOk) return rc;
    right = ValueType::Int;
  } else if (n.right_kind != kNoRightOperand) {
    if (int32_t rc = BindOperand(n.right_kind, n.right, depth + 1, right); rc != kOk) return rc;
  }
  if (IsArithmetic(n.op)) {
    left = ArithmeticOperandType(view_, n.left_kind, n.left, left);
    right = ArithmeticOperandType(view_, n.right_kind, n.right, right);
  }
  if (!DateMoveType(view_, n, left, right, type)) {
    if (int32_t rc = OperatorResultType(n.op, left, right, type); rc != kOk) return rc;
  }
  type = StoredType(type, binding_condition_);
  // Binding may have rewritten an operand (an alias): store both sides.
  ExprNodeRecord stored{};
  if (!view_.Load(node, stored)) return kInvalidExpression;
  stored.left_kind = n.left_kind;
  stored.left = n.left;
  stored.right_kind = n.right_kind;
  stored.right = n.right;
  stored.reserved[kResultTypeByte - offsetof(ExprNodeRecord, reserved)] = static_cast<uint8_t>(type);
  (void)view_.Store(node, stored);  // loaded above
  return kOk;
}

uint8_t CExecutePlanManager::ArgumentColumnCharset(uint32_t arguments, bool collation) const {
  uint32_t entry_handle = 0;
  FunctionArgEntry entry{};
  ColumnReference reference{};
  if (!view_.LoadArgument(arguments, 0, entry_handle, entry) || entry.kind != kArgIsOperand ||
      !view_.Load(entry.offset, reference) || reference.kind != static_cast<uint8_t>(OperandKind::kColumn) ||
      reference.path_form != 0 || reference.query_level != query_level_) {
    return 0;
  }
  const ObjectInfo* table = SlotObject(reference.table_number);
  const TableFieldInfo* field = StoredColumn(table, reference.column);
  if (field == nullptr || field->m_bBinary != 0 || field->m_nCharset == kBinaryCharsetId) return 0;
  const auto type = static_cast<ValueType>(reference.type);
  if (type != ValueType::Char && type != ValueType::Varchar && type != ValueType::Clob) return 0;
  // The collation the catalogue views give the column.
  if (collation) return ColumnCollationOf(*table, *field);
  return field->m_nCharset;
}

int32_t CExecutePlanManager::BindCallNode(uint32_t node, uint32_t arguments, uint8_t code, uint32_t depth,
                                          ValueType& type) {
  // A call may read the clock, the session or a sequence, or fold to a
  // value of this execution.
  keepable_ = false;
  FunctionArgList head{};
  if (!view_.Load(arguments, head)) return kInvalidExpression;
  ValueType types[kMaxArguments] = {};
  uint8_t first_digits = 0;
  uint8_t chosen_decimal = 0;
  for (uint32_t k = 0; k < head.count; ++k) {
    uint32_t entry_handle = 0;
    FunctionArgEntry entry{};
    if (!view_.LoadArgument(arguments, k, entry_handle, entry)) return kInvalidExpression;
    uint8_t kind = entry.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue;
    if (int32_t rc = BindOperand(kind, entry.offset, depth + 1, types[k]); rc != kOk) return rc;
    types[k] = StoredType(types[k], false);  // an argument is a value
    if (k == 0 && types[k] == ValueType::DateTime) first_digits = DeclaredFractionDigits(kind, entry.offset);
    if (types[k] == ValueType::Decimal && IsChosenResultArgument(code, static_cast<uint8_t>(k), head.count)) {
      chosen_decimal = std::max(chosen_decimal, DeclaredDecimal(kind, entry.offset));
    }
    entry.kind = kind == kOperandIsNode ? kArgIsNode : kArgIsOperand;
    (void)view_.Store(entry_handle, entry);  // loaded above
  }
  // UNIX_TIMESTAMP of a DATETIME(n) is a DECIMAL of n digits: the call
  // carries n in its sub-code, so that the body gives the declared type.
  if (code == function_code::kUnixTimestamp && head.sub_code != first_digits) {
    head.sub_code = first_digits;
    (void)view_.Store(arguments, head);  // loaded above
  }
  // LENGTH, BIT_LENGTH and HEX of a text column count and show the bytes of
  // the column's set (its texts are held as UTF-8): the call carries it.
  if (MeasuresColumnBytes(code) && head.count == 1) {
    const uint8_t charset = ArgumentColumnCharset(arguments, code == function_code::kCollation);
    if (head.call_flag != charset) {
      head.call_flag = charset;
      (void)view_.Store(arguments, head);  // loaded above
    }
  }
  // IF, IFNULL, COALESCE and CASE give a DECIMAL of their DECIMAL column's
  // scale on every row, also where that column is NULL: the call carries it.
  if (chosen_decimal != 0 && head.call_flag != chosen_decimal) {
    head.call_flag = chosen_decimal;
    (void)view_.Store(arguments, head);  // loaded above
  }
  // A call the function table cannot type stays untyped: it is typed by
  // its value when it runs.
  if (GetFunctionResultType(code, head.sub_code, types, head.count, type) != kOk) {
    type = ValueType::None;
  }
  uint8_t* place = view_.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  place[kResultTypeByte] = static_cast<uint8_t>(type);
  return kOk;
}

namespace {

// The fraction digits NOW(n) and SYSDATE(n) at `node` declare: their
// constant n; 0 for any other node.
uint8_t ClockFractionDigits(const DocumentView& view, const CServiceBson& document, uint32_t node) {
  ExprNodeRecord n{};
  FunctionArgList call{};
  if (!view.Load(node, n) || n.left_kind != kOperandIsCall || n.op != function_code::kNow ||
      !view.Load(n.left, call) || call.count != 1) {
    return 0;
  }
  uint32_t entry_handle = 0;
  FunctionArgEntry entry{};
  if (!view.LoadArgument(n.left, 0, entry_handle, entry)) return 0;
  uint32_t operand = entry.offset;
  ExprNodeRecord wrapper{};
  if (entry.kind == kArgIsNode) {  // a constant the parser kept in a node of its own
    if (!view.Load(operand, wrapper) || wrapper.op != 0 || wrapper.left_kind != kOperandIsValue ||
        wrapper.right_kind != kNoRightOperand) {
      return 0;
    }
    operand = wrapper.left;
  }
  ValueCell digits{};
  if (ReadLiteralOperand(document, operand, digits) != kOk) return 0;
  const int64_t value = digits.type == ValueType::Int      ? digits.Int()
                        : digits.type == ValueType::Bigint ? digits.Bigint()
                                                           : 0;
  return value > 0 && value <= kMostFractionDigits ? static_cast<uint8_t>(value) : 0;
}

}  // namespace

const FieldInfo* CExecutePlanManager::OperandField(uint8_t kind, uint32_t handle) const {
  ColumnReference reference{};
  if (kind != kOperandIsValue || !view_.Load(handle, reference) ||
      reference.kind != static_cast<uint8_t>(OperandKind::kColumn) || reference.table_number == 0) {
    return nullptr;
  }
  const ObjectInfo* table = SlotObject(reference.table_number);
  return table != nullptr ? FieldNumbered(*table, reference.column) : nullptr;
}

uint8_t CExecutePlanManager::DeclaredFractionDigits(uint8_t kind, uint32_t handle) const {
  if (kind == kOperandIsNode) return arena_ != nullptr ? ClockFractionDigits(view_, *arena_, handle) : 0;
  const FieldInfo* field = OperandField(kind, handle);
  const bool datetime = field != nullptr && static_cast<ValueType>(field->m_nValueType) == ValueType::DateTime;
  return datetime ? field->m_nScale : 0;
}

uint8_t CExecutePlanManager::DeclaredDecimal(uint8_t kind, uint32_t handle) const {
  const FieldInfo* field = OperandField(kind, handle);
  const bool decimal = field != nullptr && static_cast<ValueType>(field->m_nValueType) == ValueType::Decimal;
  return decimal ? static_cast<uint8_t>(field->m_nScale + 1) : 0;
}

int32_t CExecutePlanManager::BindOperand(uint8_t& kind, uint32_t& handle, uint32_t depth, ValueType& type) {
  type = ValueType::None;
  switch (kind) {
    case kOperandIsNode:
      return BindNode(handle, depth, type);
    case kOperandIsValue:
    case kOperandIsJsonDocument: {
      OperandRecord operand{};
      if (!view_.Load(handle, operand)) return kInvalidExpression;
      if (operand.kind != static_cast<uint8_t>(OperandKind::kColumn)) {
        if (IsVariableOperand(operand)) {
          variable_operands_.push_back(handle);
          keepable_ = false;
        }
        type = static_cast<ValueType>(operand.type);
        return kOk;
      }
      uint32_t alias = 0;
      if (int32_t rc = BindColumn(handle, type, alias); rc != kOk) return rc;
      if (alias == 0) return kOk;
      // The name is a select item's alias: the operand becomes its
      // expression, bound already with the select list.
      kind = kOperandIsNode;
      handle = alias;
      const bool aliases = aliases_allowed_;
      aliases_allowed_ = false;
      const int32_t rc = BindNode(alias, depth, type);
      aliases_allowed_ = aliases;
      return rc;
    }
    case kOperandIsSubquery:
      return BindSubquery(handle, type);
    case kNoRightOperand:
      return kOk;
    case kOperandIsStoredValue: {
      const uint8_t* stored = view_.At(handle, DocumentValueList::SizeFor(1));
      if (stored == nullptr) return kInvalidExpression;
      type = static_cast<ValueType>(stored[DocumentValueList::kCellsOffset + offsetof(ValueCell, type)]);
      return kOk;
    }
    default:
      return kInvalidExpression;
  }
}

int32_t CExecutePlanManager::BindInList(uint32_t record, uint32_t depth) {
  InListRecord list{};
  if (!view_.Load(record, list)) return kInvalidExpression;
  if (list.kind == kInListSubquery) {
    uint32_t block = 0;
    if (!view_.Load(record + uint32_t{sizeof list}, block)) return kInvalidExpression;
    ValueType type = ValueType::None;
    return BindSubquery(block, type);
  }
  // A list folded into a set was bound before (an alias used twice).
  if (list.kind == kInListPrebuiltSet || list.kind == kInListStoredValues) return kOk;
  if (list.kind != kInListValues) return kInvalidExpression;
  for (uint32_t k = 0; k < list.count; ++k) {
    uint32_t root = 0;
    if (!view_.Load(record + uint32_t{sizeof list} + 4 * k, root)) return kInvalidExpression;
    ValueType type = ValueType::None;
    if (int32_t rc = BindNode(root, depth, type); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CExecutePlanManager::BindSubquery(uint32_t block, ValueType& type) {
  type = ValueType::None;
  keepable_ = false;  // an uncorrelated one runs while it is bound
  if (std::find(bound_subqueries_.begin(), bound_subqueries_.end(), block) == bound_subqueries_.end()) {
    if (int32_t rc = BindUnionChain(block); rc != kOk) return rc;
    bound_subqueries_.push_back(block);
  }
  QueryBlock b{};
  if (!view_.Load(block, b)) return kInvalidExpression;
  uint32_t item = b.first_select_item;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) break;
    if (select.hidden == 0) {
      const uint8_t* node = view_.At(select.expression, sizeof(ExprNodeRecord));
      if (node != nullptr) type = static_cast<ValueType>(node[kResultTypeByte]);
      break;
    }
    item = select.next;
  }
  return kOk;
}

uint32_t CExecutePlanManager::DerivedSelectList(const TableRef& ref) const {
  QueryBlock block{};
  const uint32_t first = ref.kind == kTableRefDerived ? ref.name : FindCteQueryBlock(ref);
  return view_.Load(first, block) ? block.first_select_item : 0;
}

uint32_t CExecutePlanManager::FindAlias(const char* name) const {
  uint32_t item = alias_list_;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) return 0;
    if (select.alias != 0 && select.alias_size != 0) {
      const char* alias = view_.Text(select.alias, kNameLimit);
      if (alias != nullptr && strcasecmp(alias, name) == 0) return select.expression;
    }
    item = select.next;
  }
  return 0;
}

uint32_t CExecutePlanManager::HavingAlias(const char* name) const {
  QueryBlock block{};
  if (having_block_ == 0 || having_level_ != query_level_ || !view_.Load(having_block_, block)) return 0;
  const uint32_t alias = FindAlias(name);
  if (alias == 0 || block.group_by == 0) return alias;
  OrderList head{};
  if (!view_.Load(block.group_by, head)) return alias;
  for (uint32_t k = 0; k < head.count && k < kMaxChainLength; ++k) {
    OrderItem entry{};
    SelectItem item{};
    if (!view_.Load(head.entries + k * uint32_t{sizeof(OrderItem)}, entry) || !view_.Load(entry.select_item, item)) {
      continue;
    }
    if (item.expression == alias) continue;  // GROUP BY the alias itself
    const char* text = item.text != 0 ? view_.Text(item.text, kNameLimit) : nullptr;
    if (text != nullptr && strcasecmp(text, name) == 0) return 0;
  }
  return alias;
}

uint8_t ColumnNamed(const ObjectInfo& table, const char* name) {
  const FieldInfo* field = FindField(table, name);
  return field != nullptr ? field->m_nFieldNo : 0;
}

int32_t CExecutePlanManager::UnknownColumn(const char* name) { return Refuse(kUnknownColumn, "%s", name); }

int32_t CExecutePlanManager::CheckCollateOfColumn(const ObjectInfo* table, uint8_t column, uint8_t collation) {
  const uint8_t charset = StoredColumnCharset(table, column);
  if (charset == 0 || CharsetOfCollationId(collation) == charset) return kOk;
  const char* collation_name = CollationName(collation);
  const char* charset_name = CharsetName(charset);
  return Refuse(kCollationNotOfCharset, "'%s' is not valid for CHARACTER SET '%s'",
                collation_name != nullptr ? collation_name : "", charset_name != nullptr ? charset_name : "");
}

namespace {

// Searches the visible items of a derived table's select list for `name`:
// the item's 1-based place among all items and its type.
bool FindDerivedColumn(const DocumentView& view, uint32_t first_item, const char* name, ColumnMatch& match) {
  uint32_t item = first_item;
  for (uint32_t position = 1; item != 0 && position < kJsonDocumentColumn; ++position) {
    SelectItem select{};
    if (!view.Load(item, select)) return false;
    if (select.hidden == 0) {
      const bool aliased = select.alias != 0 && select.alias_size != 0;
      const char* shown = view.Text(aliased ? select.alias : select.text, kNameLimit);
      if (shown != nullptr && strcasecmp(shown, name) == 0) {
        match.column = static_cast<uint8_t>(position);
        const uint8_t* node = view.At(select.expression, sizeof(ExprNodeRecord));
        match.type = node != nullptr ? static_cast<ValueType>(node[kResultTypeByte]) : ValueType::None;
        return true;
      }
    }
    item = select.next;
  }
  return false;
}

}  // namespace

int32_t CExecutePlanManager::BindColumn(uint32_t operand, ValueType& type, uint32_t& alias_expression) {
  alias_expression = 0;
  ColumnReference reference{};
  if (!view_.Load(operand, reference)) return kInvalidExpression;
  if (reference.all_columns != 0) return kOk;  // COUNT(*) and stars: no column
  if (reference.query_level != 0) {            // bound before: an alias used twice
    type = static_cast<ValueType>(reference.type);
    return kOk;
  }
  const char* name = "";
  if (reference.length > 0) {
    name = view_.Text(operand + uint32_t{sizeof reference}, kNameLimit);
    if (name == nullptr) return kInvalidExpression;
  }
  const uint8_t pseudo = reference.column == kJsonDocumentColumn ? 0 : PseudoColumnOf(name);
  ColumnMatch match;
  uint32_t level = query_level_;
  if (aliases_allowed_ && pseudo == 0 && name[0] != '\0' && reference.table_number == 0 &&
      (alias_expression = HavingAlias(name)) != 0) {
    return kOk;
  }
  // Scopes from the innermost outwards; the first with the name wins.
  for (int32_t k = 0; k < scopes_.Count() - view_scope_floor_ && !match.found; ++k, --level) {
    // A select item's alias, where one may be named, goes before a column
    // of an outer level (a derived table's own columns among them).
    if (k == 1 && aliases_allowed_ && pseudo == 0 && name[0] != '\0' && (alias_expression = FindAlias(name)) != 0) {
      return kOk;
    }
    uint32_t item = ScopeFirstItem(k);
    for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
      TableRef ref{};
      if (!view_.Load(item, ref)) break;
      item = ref.next;
      if (reference.table_number != 0 && ref.table_number != reference.table_number) continue;
      ColumnMatch here;
      here.table_number = ref.table_number;
      const ObjectInfo* table = SlotObject(ref.table_number);
      if (pseudo != 0 || reference.column == kJsonDocumentColumn) {
        // Every table has these; the last FROM item of the scope wins.
        here.column = pseudo != 0 ? pseudo : kJsonDocumentColumn;
        here.type = pseudo != 0 ? PseudoColumnType(pseudo) : ValueType::Json;
        if (reference.column == kJsonDocumentColumn && match.found) return kFieldTableNotSpecified;
      } else if (ref.kind == kTableRefDerived || ref.kind == kTableRefWith) {
        // A table-only reference (COUNT(*)) names no column of it.
        if (name[0] != '\0') {
          const uint32_t list = DerivedSelectList(ref);
          if (!FindDerivedColumn(view_, list, name, here)) continue;
          if (reference.table_number == 0 && HiddenByJoin(ScopeBlock(k), ref.table_number, name)) continue;
          if (match.found) return Refuse(kFieldTableNotSpecified, "%s", name);
        }
      } else {
        if (table == nullptr) continue;
        const FieldInfo* field = name[0] == '\0' ? nullptr : FindField(*table, name);
        if (field == nullptr && name[0] != '\0') continue;
        if (field != nullptr && reference.table_number == 0 && HiddenByJoin(ScopeBlock(k), ref.table_number, name)) {
          continue;
        }
        if (match.found) return Refuse(kFieldTableNotSpecified, "%s", name);
        here.column = field != nullptr ? field->m_nFieldNo : 0;
        here.type = field != nullptr ? ColumnExpressionType(static_cast<ValueType>(field->m_nValueType))
                                     : ValueType::None;
      }
      here.found = true;
      here.table = table;
      if (table != nullptr) {
        here.object_kind = ref.kind == kTableRefDerived || ref.kind == kTableRefWith ? ref.kind : table->m_nObjectType;
        here.object_id = ref.kind == kTableRefDerived || ref.kind == kTableRefWith ? kDerivedTableObjectId
                                                                                    : table->m_nObjectID;
      } else if (ref.kind == kTableRefDerived || ref.kind == kTableRefWith) {
        here.object_kind = ref.kind;
        here.object_id = kDerivedTableObjectId;
      }
      match = here;
      // An empty name (a table-only reference) takes the first table.
      if (name[0] == '\0') break;
    }
    if (match.found) break;
  }
  if (!match.found) {
    if (pseudo != 0) {  // a block without tables still numbers its rows
      match = ColumnMatch{true, pseudo, 0, 0, 0, PseudoColumnType(pseudo), nullptr};
      level = query_level_;
    } else if (aliases_allowed_ && name[0] != '\0' && (alias_expression = FindAlias(name)) != 0) {
      return kOk;
    } else {
      return UnknownColumn(name);
    }
  }
  if (match.table != nullptr && match.column != 0 && match.column < kRowTimestampColumn &&
      ReadByColumn(match.table_number)) {
    if (int32_t rc = CheckColumnRight(*match.table, kPrivilegeSelect, match.column); rc != kOk) return rc;
  }
  // A column whose texts compare byte for byte says so on its reference:
  // comparisons, sorting and grouping of its values follow it. BINARY or a
  // COLLATE on the reference decides over the column's own collation.
  if (reference.introducer == kColumnComparesBytes) {
    reference.collation = kCollationBinary;
  } else if (CharsetOfCollationId(reference.introducer) != 0) {
    if (int32_t rc = CheckCollateOfColumn(match.table, match.column, reference.introducer); rc != kOk) return rc;
    reference.collation = CollationByteOf(CollationTextOrder(reference.introducer));
  } else {
    reference.collation = CollationByteOf(ColumnTextOrder(match.table, match.column));
  }
  // A column of a merged derived table or view reads its base column.
  if (ColumnReference base{}; MergedBaseColumn(match.table_number, match.column, base)) {
    match.table_number = base.table_number;
    match.column = base.column;
    match.object_kind = base.object_kind;
    match.object_id = base.object_id;
    reference.collation = base.collation;
  }
  // column->path reads a JSON value, column->>path its text.
  if (reference.path_form == kPathArrowForm) match.type = ValueType::Json;
  if (reference.path_form == kPathUnquoteArrowForm) match.type = ValueType::Varchar;
  reference.type = static_cast<uint8_t>(StoredType(match.type, binding_condition_));
  reference.query_level = static_cast<uint8_t>(level);
  reference.column = match.column;
  reference.table_number = match.table_number;
  reference.object_kind = match.object_kind;
  reference.object_id = match.object_id;
  (void)view_.Store(operand, reference);  // loaded above
  NoteReference(operand, match.column);
  type = match.type;
  if (!binding_condition_ && level == 1 && match.column != 0) return top_references_.Add(operand);
  return kOk;
}

}  // namespace trelun
