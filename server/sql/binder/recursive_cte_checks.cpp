// The recursive part of a WITH RECURSIVE entry, checked before it is bound
// as MySQL checks it: each of its blocks reads the rows the last iteration
// added, once, and makes new rows from each of them alone. A block that
// groups, aggregates or removes duplicates would answer about the whole
// working set (COUNT(*) over no rows still gives a row, so such a
// recursion never ends); one that reads the entry twice, in a sub-query
// or on the NULL-extended side of an outer join would read rows the
// iteration has not made; an entry read anywhere in its anchor, or only in
// a sub-query of its body, would read its own result while it is made.
#include <strings.h>

#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/front/table_slots.h"

namespace trelun {
namespace {

constexpr uint32_t kNameLimit = 255;

bool NamesEntry(const DocumentView& view, const TableRef& ref, const CteItem& cte) {
  if (ref.kind != kTableRefWith) return false;
  const char* name = view.Text(ref.name, kNameLimit);
  return name != nullptr && strncasecmp(cte.name, name, sizeof cte.name) == 0;
}

// Whether a leaf under `node` is one of `tables`.
bool TreeHoldsTable(const DocumentView& view, uint32_t node, const std::vector<uint8_t>& tables, uint32_t depth) {
  JoinNode join{};
  if (depth > kMaxJoinTables || !view.Load(node, join)) return false;
  if (join.kind != kJoinNodeJoin) {
    for (uint8_t table : tables) {
      if (LeafTable(join) == table) return true;
    }
    return false;
  }
  return TreeHoldsTable(view, join.left, tables, depth + 1) || TreeHoldsTable(view, join.right, tables, depth + 1);
}

// Whether an outer join under `node` NULL-extends one of `tables`.
bool OuterJoinExtends(const DocumentView& view, uint32_t node, const std::vector<uint8_t>& tables, uint32_t depth) {
  JoinNode join{};
  if (depth > kMaxJoinTables || !view.Load(node, join) || join.kind != kJoinNodeJoin) return false;
  if (join.join_kind == kJoinLeft && TreeHoldsTable(view, join.right, tables, depth + 1)) return true;
  if (join.join_kind == kJoinFull && TreeHoldsTable(view, node, tables, depth)) return true;
  return OuterJoinExtends(view, join.left, tables, depth + 1) || OuterJoinExtends(view, join.right, tables, depth + 1);
}

}  // namespace

int32_t CExecutePlanManager::CheckRecursiveBlocks(const CteItem& cte) {
  const int length = static_cast<int>(strnlen(cte.name, sizeof cte.name));
  uint32_t block = cte.recursive;
  for (uint32_t n = 0; block != 0 && n < kMaxChainLength; ++n) {
    QueryBlock b{};
    if (!view_.Load(block, b)) return kBadArgument;
    BlockClauses clauses{};
    const bool having = b.clauses != 0 && view_.Load(b.clauses, clauses) && clauses.having != 0;
    if (b.aggregate != 0 || b.group_by != 0 || having) {
      return Refuse(kCteRecursiveAggregate, "%.*s", length, cte.name);
    }
    if (b.distinct != 0) return Refuse(kCteRecursiveDistinct, "%.*s", length, cte.name);
    std::vector<uint8_t> references;
    uint32_t item = b.first_table_ref;
    for (uint32_t k = 0; item != 0 && k < kMaxChainLength; ++k) {
      TableRef ref{};
      if (!view_.Load(item, ref)) return kBadArgument;
      if (NamesEntry(view_, ref, cte)) references.push_back(ref.table_number);
      item = ref.next;
    }
    if (references.size() > 1) return Refuse(kCteRecursiveReadTwice, "%.*s", length, cte.name);
    if (b.join_root != 0 && OuterJoinExtends(view_, b.join_root, references, 0)) {
      return Refuse(kCteRecursiveOuterJoined, "%.*s", length, cte.name);
    }
    SetOperationLink link{};
    block = b.set_link != 0 && view_.Load(b.set_link, link) ? link.right : 0;
  }
  return kOk;
}

bool CExecutePlanManager::InRecursiveChain(uint32_t block) const {
  uint32_t at = recursive_chain_;
  for (uint32_t n = 0; at != 0 && n < kMaxChainLength; ++n) {
    if (at == block) return true;
    QueryBlock b{};
    SetOperationLink link{};
    if (!view_.Load(at, b)) return false;
    at = b.set_link != 0 && view_.Load(b.set_link, link) ? link.right : 0;
  }
  return false;
}

int32_t CExecutePlanManager::RefuseNestedRecursiveReference(const TableRef& ref) {
  if (!binding_entry_ || !NamesEntry(view_, ref, recursive_entry_)) return kOk;
  if (recursive_chain_ != 0 && InRecursiveChain(current_block())) return kOk;
  const int length = static_cast<int>(strnlen(recursive_entry_.name, sizeof recursive_entry_.name));
  return Refuse(kCteRecursiveReadTwice, "%.*s", length, recursive_entry_.name);
}

}  // namespace trelun
