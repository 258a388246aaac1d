// CREATE TABLE ... AS SELECT: the query is bound, a declared column that a
// select item names again gives way to it, each select item becomes a
// column (a source column's definition, or an expression's bound type and
// its heading as name), and an INSERT ... SELECT record fills the new
// columns from the select positions once the table exists.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/session/insert_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/binder/plan_manager.h"
#include "core/session/expression_class.h"
#include "core/parse/function_codes.h"
#include "core/text/text_field.h"
#include "server/storage/records/record_columns.h"
#include "core/session/constant_folding.h"
#include "core/values/cell/cell_views.h"
#include "core/values/conversions/member_text.h"
#include "server/sql/binder/derived_column_types.h"
#include "server/sql/functions/text_characters.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

struct SourceItem {
  std::string heading;
  uint8_t position = 0;  // among all select items, hidden ones counted
  BoundSelectItem item{};
};

// MySQL type codes of the columns an expression makes.
struct ExpressionColumnType {
  ValueType type;
  uint8_t type_code;
  int32_t length;
};
constexpr int8_t kWidestDecimalScale = 30;
constexpr ExpressionColumnType kExpressionTypes[] = {
    {ValueType::Int, 3, 11},          {ValueType::Bigint, 8, 20},     {ValueType::Double, 5, 22},
    {ValueType::Decimal, 246, 65},    {ValueType::Varchar, 253, 255}, {ValueType::Date, 10, 10},
    {ValueType::DateTime, 12, 19},    {ValueType::Time, 11, 10},      {ValueType::Blob, 252, 65535},
    {ValueType::Json, 245, 0},
};

constexpr uint32_t kMostUnsignedDepth = 64;

// Whether a BIGINT expression is unsigned as MySQL types it: an integer
// literal above 2^63 - 1, or a sum, difference or product with one.
bool IsUnsignedBigintExpression(const DocumentView& view, uint8_t kind, uint32_t handle, uint32_t depth) {
  if (depth > kMostUnsignedDepth) return false;
  if (kind == kOperandIsValue) {
    OperandRecord operand{};
    return view.Load(handle, operand) && operand.kind == static_cast<uint8_t>(OperandKind::kLiteral) &&
           operand.type == static_cast<uint8_t>(ValueType::Bigint) && operand.unsigned_integer != 0;
  }
  ExprNodeRecord n{};
  if (kind != kOperandIsNode || !view.Load(handle, n) || n.left_kind == kOperandIsCall) return false;
  namespace oc = operator_code;
  switch (n.op) {
    case oc::kValue:
    case oc::kParenthesis: return IsUnsignedBigintExpression(view, n.left_kind, n.left, depth + 1);
    case oc::kAdd:
    case oc::kSubtract:
    case oc::kMultiply:
      return IsUnsignedBigintExpression(view, n.left_kind, n.left, depth + 1) ||
             IsUnsignedBigintExpression(view, n.right_kind, n.right, depth + 1);
    default: return false;
  }
}


constexpr uint32_t kDeepestDerivedShape = 64;

// A stored column's shape: an ENUM or SET as the text of its members.
DerivedColumnShape StoredColumnShape(const TableFieldInfo& field) {
  DerivedColumnShape shape;
  shape.type_code = field.m_nMySQLType;
  shape.length = static_cast<int32_t>(field.m_nLength);
  shape.scale = static_cast<int8_t>(field.m_nScale);
  shape.nullable = field.m_bNullable != 0;
  shape.is_unsigned = field.m_bUnsigned != 0;
  if (shape.type_code == 247 || shape.type_code == 248) {
    shape.length = static_cast<int32_t>(MemberTextWidth(field, shape.type_code == 248));
  }
  // A declared DECIMAL keeps MySQL's old code 0; the rules read the new one.
  if (shape.type_code == 0) shape.type_code = 246;
  return shape;
}

