// ONLY_FULL_GROUP_BY: in a grouped block every column a select item (the
// hidden items of HAVING and ORDER BY included) reads outside an aggregate
// must be grouped, or be fixed by the grouped columns: its table's primary
// key, or a unique key of NOT NULL columns, lies wholly in GROUP BY.
#include <strings.h>

#include <algorithm>
#include <bitset>
#include <memory>
#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/expression_class.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr uint8_t kPrimaryKeyIndex = 1;
constexpr uint8_t kUniqueIndex = 2;
constexpr uint32_t kTextLimit = 254;

// The grouped columns of a block, and the texts of grouped expressions.
struct GroupedColumns {
  std::bitset<256> columns[256];
  const CExecutePlanManager* manager = nullptr;
  uint8_t level = 0;

  bool Has(uint8_t table, uint8_t column) const { return columns[table].test(column); }

  // Whether every column of the key of `table` is grouped.
  bool FixesTable(const ObjectInfo& table, uint8_t table_number) const {
    bool primary = false;
    for (uint32_t i = 0; table.m_pFieldInfo != nullptr && i < table.m_nFieldArraySize; ++i) {
      const FieldInfo& field = table.m_pFieldInfo[i];
      if (field.m_nFieldNo == 0 || field.m_bPrimaryKey == 0) continue;
      primary = true;
      if (!Has(table_number, field.m_nFieldNo)) {
        primary = false;
        break;
      }
    }
    if (primary) return true;
    for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
      if (index->m_nIndexKind != kPrimaryKeyIndex && index->m_nIndexKind != kUniqueIndex) continue;
      // The key's columns; a B-tree key's part count also counts the row's
      // data id, which names no column.
      if (index->m_nKeyFields[0] == 0) continue;
      bool fixed = true;
      for (uint8_t k = 0; k < kIndexKeyColumns && index->m_nKeyFields[k] != 0 && fixed; ++k) {
        const uint8_t column = index->m_nKeyFields[k];
        fixed = Has(table_number, column) && (index->m_nIndexKind == kPrimaryKeyIndex || NotNull(table, column));
      }
      if (fixed) return true;
    }
    return false;
  }

  static bool NotNull(const ObjectInfo& table, uint8_t column) {
    for (uint32_t i = 0; table.m_pFieldInfo != nullptr && i < table.m_nFieldArraySize; ++i) {
      if (table.m_pFieldInfo[i].m_nFieldNo == column) return table.m_pFieldInfo[i].m_bNullable == 0;
    }
    return false;
  }
};

bool IsAggregate(uint8_t code) {
  return code >= function_code::kFirstAggregate && code <= function_code::kLastAggregate;
}

}  // namespace

template <typename Grouped>
uint32_t CExecutePlanManager::FindUngroupedColumn(uint32_t node, uint32_t depth, const Grouped& grouped) const {
  ExprNodeRecord n{};
  if (depth >= kMaxExpressionDepth || !view_.Load(node, n)) return 0;
  auto operand = [&](uint8_t kind, uint32_t handle) -> uint32_t {
    if (kind == kOperandIsNode) return FindUngroupedColumn(handle, depth + 1, grouped);
    if (kind != kOperandIsValue && kind != 9) return 0;
    ColumnReference reference{};
    if (!view_.Load(handle, reference) || reference.kind != static_cast<uint8_t>(OperandKind::kColumn)) return 0;
    // Columns of outer blocks are constant within this block's groups.
    if (reference.query_level != grouped.level || reference.column == 0 || reference.all_columns != 0) return 0;
    if (grouped.Has(reference.table_number, reference.column)) return 0;
    const ObjectInfo* table = SlotObject(reference.table_number);
    if (table != nullptr && grouped.FixesTable(*table, reference.table_number)) return 0;
    return handle;
  };
  if (n.left_kind == kOperandIsCall) {
    if (IsAggregate(n.op)) return 0;
    FunctionArgList head{};
    if (!view_.Load(n.left, head)) return 0;
    for (uint32_t k = 0; k < head.count; ++k) {
      uint32_t entry_handle = 0;
      FunctionArgEntry entry{};
      if (!view_.LoadArgument(n.left, k, entry_handle, entry)) return 0;
      const uint32_t found = operand(entry.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue, entry.offset);
      if (found != 0) return found;
    }
    return 0;
  }
  if (const uint32_t found = operand(n.left_kind, n.left); found != 0) return found;
  if (n.op == kNodeOperatorIn || n.op == kNodeOperatorNotIn) return 0;
  return operand(n.right_kind, n.right);
}

int32_t CExecutePlanManager::CheckFullGroupBy(uint32_t block) {
  QueryBlock b{};
  OrderList group{};
  if (!session_.only_full_group_by || !view_.Load(block, b) || b.group_by == 0 || !view_.Load(b.group_by, group)) {
    return kOk;
  }
  auto grouped = std::make_unique<GroupedColumns>();
  grouped->level = b.update_delete;
  std::vector<uint32_t> grouped_items;
  std::vector<const char*> grouped_texts;
  for (uint32_t k = 0; k < group.count; ++k) {
    OrderItem entry{};
    BoundSelectItem item{};
    if (!view_.Load(group.entries + k * uint32_t{sizeof(OrderItem)}, entry) || !view_.Load(entry.select_item, item)) {
      return kBadArgument;
    }
    grouped_items.push_back(entry.select_item);
    if (const char* text = view_.Text(item.text, kTextLimit); text != nullptr && text[0] != '\0') {
      grouped_texts.push_back(text);
    }
    if (item.expression_class == kClassColumn && item.column != 0) grouped->columns[item.table_number].set(item.column);
  }
  uint32_t at = b.first_select_item;
  for (uint32_t n = 0; at != 0 && n < kMaxChainLength; ++n) {
    SelectItem item{};
    if (!view_.Load(at, item)) return kBadArgument;
    // An item that is a grouped expression, or written as one, is grouped.
    const char* text = view_.Text(item.text, kTextLimit);
    const bool is_grouped =
        std::find(grouped_items.begin(), grouped_items.end(), at) != grouped_items.end() ||
        (text != nullptr && std::any_of(grouped_texts.begin(), grouped_texts.end(),
                                        [&](const char* grouped_text) { return strcasecmp(grouped_text, text) == 0; }));
    if (!is_grouped) {
      const uint32_t column = FindUngroupedColumn(item.expression, 0, *grouped);
      if (column != 0) {
        const char* name = view_.Text(column + uint32_t{sizeof(ColumnReference)}, kTextLimit);
        return Refuse(kInvalidQueryField, "%s", name != nullptr ? name : "");
      }
    }
    at = item.next;
  }
  return kOk;
}

}  // namespace trelun
