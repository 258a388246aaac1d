// Select-list binding: every item's expression bound and classified,
// aggregates inside mixed items numbered, and stars replaced by one item
// per column (a catalogue table's in display order, with its JSON
// document column when the session asks; a derived table's or CTE's
// visible items under their names).
#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/expression_class.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/binder/privilege_names.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr char kJsonDocumentName[] = "$";
constexpr char kJsonDocumentAlias[] = "$JSON";
constexpr uint8_t kJsonDocumentType = 6;  // VARCHAR
constexpr uint32_t kAggregateSlotByte = 7;  // of an aggregate call's ExprNode
constexpr uint32_t kNameLimit = 254;  // with its NUL, a name's size fits a byte

// A star item: its expression is one column operand marked "all columns".
bool IsStar(const DocumentView& view, const SelectItem& item, uint8_t& table_number) {
  ExprNodeRecord node{};
  if (!view.Load(item.expression, node) || node.left_kind != kOperandIsValue) return false;
  OperandRecord operand{};
  if (!view.Load(node.left, operand)) return false;
  if (operand.kind != static_cast<uint8_t>(OperandKind::kColumn) || operand.all_columns == 0) return false;
  table_number = operand.table_number;
  return true;
}

// Puts `item` behind `last` (0: the chain is empty and starts with it).
void AppendToChain(const DocumentView& view, uint32_t& first, uint32_t& last, uint32_t item) {
  if (first == 0) first = item;
  BoundSelectItem tail{};
  if (last != 0 && view.Load(last, tail)) {
    tail.next = item;
    (void)view.Store(last, tail);  // loaded above
  }
  last = item;
}

bool IsAggregateCall(const ExprNodeRecord& node) {
  return node.left_kind == kOperandIsCall && node.op >= function_code::kFirstAggregate &&
         node.op <= function_code::kLastAggregate;
}

}  // namespace

int32_t CExecutePlanManager::BindSelectList(uint32_t block) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  uint32_t previous = 0;
  uint32_t item = b.first_select_item;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    BoundSelectItem bound{};
    SelectItem parsed{};
    if (!view_.Load(item, parsed) || !view_.Load(item, bound)) return kBadArgument;
    uint8_t star_table = 0;
    if (IsStar(view_, parsed, star_table)) {
      uint32_t last = 0;
      uint32_t made = 0;
      if (int32_t rc = ExpandStar(block, item, star_table, previous, last, made); rc != kOk) return rc;
      previous = last;
      item = parsed.next;
      continue;
    }
    // Items GROUP BY and ORDER BY added may name a visible item's alias.
    aliases_allowed_ = parsed.hidden != 0;
    const int32_t bound_rc = BindExpression(parsed.expression);
    aliases_allowed_ = false;
    if (bound_rc != kOk) return bound_rc;
    if (parsed.expression_class == kClassMixed) {
      if (!view_.Load(block, b)) return kBadArgument;
      b.reserved11 = 1;
      (void)view_.Store(block, b);  // loaded above
      uint8_t counter = 0;
      if (int32_t rc = NumberAggregates(parsed.expression, 0, counter); rc != kOk) return rc;
      bound.aggregate_slots = counter;
    }
    (void)view_.Store(item, bound);  // loaded above
    NoteShownColumn(item);
    previous = item;
    item = parsed.next;
  }
  return kOk;
}

void CExecutePlanManager::NoteShownColumn(uint32_t item) {
  BoundSelectItem bound{};
  ExprNodeRecord node{};
  ColumnReference column{};
  if (!view_.Load(item, bound) || bound.expression_class != kClassColumn || !view_.Load(bound.expression, node)) {
    return;
  }
  // An alias leads to the aliased item's expression.
  for (uint32_t n = 0; n < kMaxExpressionDepth && node.op == 0 && node.left_kind == kOperandIsNode; ++n) {
    if (!view_.Load(node.left, node)) return;
  }
  if (node.op == 0 && node.left_kind == kOperandIsValue && view_.Load(node.left, column) &&
      column.kind == static_cast<uint8_t>(OperandKind::kColumn)) {
    bound.column = column.column;
    bound.table_number = column.table_number;
    bound.object_kind = column.object_kind;
    bound.object_id = column.object_id;
    (void)view_.Store(item, bound);  // loaded above
  }
}