// A literal's shape: a quoted text by its characters, an integer by its
// digits and sign; never NULL unless it is NULL.
bool LiteralShape(const DocumentView& view, uint32_t handle, DerivedColumnShape& shape) {
  ValueCell cell{};
  if (view.arena() == nullptr || ReadLiteralOperand(*view.arena(), handle, cell) != kOk) return false;
  switch (cell.type) {
    case ValueType::Varchar: {
      const std::string_view text = TextOf(cell);
      shape = TextShape(static_cast<int32_t>(CharacterCount(text, false)), false);
      return true;
    }
    case ValueType::Int:
    case ValueType::Bigint: {
      const int64_t value = cell.type == ValueType::Int ? cell.Int() : cell.Bigint();
      const std::string digits =
          cell.sign != 0 ? std::to_string(static_cast<uint64_t>(value)) : std::to_string(value);
      shape = DerivedColumnShape{};
      shape.type_code = cell.type == ValueType::Int ? 3 : 8;
      shape.length = static_cast<int32_t>(digits.size());
      shape.nullable = false;
      shape.is_unsigned = cell.sign != 0;
      return true;
    }
    case ValueType::Null:
      shape = TextShape(0, true);
      return true;
    default: return false;
  }
}

bool DeriveShape(const DocumentView& view, const CDictionaryManage& dictionary, uint8_t kind, uint32_t handle,
                 uint32_t depth, DerivedColumnShape& shape);

// The shapes of a call's arguments; false when one is not known.
bool ArgumentShapes(const DocumentView& view, const CDictionaryManage& dictionary, uint32_t arguments,
                    uint32_t depth, std::vector<DerivedColumnShape>& shapes) {
  FunctionArgList head{};
  if (!view.Load(arguments, head)) return false;
  shapes.assign(head.count, DerivedColumnShape{});
  for (uint32_t k = 0; k < head.count; ++k) {
    uint32_t entry_handle = 0;
    FunctionArgEntry entry{};
    if (!view.LoadArgument(arguments, k, entry_handle, entry)) return false;
    const uint8_t kind = entry.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue;
    if (!DeriveShape(view, dictionary, kind, entry.offset, depth + 1, shapes[k])) return false;
  }
  return true;
}

bool CallShape(const DocumentView& view, const CDictionaryManage& dictionary, uint8_t code, uint32_t arguments,
               uint32_t depth, DerivedColumnShape& shape) {
  namespace fc = function_code;
  FunctionArgList head{};
  if (!view.Load(arguments, head)) return false;
  if (code == fc::kFirstAggregate) {  // COUNT, of any argument
    shape = CountShape();
    return true;
  }
  std::vector<DerivedColumnShape> arguments_shapes;
  if (!ArgumentShapes(view, dictionary, arguments, depth, arguments_shapes)) return false;
  const bool one = arguments_shapes.size() == 1;
  switch (code) {
    case fc::kSum:
      if (one) shape = SumShape(arguments_shapes[0]);
      return one;
    case fc::kAvg:  // its sub-codes are the variances, typed as DOUBLE
      if (one && head.sub_code == 0) shape = AverageShape(arguments_shapes[0]);
      return one && head.sub_code == 0;
    case fc::kMin:
    case fc::kMax:
      if (one) shape = ExtremeShape(arguments_shapes[0]);
      return one;
    case fc::kConcat:
      shape = ConcatShape(arguments_shapes);
      return !arguments_shapes.empty();
    case fc::kUpper:
    case fc::kLower:
    case fc::kTrim:
    case fc::kLtrim:
    case fc::kRtrim:
    case fc::kReverse:
      if (one) shape = TextShape(ShownCharacters(arguments_shapes[0]), arguments_shapes[0].nullable);
      return one;
    default: return false;
  }
}

