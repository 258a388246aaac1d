#include "server/sql/tablekinds/keys_without_steps.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/statement_rows/replay_data_file.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// The indexes one node's steps name. A table has few; an id past the
// bound is not kept, so its index is told as unnamed: a fill too many
// costs the start time, never a key.
constexpr size_t kNamedBound = 64;

struct NamedIndexes {
  uint32_t ids[kNamedBound] = {};
  size_t count = 0;
  bool rows = false;
  // Every row step rewrites its row in place (an UPDATE that moved no
  // row): a key over columns the statement left keeps every entry.
  bool rows_in_place = true;

  void Add(uint32_t id) {
    if (Has(id) || count == kNamedBound) return;
    ids[count++] = id;
  }
  bool Has(uint32_t id) const { return std::find(ids, ids + count, id) != ids + count; }
};

int32_t GatherNamed(CExecuteContext& context, const uint8_t* table_node, NamedIndexes* named) {
  StepListCursor cursor(context, table_node);
  for (;;) {
    StepRecord* step = nullptr;
    if (const int32_t code = cursor.Next(&step); code != kOk) return code;
    if (step == nullptr) return kOk;
    const auto kind = static_cast<StepKind>(step->kind);
    if (IsRowStep(kind)) {
      named->rows = true;
      if (kind != StepKind::kUpdateRow || step->replacement() != 0) named->rows_in_place = false;
    }
    if (kind == StepKind::kLinkRelation || kind == StepKind::kUnlinkRelation) named->rows_in_place = false;
    if (IsIndexStep(kind)) named->Add(step->index_id());
  }
}

// The columns an UPDATE's SET list assigns on the node's table, as the
// statement took them when it left out the steps of keys over other
// columns. False when the log cannot tell: values triggers set (any
// column), a statement other than an UPDATE (the rows an INSERT updates
// take the values of its ON DUPLICATE KEY UPDATE list, which the steps
// count as every column; a batch of row changes has no SET list), or a
// list that names no column or one the table does not have.
bool KnownChangedColumns(CExecuteContext& context, uint8_t* table_node, bool (&changed)[256]) {
  if ((AsTableNode(table_node)->node_flags & kNodeValuesSetByTriggers) != 0) return false;
  if (StatementClassOf(context) != static_cast<uint8_t>(StatementClass::kUpdate)) return false;
  std::fill(std::begin(changed), std::end(changed), false);
  if (context.services->tables->ChangedColumns(context, table_node, changed) != kOk) return false;
  if (changed[0]) return false;
  bool any = false;
  for (uint32_t column = 1; column < 256; ++column) {
    if (!changed[column]) continue;
    if (column != kKeyOnJsonColumn && ObjectField(*context.current_object, column) == nullptr) return false;
    any = true;
  }
  return any;
}

}  // namespace

int32_t NoteKeysWithoutSteps(CExecuteContext& context, uint8_t* table_node) {
  if ((context.flags & kContextReplay) == 0 || context.services == nullptr || context.services->replay == nullptr ||
      context.current_object == nullptr) {
    return kOk;
  }
  NamedIndexes named;
  if (const int32_t code = GatherNamed(context, table_node, &named); code != kOk) return code;
  if (!named.rows) return kOk;
  bool changed[256] = {};
  const bool only_changed = named.rows_in_place && context.services->tables != nullptr &&
                            KnownChangedColumns(context, table_node, changed);
  const ObjectInfo& table = *context.current_object;
  for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (named.Has(static_cast<uint32_t>(index->m_nIndexID))) continue;
    if (only_changed && !KeyColumnChanged(table, *index, changed)) continue;
    if (const int32_t code = context.services->replay->NoteKeyWithoutSteps(context, *index); code != kOk) {
      return code;
    }
  }
  return kOk;
}

}  // namespace trelun