int32_t CExecutePlanManager::NumberAggregates(uint32_t node, uint32_t depth, uint8_t& counter) {
  if (depth >= kMaxExpressionDepth) return kInvalidExpression;
  ExprNodeRecord record{};
  if (!view_.Load(node, record)) return kOk;
  if (record.left_kind == kOperandIsCall) {
    FunctionArgList list{};
    if (view_.Load(record.left, list)) {
      for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t entry_handle = 0;
        FunctionArgEntry entry{};
        if (!view_.Load(record.left + uint32_t{sizeof list} + i * 4u, entry_handle) ||
            !view_.Load(entry_handle, entry) || entry.kind != kArgIsNode) {
          continue;
        }
        if (int32_t rc = NumberAggregates(entry.offset, depth + 1, counter); rc != kOk) return rc;
      }
    }
  } else {
    if (record.left_kind == kOperandIsNode) {
      if (int32_t rc = NumberAggregates(record.left, depth + 1, counter); rc != kOk) return rc;
    }
    if (record.right_kind == kOperandIsNode) {
      if (int32_t rc = NumberAggregates(record.right, depth + 1, counter); rc != kOk) return rc;
    }
  }
  // The item's own root is not a slot of its own: only calls nested in it.
  if (IsAggregateCall(record) && depth != 0) {
    uint8_t* place = view_.At(node, sizeof record);
    place[kAggregateSlotByte] = counter;
    ++counter;
  }
  return kOk;
}

int32_t CExecutePlanManager::ExpandStar(uint32_t block, uint32_t star, uint8_t table_number, uint32_t previous,
                                        uint32_t& last, uint32_t& made) {
  QueryBlock b{};
  SelectItem star_item{};
  if (!view_.Load(block, b) || !view_.Load(star, star_item)) return kBadArgument;
  if (b.first_table_ref == 0) return kInvalidObject;
  uint32_t first = 0;
  last = previous;
  made = 0;
  bool found = false;
  // A star over the whole FROM list shows a column a USING or NATURAL join
  // merged once.
  star_block_ = table_number == 0 ? block : 0;
  uint32_t item = b.first_table_ref;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    TableRef ref{};
    if (!view_.Load(item, ref)) return kBadArgument;
    if (table_number == 0 || ref.table_number == table_number) {
      found = true;
      uint32_t part_first = 0;
      uint32_t part_last = 0;
      uint32_t part_made = 0;
      if (int32_t rc = ExpandStarItem(ref, part_first, part_last, part_made); rc != kOk) {
        star_block_ = 0;
        return rc;
      }
      if (part_made != 0) {
        uint32_t chain_last = first != 0 ? last : 0;
        AppendToChain(view_, first, chain_last, part_first);
        last = part_last;
        made += part_made;
      }
      if (table_number != 0) break;
    }
    item = ref.next;
  }
  star_block_ = 0;
  if (!found) return kInvalidObject;
  // Link the new items in the star's place.
  const uint32_t after = first != 0 ? first : star_item.next;
  if (first != 0) {
    BoundSelectItem tail{};
    (void)view_.Load(last, tail);  // made above
    tail.next = star_item.next;
    (void)view_.Store(last, tail);
  } else {
    last = previous;
  }
  if (previous == 0) {
    if (!view_.Load(block, b)) return kBadArgument;
    b.first_select_item = after;
  } else {
    BoundSelectItem before{};
    if (!view_.Load(previous, before)) return kBadArgument;
    before.next = after;
    (void)view_.Store(previous, before);  // loaded above
    if (!view_.Load(block, b)) return kBadArgument;
  }
  b.select_count = b.select_count + made - (b.select_count != 0 ? 1u : 0u);
  (void)view_.Store(block, b);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::ExpandStarItem(const TableRef& ref, uint32_t& first, uint32_t& last, uint32_t& made) {
  if (ref.kind == kTableRefDerived) {
    QueryBlock derived{};
    if (!view_.Load(ref.name, derived)) return kBadArgument;
    return ExpandDerivedStar(derived.first_select_item, ref.table_number, first, last, made);
  }
  if (ref.kind == kTableRefWith) {
    const uint32_t block = FindCteQueryBlock(ref);
    QueryBlock definition{};
    if (block == 0 || !view_.Load(block, definition) || definition.first_select_item == 0) return kCteFieldNull;
    return ExpandDerivedStar(definition.first_select_item, ref.table_number, first, last, made);
  }
  const ObjectInfo* table = SlotObject(ref.table_number);
  if (table == nullptr) return kNullArgument;
  return ExpandTableStar(*table, ref.table_number, table->m_nObjectType, first, last, made);
}