// The shape of the expression at `handle`, as MySQL types the column it
// makes; false where the rules here do not reach (the bound value type
// then decides).
bool DeriveShape(const DocumentView& view, const CDictionaryManage& dictionary, uint8_t kind, uint32_t handle,
                 uint32_t depth, DerivedColumnShape& shape) {
  if (depth > kDeepestDerivedShape) return false;
  if (kind == kOperandIsValue) {
    ColumnReference reference{};
    if (!view.Load(handle, reference)) return false;
    if (reference.kind == static_cast<uint8_t>(OperandKind::kLiteral)) {
      return LiteralShape(view, handle, shape);
    }
    if (reference.kind != static_cast<uint8_t>(OperandKind::kColumn) || reference.path_form != 0 ||
        reference.object_id < static_cast<int32_t>(kFirstUserObjectId)) {
      return false;
    }
    const ObjectInfo* table = dictionary.FindObjectByID(reference.object_id);
    const TableFieldInfo* field = table != nullptr ? ColumnDefinitionOf(ColumnsOfObject(*table), reference.column)
                                                   : nullptr;
    if (field == nullptr) return false;
    shape = StoredColumnShape(*field);
    return true;
  }
  ExprNodeRecord n{};
  if (kind != kOperandIsNode || !view.Load(handle, n)) return false;
  if (n.left_kind == kOperandIsCall) return CallShape(view, dictionary, n.op, n.left, depth, shape);
  namespace oc = operator_code;
  if ((n.op == oc::kValue || n.op == oc::kParenthesis) && n.right_kind == kNoRightOperand) {
    return DeriveShape(view, dictionary, n.left_kind, n.left, depth + 1, shape);
  }
  return false;
}

}  // namespace

ColumnDefinition ColumnFromDefinition(const TableFieldInfo& from) {
  ColumnDefinition column{};
  column.type_code = from.m_nMySQLType;
  column.nullable = from.m_bNullable;
  column.zerofill = from.m_bZerofill;
  column.is_unsigned = from.m_bUnsigned;
  column.scale = static_cast<int8_t>(from.m_nScale);
  column.charset = from.m_nCharset;
  column.binary = from.m_bBinary;
  column.auto_increment = from.m_bAutoIncrement;
  column.collation = from.m_nCollation;
  column.length = static_cast<int32_t>(from.m_nLength);
  std::memcpy(column.name, from.m_sFieldName, strnlen(from.m_sFieldName, sizeof column.name));
  std::memcpy(column.comment, from.m_sComment, strnlen(from.m_sComment, sizeof column.comment - 1));
  return column;
}

int32_t CExecutePlanManager::BindCreateTableAsSelect(uint32_t record) {
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  if (table.query_block == 0) return kFailed;
  query_level_ = 0;
  if (int32_t rc = BindUnionChain(table.query_block); rc != kOk) return rc;
  QueryBlock block{};
  if (!view_.Load(table.query_block, block)) return kBadArgument;
  std::vector<SourceItem> items;
  uint32_t position = 0;
  for (uint32_t at = block.first_select_item; at != 0; ++position) {
    SourceItem source;
    if (position >= kJsonDocumentColumn || !view_.Load(at, source.item)) return kBadArgument;
    at = source.item.next;
    if (source.item.hidden != 0 || source.item.column == kJsonDocumentColumn) continue;
    const bool aliased = source.item.alias != 0 && source.item.alias_size != 0;
    const char* heading = view_.Text(aliased ? source.item.alias : source.item.text, kMaxColumnNameBytes);
    if (heading == nullptr) return kBadArgument;
    source.heading = heading;
    source.position = static_cast<uint8_t>(position);
    items.push_back(source);
  }
  std::vector<std::string> headings;
  for (const SourceItem& source : items) headings.push_back(source.heading);
  uint8_t kept = 0;
  if (int32_t rc = DropRenamedColumns(table, headings, kept); rc != kOk) return rc;
  for (size_t i = 0; i < items.size(); ++i) {
    ColumnDefinition column{};
    if (int32_t rc = SelectItemColumn(items[i].item, items[i].heading, column); rc != kOk) return rc;
    column.number = static_cast<uint8_t>(kept + i + 1);
    if (int32_t rc = AppendColumnDefinition(table, column); rc != kOk) return rc;
  }
  table.column_count = static_cast<uint8_t>(kept + items.size());
  if (int32_t rc = AppendFillingInsert(table, kept, items.size()); rc != kOk) return rc;
  // The positions of the select items each new column takes.
  InsertRecord insert{};
  (void)view_.Load(table.insert_record, insert);  // appended above
  uint32_t cell = insert.first_cell;
  for (const SourceItem& source : items) {
    BoundAssignment b{};
    if (!view_.Load(cell, b)) return kBadArgument;
    b.position = source.position;
    (void)view_.Store(cell, b);
    cell = b.next;
  }
  (void)view_.Store(record, table);  // loaded above
  return kOk;
}