int32_t CExecutePlanManager::ExpandTableStar(const ObjectInfo& table, uint8_t table_number, uint8_t kind,
                                             uint32_t& first, uint32_t& last, uint32_t& made) {
  first = last = made = 0;
  const bool column_checks = ReadByColumn(table_number);
  const uint32_t entries = table.m_pFieldInfo == nullptr ? 0 : table.m_nFieldArraySize;
  auto emit = [&](const FieldInfo& field) -> int32_t {
    const uint32_t size = static_cast<uint32_t>(strnlen(field.m_sFieldName, kFieldNameSize)) + 1;
    char name[kFieldNameSize + 1] = {};
    std::memcpy(name, field.m_sFieldName, size - 1);
    if (star_block_ != 0 && HiddenByJoin(star_block_, table_number, name)) return kOk;
    if (column_checks) {
      if (int32_t rc = CheckColumnRight(table, kPrivilegeSelect, field.m_nFieldNo); rc != kOk) return rc;
    }
    uint32_t item = 0;
    if (int32_t rc = AppendColumnItem(name, size, field.m_nFieldNo, table_number, kind, table.m_nObjectID,
                                      field.m_nValueType, item);
        rc != kOk) {
      return rc;
    }
    AppendToChain(view_, first, last, item);
    ++made;
    return kOk;
  };
  if (kind == static_cast<uint8_t>(ObjectKind::Table2)) {
    for (uint32_t position = 1; position <= table.m_nFieldNum; ++position) {
      const FieldInfo* field = nullptr;
      if (position <= entries && table.m_pFieldInfo[position - 1].m_nPosition == position) {
        field = &table.m_pFieldInfo[position - 1];
      }
      for (uint32_t i = 0; field == nullptr && i < entries; ++i) {
        if (table.m_pFieldInfo[i].m_nPosition == position && table.m_pFieldInfo[i].m_nFieldNo != 0) {
          field = &table.m_pFieldInfo[i];
        }
      }
      if (field == nullptr || field->m_nFieldNo == 0) continue;
      if (int32_t rc = emit(*field); rc != kOk) return rc;
    }
  } else {
    for (uint32_t i = 0; i < entries && i < table.m_nFieldNum; ++i) {
      if (table.m_pFieldInfo[i].m_nFieldNo == 0) continue;
      if (int32_t rc = emit(table.m_pFieldInfo[i]); rc != kOk) return rc;
    }
  }
  if (!session_.show_json_column) return kOk;
  uint32_t item = 0;
  if (int32_t rc = AppendColumnItem(kJsonDocumentName, sizeof kJsonDocumentName, kJsonDocumentColumn, table_number,
                                    kind, table.m_nObjectID, kJsonDocumentType, item);
      rc != kOk) {
    return rc;
  }
  uint32_t alias = 0;
  if (int32_t rc = view_.AppendText(kJsonDocumentAlias, sizeof kJsonDocumentAlias, alias); rc != kOk) return rc;
  BoundSelectItem json{};
  (void)view_.Load(item, json);  // made above
  json.alias = alias;
  json.alias_size = sizeof kJsonDocumentAlias;
  (void)view_.Store(item, json);
  AppendToChain(view_, first, last, item);
  ++made;
  return kOk;
}

int32_t CExecutePlanManager::ExpandDerivedStar(uint32_t derived_list, uint8_t table_number, uint32_t& first,
                                               uint32_t& last, uint32_t& made) {
  first = last = made = 0;
  uint32_t position = 0;
  uint32_t at = derived_list;
  for (uint32_t n = 0; at != 0 && n < kMaxChainLength; ++n) {
    SelectItem derived{};
    if (!view_.Load(at, derived)) return kBadArgument;
    ++position;
    if (derived.hidden == 0 && position < kJsonDocumentColumn) {
      const bool aliased = derived.alias != 0 && derived.alias_size != 0;
      const char* name = view_.Text(aliased ? derived.alias : derived.text, kNameLimit);
      if (name == nullptr) name = "";
      if (star_block_ != 0 && HiddenByJoin(star_block_, table_number, name)) {
        at = derived.next;
        continue;
      }
      char copy[kNameLimit + 1] = {};
      const uint32_t size = static_cast<uint32_t>(strnlen(name, kNameLimit)) + 1;
      std::memcpy(copy, name, size - 1);
      // A merged derived table's item shows its base column.
      ColumnReference base{};
      base.column = static_cast<uint8_t>(position);
      base.table_number = table_number;
      base.object_kind = kTableRefDerived;
      base.object_id = kDerivedTableObjectId;
      if (ColumnReference merged{}; MergedBaseColumn(table_number, position, merged)) base = merged;
      uint32_t item = 0;
      if (int32_t rc = AppendColumnItem(copy, size, base.column, base.table_number, base.object_kind, base.object_id,
                                        base.type, item);
          rc != kOk) {
        return rc;
      }
      AppendToChain(view_, first, last, item);
      ++made;
    }
    at = derived.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::AppendColumnItem(const char* name, uint32_t name_size, uint8_t column,
                                              uint8_t table_number, uint8_t kind, int32_t object_id,
                                              uint8_t value_type, uint32_t& item) {
  uint32_t text = 0;
  uint32_t operand = 0;
  uint32_t node = 0;
  if (int32_t rc = view_.AppendText(name, name_size, text); rc != kOk) return rc;
  if (int32_t rc = view_.Append(sizeof(ColumnReference) + name_size, false, operand); rc != kOk) return rc;
  if (int32_t rc = view_.Append(sizeof(ExprNodeRecord), false, node); rc != kOk) return rc;
  if (int32_t rc = view_.Append(sizeof(BoundSelectItem), false, item); rc != kOk) return rc;
  ColumnReference reference{};
  reference.type = value_type;
  reference.kind = static_cast<uint8_t>(OperandKind::kColumn);
  reference.query_level = static_cast<uint8_t>(query_level_);
  reference.column = column;
  reference.table_number = table_number;
  reference.object_kind = kind;
  reference.object_id = object_id;
  reference.length = static_cast<int32_t>(name_size);
  (void)view_.Store(operand, reference);  // appended above, with room for the name
  std::memcpy(view_.At(operand + uint32_t{sizeof reference}, name_size), name, name_size);
  ExprNodeRecord expression{};
  expression.left_kind = kOperandIsValue;
  expression.right_kind = kNoRightOperand;
  expression.left = operand;
  (void)view_.Store(node, expression);
  BoundSelectItem record{};
  record.expression_class = kClassColumn;
  record.column = column;
  record.text_size = static_cast<uint8_t>(name_size);
  record.table_number = table_number;
  record.object_kind = kind;
  record.object_id = object_id;
  record.text = text;
  record.expression = node;
  (void)view_.Store(item, record);
  return query_level_ == 1 ? top_references_.Add(operand) : kOk;
}

}  // namespace trelun