// Declared columns that a select item names again leave the chain (the
// item's column takes their place at the end); the others are numbered
// again from 1, and the declared keys follow their columns.
int32_t CExecutePlanManager::DropRenamedColumns(CreateTableRecord& table, const std::vector<std::string>& headings,
                                                uint8_t& kept) {
  std::array<uint8_t, 256> renumbered{};
  uint32_t previous = 0;
  kept = 0;
  for (uint32_t at = table.first_column, n = 0; at != 0; ++n) {
    ColumnDefinition column{};
    if (n >= kMaxChainLength || !view_.Load(at, column)) return kNullArgument;
    const std::string name(ReadTextField(column.name));
    size_t named = headings.size();
    for (size_t i = 0; i < headings.size() && named == headings.size(); ++i) {
      if (strcasecmp(headings[i].c_str(), name.c_str()) == 0) named = i;
    }
    if (named < headings.size()) {
      // Unlinked: its keys take the select item's column.
      renumbered[column.number] = static_cast<uint8_t>(0x80 | named);
      if (previous == 0) {
        table.first_column = column.next;
      } else {
        ColumnDefinition before{};
        (void)view_.Load(previous, before);  // walked before
        before.next = column.next;
        (void)view_.Store(previous, before);
      }
    } else {
      renumbered[column.number] = ++kept;
      column.number = kept;
      (void)view_.Store(at, column);  // loaded above
      previous = at;
    }
    at = column.next;
  }
  for (uint32_t at = table.first_key, n = 0; at != 0; ++n) {
    ObjectKeyRecord key{};
    if (n >= kMaxChainLength || !view_.Load(at, key)) return kNullArgument;
    for (uint8_t& column : key.columns) {
      if (column == 0 || column == kJsonPathKeyColumn) continue;
      const uint8_t to = renumbered[column];
      column = (to & 0x80) != 0 ? static_cast<uint8_t>(kept + (to & 0x7F) + 1) : to;
    }
    (void)view_.Store(at, key);  // loaded above
    at = key.next;
  }
  return kOk;
}

// The column a select item makes: a table column's own definition, else
// the expression's bound type.
int32_t CExecutePlanManager::SelectItemColumn(const BoundSelectItem& item, const std::string& heading,
                                              ColumnDefinition& column) {
  const ObjectInfo* source = item.expression_class == kClassColumn && item.object_id >= kFirstUserObjectId
                                 ? services_.dictionary->FindObjectByID(item.object_id)
                                 : nullptr;
  const TableFieldInfo* definition =
      source != nullptr ? ColumnDefinitionOf(ColumnsOfObject(*source), item.column) : nullptr;
  if (definition != nullptr) {
    column = ColumnFromDefinition(*definition);
    // An ENUM or SET column keeps its members.
    if (int32_t rc = CopyColumnMembers(*definition, column); rc != kOk) return rc;
  } else if (DerivedColumnShape shape{};
             DeriveShape(view_, *services_.dictionary, kOperandIsNode, item.expression, 0, shape)) {
    column.type_code = shape.type_code;
    column.length = shape.length;
    column.scale = shape.scale;
    column.nullable = shape.nullable ? 1 : 0;
    column.is_unsigned = shape.is_unsigned ? 1 : 0;
  } else {
    ExprNodeRecord node{};
    if (!view_.Load(item.expression, node)) return kBadArgument;
    const auto type = static_cast<ValueType>(node.reserved[0]);
    column.type_code = 253;
    column.length = 255;
    for (const ExpressionColumnType& known : kExpressionTypes) {
      if (known.type != type) continue;
      column.type_code = known.type_code;
      column.length = known.length;
    }
    // The binder knows no scale of a DECIMAL expression (its values carry
    // their own): the widest scale keeps every value as computed rather
    // than rounding 1/2 to 1.
    if (type == ValueType::Decimal) column.scale = kWidestDecimalScale;
    // 18446744073709551615 makes a BIGINT UNSIGNED column, as in MySQL.
    if (type == ValueType::Bigint && IsUnsignedBigintExpression(view_, kOperandIsNode, item.expression, 0)) {
      column.is_unsigned = 1;
    }
    column.nullable = 1;
  }
  std::memset(column.name, 0, sizeof column.name);
  std::memcpy(column.name, heading.data(), std::min(heading.size(), sizeof column.name));
  return kOk;
}

int32_t CExecutePlanManager::AppendColumnDefinition(CreateTableRecord& table, const ColumnDefinition& column) {
  uint32_t handle = 0;
  if (int32_t rc = view_.Append(sizeof column, false, handle); rc != kOk) return rc;
  (void)view_.Store(handle, column);  // just appended
  if (table.first_column == 0) {
    table.first_column = handle;
    return kOk;
  }
  uint32_t last = table.first_column;
  for (uint32_t n = 0;; ++n) {
    ColumnDefinition previous{};
    if (n >= kMaxChainLength || !view_.Load(last, previous)) return kNullArgument;
    if (previous.next == 0) {
      previous.next = handle;
      (void)view_.Store(last, previous);
      return kOk;
    }
    last = previous.next;
  }
}

// The INSERT ... SELECT that fills the new table: one cell per select
// item, into the columns behind the kept ones.
int32_t CExecutePlanManager::AppendFillingInsert(CreateTableRecord& table, uint8_t kept, size_t count) {
  uint32_t record = 0;
  uint32_t target = 0;
  if (int32_t rc = view_.Append(sizeof(InsertRecord), true, record); rc != kOk) return rc;
  if (int32_t rc = view_.Append(sizeof(TableRef), true, target); rc != kOk) return rc;
  TableRef ref{};
  const size_t name_size = strnlen(table.name, sizeof table.name);
  if (int32_t rc = view_.AppendText(std::string(table.name, name_size).c_str(), static_cast<uint32_t>(name_size + 1),
                                    ref.name);
      rc != kOk) {
    return rc;
  }
  ref.name_size = static_cast<uint8_t>(name_size + 1);
  const size_t schema_size = strnlen(table.database_name, sizeof table.database_name);
  if (schema_size != 0) {
    const std::string schema(table.database_name, schema_size);
    if (int32_t rc = view_.AppendText(schema.c_str(), static_cast<uint32_t>(schema_size + 1), ref.schema); rc != kOk) {
      return rc;
    }
  }
  (void)view_.Store(target, ref);  // appended above
  InsertRecord insert{};
  insert.target = target;
  insert.query_source = 1;
  insert.source_block = table.query_block;
  insert.cell_count = static_cast<uint32_t>(count);
  uint32_t previous = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t cell = 0;
    if (int32_t rc = view_.Append(sizeof(BoundAssignment), true, cell); rc != kOk) return rc;
    BoundAssignment b{};
    b.expression_class = kQueryBlockValueClass;
    b.column = static_cast<uint8_t>(kept + i + 1);
    b.value = table.query_block;
    (void)view_.Store(cell, b);  // just appended
    if (previous == 0) {
      insert.first_cell = cell;
    } else {
      BoundAssignment before{};
      (void)view_.Load(previous, before);  // appended before
      before.next = cell;
      (void)view_.Store(previous, before);
    }
    previous = cell;
  }
  (void)view_.Store(record, insert);  // appended above
  table.insert_record = record;
  return kOk;
}

}  // namespace trelun
