// Table binding and query scopes: every FROM item of a block to its
// catalogue object and its table slot, derived tables and CTE references
// to the derived-table object, and the stack of the blocks being bound.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/session/binder_records.h"
#include "core/session/expression_class.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/catalog_lookups.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/front/view_reference.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

constexpr uint8_t kOptionKindWith = kOptionWith;
// Object kinds a FROM item may ask for.
constexpr uint8_t kAnyKindPlain = 0;
constexpr uint8_t kAnyKindTable = 1;
constexpr uint8_t kAnyKindObject = 5;
constexpr uint32_t kNameLimit = 255;

bool TakesObjectKind(uint8_t kind) { return kind == kAnyKindPlain || kind == kAnyKindTable || kind == kAnyKindObject; }

}  // namespace

int32_t CExecutePlanManager::PushScope(uint32_t block) {
  if (query_level_ >= kMaxBindLevels) return kInvalidExpression;
  if (int32_t rc = scopes_.Push(&block); rc != kOk) return rc;
  ++query_level_;
  return kOk;
}

void CExecutePlanManager::PopScope() {
  (void)scopes_.Pop();  // pushed by the same block's binding
  --query_level_;
}

int32_t CExecutePlanManager::BindSelect() {
  StatementHeadRecord head{};
  if (!LoadHead(head)) return kBadArgument;
  const uint32_t outer = query_level_;
  query_level_ = 0;
  const int32_t rc = BindUnionChain(head.first_record);
  query_level_ = outer;
  return rc;
}

int32_t CExecutePlanManager::BindFromList(uint32_t block) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  uint32_t item = b.first_table_ref;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    TableRef ref{};
    if (!view_.Load(item, ref)) return kBadArgument;
    if (int32_t rc = BindFromItem(item, ref); rc != kOk) return rc;
    item = ref.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::BindFromItem(uint32_t item, TableRef& ref) {
  if (ref.kind == kTableRefDerived) return BindDerivedTable(item, ref);
  if (ref.kind == kTableRefWith) return BindCteReference(item, ref);
  return BindNamedTable(item, ref);
}

int32_t CExecutePlanManager::FindTableByName(const TableRef& ref, ObjectInfo** object) {
  *object = nullptr;
  const char* name = view_.Text(ref.name, kNameLimit);
  const char* schema = ref.schema != 0 ? view_.Text(ref.schema, kNameLimit) : nullptr;
  return FindNamedTable(schema, name, object);
}

int32_t CExecutePlanManager::FindNamedTable(const char* schema, const char* name, ObjectInfo** object) {
  *object = nullptr;
  if (name == nullptr || name[0] == '\0') return kInvalidTableName;
  if (services_.dictionary == nullptr) return kNullArgument;
  if (schema != nullptr && schema[0] != '\0') {
    const uint8_t database = GetDatabaseNo(*services_.dictionary, schema);
    if (database != kNoDatabase) *object = services_.dictionary->FindObject(name, database);
    if (*object != nullptr) return kOk;
    Trace("FindTableByName", 1, 100027001,
          LocalText("获取表信息时，未找到指定名称[表:%s，模式:%s]的表",
                    "The table with the specified name[table:%s, schema:%s], was not found when getting table "
                    "information"),
          name, schema);
    return Refuse(kTableNotFound, "%s.%s", schema, name);
  }
  if (int32_t rc = GetObjectInfo(*services_.dictionary, statement_database_, name, object); rc != kOk) {
    return Refuse(rc, "%s", name);
  }
  return kOk;
}

int32_t CExecutePlanManager::BindNamedTable(uint32_t item, TableRef& ref) {
  ObjectInfo* object = nullptr;
  if (int32_t rc = FindTableByName(ref, &object); rc != kOk) return rc;
  // A view read by a query is a derived table by now: a name left is a
  // statement's target, and views take no writes, or a name the parse read
  // as a table before the view took its place.
  if (object->m_nObjectType == static_cast<uint8_t>(ObjectKind::View)) return RefuseViewWrite(*object);
  if (int32_t rc = RefuseTargetRead(*object); rc != kOk) return rc;
  uint8_t kind = ref.kind;
  if (TakesObjectKind(kind)) kind = object->m_nObjectType;
  if (kind == static_cast<uint8_t>(ObjectKind::GraphRelation) && object->m_nObjectType != kind) {
    object = object->m_pCompanion;
    if (object == nullptr || object->m_nObjectType != kind) return kNullArgument;
  } else if (kind == static_cast<uint8_t>(ObjectKind::GraphNode) && object->m_nObjectType != kind) {
    return kNullArgument;
  }
  BoundTableRef bound{};
  (void)view_.Load(item, bound);  // read before by the caller
  bound.object_id = object->m_nObjectID;
  bound.kind = kind;
  (void)view_.Store(item, bound);
  return RegisterNamedSlot(object, item, ref.table_number, kind);
}

int32_t CExecutePlanManager::BindDerivedTable(uint32_t item, TableRef& ref) {
  const bool view = ref.reserved8[kViewReferenceFlag] != 0;
  const uint32_t outer = current_block();
  // A block that merges is planned with its reader, not on its own; the
  // reader's filters reach its table with it.
  const bool may_merge = MayMergeDerived(outer, ref, 0);
  if (!may_merge && TakesOuterFilters(outer, ref.name)) {
    filter_target_ = DerivedFilterTarget{outer, ref.name, ref.table_number, view ? ref.schema : 0};
  }
  const uint32_t merging = merging_block_;
  merging_block_ = may_merge ? ref.name : 0;
  // A merged view reads its tables as the block around it would: one the
  // statement writes is refused as it is read (1443, as 1093 directly).
  const bool merged = view && merged_view_depth_ == derived_depth_ && ViewMerges(ref);
  if (merged && merged_view_depth_ == 0) {
    const char* alias = ref.alias != 0 ? view_.Text(ref.alias, kNameLimit) : nullptr;
    ViewReference usage{};
    const char* qualified = view_.Load(ref.schema, usage) ? usage.qualified : "";
    usage.qualified[sizeof usage.qualified - 1] = '\0';
    const char* dot = std::strchr(qualified, '.');
    merged_view_name_ = alias != nullptr ? alias : (dot != nullptr ? dot + 1 : qualified);
    merged_view_level_ = query_level_;
  }
  merged_view_depth_ += merged ? 1 : 0;
  ++derived_depth_;
  const int32_t bound_rc = view ? BindViewQuery(ref) : BindUnionChain(ref.name);
  --derived_depth_;
  merged_view_depth_ -= merged ? 1 : 0;
  filter_target_ = DerivedFilterTarget{};
  merging_block_ = merging;
  if (bound_rc != kOk) return bound_rc;
  if (may_merge && !RecordMergedDerived(outer, item, ref)) {
    if (int32_t rc = PlanQueryBlock(ref.name); rc != kOk) return rc;
  }
  QueryBlock derived{};
  if (!view_.Load(ref.name, derived)) return kBadArgument;
  BoundTableRef bound{};
  (void)view_.Load(item, bound);  // read before by the caller
  bound.object_id = kDerivedTableObjectId;
  bound.derived = 1;
  (void)view_.Store(item, bound);
  // The list counts the tables inside derived tables, not their own
  // numbers: one that lies beyond it is reached through its FROM item.
  if (ref.table_number >= slot_count_) return kOk;
  return RegisterTableSlot(nullptr, kDerivedTableObjectId, ref.table_number, kTableRefDerived,
                           derived.first_select_item);
}

const char* CExecutePlanManager::WriteStatementName() const {
  StatementHeadRecord head{};
  if (!LoadHead(head)) return nullptr;
  switch (static_cast<StatementClass>(head.statement_class)) {
    case StatementClass::kInsert: return "INSERT";
    case StatementClass::kReplace: return "REPLACE";
    case StatementClass::kUpdate: return "UPDATE";
    case StatementClass::kDelete: return "DELETE";
    default: return nullptr;
  }
}

int32_t CExecutePlanManager::RefuseViewWrite(const ObjectInfo& view) {
  const char* statement = WriteStatementName();
  const int length = static_cast<int>(strnlen(view.m_sObjectName, kObjectNameSize));
  // A statement that writes nothing read the name as a table's: the view
  // it names now was not read in its place.
  if (statement == nullptr) return Refuse(kViewInvalid, "%.*s", length, view.m_sObjectName);
  return Refuse(kWriteIntoView, "%.*s of the %s", length, view.m_sObjectName, statement);
}

int32_t CExecutePlanManager::RefuseTargetRead(const ObjectInfo& table) {
  // The statement's own row query (level 1) reads its targets; a block
  // below it that does would see rows the statement is changing.
  // A derived table or a view that is not merged is read whole before the
  // statement writes.
  if (write_targets_.empty()) return kOk;
  const bool through_view = derived_depth_ != 0 && merged_view_depth_ == derived_depth_ && merged_view_level_ >= 2;
  if (!through_view && (query_level_ < 2 || derived_depth_ != 0)) return kOk;
  if (std::find(write_targets_.begin(), write_targets_.end(), &table) == write_targets_.end()) return kOk;
  if (!through_view && joined_update_) {
    targets_read_below_.push_back(&table);
    return kOk;
  }
  const int length = static_cast<int>(strnlen(table.m_sObjectName, kObjectNameSize));
  if (!through_view) return Refuse(kTargetReadBySubquery, "%.*s", length, table.m_sObjectName);
  const char* statement = WriteStatementName();
  return Refuse(kViewPreventsWrite, "%s' prevents operation %s on table '%.*s", merged_view_name_.c_str(),
                statement != nullptr ? statement : "UPDATE", length, table.m_sObjectName);
}

int32_t CExecutePlanManager::RefuseAssignedTargetsRead(uint32_t assignments) {
  for (const ObjectInfo* table : targets_read_below_) {
    for (uint32_t item = assignments, n = 0; item != 0 && n < kMaxChainLength; ++n) {
      BoundAssignment b{};
      if (!view_.Load(item, b)) return kBadArgument;
      item = b.next;
      if (b.object_id != table->m_nObjectID) continue;
      const int length = static_cast<int>(strnlen(table->m_sObjectName, kObjectNameSize));
      return Refuse(kTargetReadBySubquery, "%.*s", length, table->m_sObjectName);
    }
  }
  return kOk;
}

int32_t CExecutePlanManager::BindViewQuery(const TableRef& ref) {
  ViewReference usage{};
  const char* qualified = view_.Load(ref.schema, usage) ? usage.qualified : "";
  usage.qualified[sizeof usage.qualified - 1] = '\0';
  const int32_t floor = view_scope_floor_;
  view_scope_floor_ = scopes_.Count();
  const int32_t rc = BindUnionChain(ref.name);
  view_scope_floor_ = floor;
  // A view that no longer reads what it names is the view's fault; a view
  // inside it that fails is said as the outer one, as a reader names it.
  // A write refused for what the view reads is the statement's fault.
  if (rc == kOutOfMemory || rc == kViewPreventsWrite) return rc;
  if (rc != kOk) return Refuse(kViewInvalid, "%s", qualified);
  ViewColumnNames columns{};
  (void)LoadViewColumnNames(ref.schema, columns);  // none stored when it cannot be read
  return NameViewColumns(ref.name, columns, qualified);
}

bool CExecutePlanManager::LoadViewColumnNames(uint32_t usage, ViewColumnNames& columns) const {
  ViewReference reference{};
  if (!view_.Load(usage, reference)) return false;
  columns.names = usage + uint32_t{sizeof reference};
  columns.stored = reference.column_count;
  columns.listed = reference.column_list_written != 0;
  // Items renamed by a column list are checked against the names they gave
  // when the view was made, where those were kept.
  columns.item_names =
      reference.item_names_follow != 0 ? columns.names + reference.column_count * kViewReferenceNameRoom : 0;
  return true;
}

uint32_t CExecutePlanManager::ViewItemName(const ViewColumnNames& columns, uint32_t item, uint32_t named) const {
  if (named >= columns.stored) return 0;
  const uint32_t name = columns.names + named * kViewReferenceNameRoom;
  // The name the item must still give: its stored column's, or, under a
  // column list, the one it gave when the view was made (none kept: the
  // item stands where it stood).
  const char* given = !columns.listed ? view_.Text(name, kViewReferenceNameRoom - 1)
                      : columns.item_names != 0
                          ? view_.Text(columns.item_names + named * kViewReferenceNameRoom, kViewReferenceNameRoom - 1)
                          : nullptr;
  if ((columns.listed && columns.item_names == 0) || ItemIsStoredColumn(item, given)) return name;
  return 0;
}

// Whether a visible item of a view's query is the stored column `stored`:
// an unaliased column of a table must still carry the name it was stored
// under (a `*` expands to the table's columns as they are now); any other
// item stands where it stood.
bool CExecutePlanManager::ItemIsStoredColumn(uint32_t item, const char* stored) const {
  BoundSelectItem bound{};
  if (!view_.Load(item, bound) || bound.expression_class != kClassColumn || bound.alias_size != 0 ||
      bound.object_id <= 0 || bound.column == 0 || services_.dictionary == nullptr) {
    return true;
  }
  const ObjectInfo* table = services_.dictionary->FindObjectByID(bound.object_id);
  if (table == nullptr || table->m_pFieldInfo == nullptr) return true;
  // Stored names keep their first kViewReferenceNameRoom - 1 bytes.
  const size_t room = kViewReferenceNameRoom - 1;
  for (uint32_t i = 0; i < table->m_nFieldArraySize; ++i) {
    const FieldInfo& field = table->m_pFieldInfo[i];
    if (field.m_nFieldNo != bound.column) continue;
    // A column read through a merged view or derived table carries the
    // name that block gave it, checked when that block was bound.
    const char* written = WrittenColumnName(bound.expression);
    if (written != nullptr && strncasecmp(field.m_sFieldName, written, sizeof field.m_sFieldName) != 0) {
      return stored != nullptr && strncasecmp(written, stored, room) == 0;
    }
    return stored != nullptr && strncasecmp(field.m_sFieldName, stored, std::min(room, sizeof field.m_sFieldName)) == 0;
  }
  return true;
}

const char* CExecutePlanManager::WrittenColumnName(uint32_t expression) const {
  ExprNodeRecord node{};
  ColumnReference reference{};
  if (!view_.Load(expression, node) || node.op != 0 || node.left_kind != kOperandIsValue ||
      node.right_kind != kNoRightOperand || !view_.Load(node.left, reference) || reference.length <= 0) {
    return nullptr;
  }
  return view_.Text(node.left + uint32_t{sizeof reference}, kNameLimit);
}

int32_t CExecutePlanManager::NameViewColumns(uint32_t block, const ViewColumnNames& columns, const char* view) {
  QueryBlock query{};
  if (!view_.Load(block, query)) return kBadArgument;
  uint32_t item = query.first_select_item;
  uint32_t named = 0;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) return kBadArgument;
    if (select.hidden == 0) {
      if (const uint32_t name = ViewItemName(columns, item, named); name != 0) {
        const char* text = view_.Text(name, kViewReferenceNameRoom - 1);
        select.alias = name;
        select.alias_size = static_cast<uint8_t>(text != nullptr ? std::strlen(text) + 1 : 1);
        ++named;
      } else {
        // Columns a `*` finds now that the view was made without stay out;
        // a stored column no item gives any more leaves the view invalid.
        select.hidden = 1;
      }
      (void)view_.Store(item, select);  // loaded above
    }
    item = select.next;
  }
  return named < columns.stored ? Refuse(kViewInvalid, "%s", view) : kOk;
}

int32_t CExecutePlanManager::BindCteReference(uint32_t item, TableRef& ref) {
  if (int32_t rc = RefuseNestedRecursiveReference(ref); rc != kOk) return rc;
  BoundTableRef bound{};
  (void)view_.Load(item, bound);  // read before by the caller
  bound.object_id = kDerivedTableObjectId;
  bound.kind = kTableRefWith;
  (void)view_.Store(item, bound);
  const uint32_t block = FindCteQueryBlock(ref);
  QueryBlock definition{};
  if (block == 0 || !view_.Load(block, definition) || definition.first_select_item == 0) return kCteFieldNull;
  return RegisterTableSlot(nullptr, kDerivedTableObjectId, ref.table_number, kTableRefWith,
                           definition.first_select_item);
}

int32_t CExecutePlanManager::RegisterTableSlot(ObjectInfo* object, int32_t object_id, uint8_t table_number,
                                               uint8_t kind, uint32_t select_list) {
  if (slots_ == 0) return kNullArgument;
  if (table_number == 0 || table_number >= slot_count_) return kInvalidObject;
  if (slot_objects_[table_number] != nullptr) return kOk;
  uint8_t column = 0;
  if (object_id == kDerivedTableObjectId) {
    object = services_.dictionary != nullptr ? services_.dictionary->FindObjectByID(kDerivedTableObjectId) : nullptr;
    if (object == nullptr) return kNullArgument;
  } else if (object == nullptr) {
    return kNullArgument;
  } else if (per_table_check_) {
    if (int32_t rc = CheckSlotRights(*object, table_number, column); rc != kOk) return rc;
  }
  StatementTableSlot slot{};
  slot.object_id = static_cast<uint32_t>(object_id);
  slot.object_kind = kind;
  slot.table_number = table_number;
  slot.block_number = block_marker_;
  slot.reserved7 = column;
  slot.reserved16 = select_list;
  if (!view_.Store(slots_ + (table_number - 1u) * uint32_t{sizeof slot}, slot)) return kBadArgument;
  slot_objects_[table_number] = object;
  return kOk;
}

int32_t CExecutePlanManager::RegisterNamedSlot(ObjectInfo* object, uint32_t item, uint8_t table_number, uint8_t kind) {
  if (int32_t rc = RegisterTableSlot(object, object->m_nObjectID, table_number, kind, 0); rc != kOk) return rc;
  if (slot_refs_[table_number] == 0) slot_refs_[table_number] = item;
  return kOk;
}

const char* CExecutePlanManager::SlotAlias(uint8_t table_number) const {
  if (table_number == 0 || table_number >= slot_count_ || slot_refs_[table_number] == 0) return nullptr;
  TableRef ref{};
  if (!view_.Load(slot_refs_[table_number], ref) || ref.alias == 0) return nullptr;
  return view_.Text(ref.alias, kNameLimit);
}

int32_t CExecutePlanManager::BindStatementTable(uint32_t target, ObjectInfo** object) {
  *object = nullptr;
  TableRef ref{};
  if (!view_.Load(target, ref)) return kBadArgument;
  // Only a name says which table: an id a document carries is not trusted.
  if (ref.name == 0) return kInvalidTableName;
  if (int32_t rc = FindTableByName(ref, object); rc != kOk) return rc;
  ObjectInfo* found = *object;
  if (found->m_nObjectType == static_cast<uint8_t>(ObjectKind::View)) {
    *object = nullptr;
    return RefuseViewWrite(*found);
  }
  uint8_t kind = TakesObjectKind(ref.kind) ? found->m_nObjectType : ref.kind;
  if (kind == static_cast<uint8_t>(ObjectKind::GraphRelation) && found->m_nObjectType != kind) {
    found = found->m_pCompanion;
    if (found == nullptr || found->m_nObjectType != kind) return kNullArgument;
  }
  BoundTableRef bound{};
  (void)view_.Load(target, bound);  // read above
  bound.object_id = found->m_nObjectID;
  bound.kind = kind;
  (void)view_.Store(target, bound);
  *object = found;
  context_->main_object = found;
  // The statement writes this table; a joined UPDATE may only read it.
  slot_use_ = slot_use_ == SlotUse::kUpdated ? SlotUse::kUpdated : SlotUse::kWritten;
  uint8_t column = 0;
  int32_t rc = kOk;
  if (ref.table_number != 0) {
    rc = RegisterNamedSlot(found, target, ref.table_number, kind);
  } else if (per_table_check_) {
    rc = CheckSlotRights(*found, 0, column);
  }
  slot_use_ = SlotUse::kRead;
  return rc;
}

namespace {

// Calls visit(entry) for every WITH entry of the statement, newest first,
// until it returns a code other than kOk (returned); kOk after the last.
template <typename Visit>
int32_t ForEachCte(const DocumentView& view, const StatementHeadRecord& head, Visit&& visit) {
  uint32_t option = head.option_chain;
  for (uint32_t n = 0; option != 0 && n < kMaxChainLength; ++n) {
    StatementOptionNode node{};
    if (!view.Load(option, node)) break;
    WithList list{};
    if (node.kind == kOptionKindWith && view.Load(node.data, list)) {
      uint32_t at = list.newest;
      for (uint32_t k = 0; at != 0 && k < kMaxChainLength; ++k) {
        CteItem cte{};
        if (!view.Load(at, cte)) break;
        if (int32_t rc = visit(cte); rc != kOk) return rc;
        at = cte.previous;
      }
    }
    option = node.next;
  }
  return kOk;
}

}  // namespace

uint32_t CExecutePlanManager::FindCteQueryBlock(const TableRef& ref) const {
  StatementHeadRecord head{};
  const char* name = view_.Text(ref.name, kNameLimit);
  if (name == nullptr || !LoadHead(head)) return 0;
  uint32_t block = 0;
  // Each reference has a table number of its own: the name finds the entry.
  (void)ForEachCte(view_, head, [&](const CteItem& cte) {  // the walk ends on the entry found
    if (strncasecmp(cte.name, name, sizeof cte.name) != 0) return kOk;
    block = cte.anchor;
    return kFailed;
  });
  return block;
}

int32_t CExecutePlanManager::BindCommonTableExpressions() {
  StatementHeadRecord head{};
  if (!LoadHead(head)) return kBadArgument;
  // Each entry's result is made when a step first reads it.
  return ForEachCte(view_, head, [&](const CteItem& cte) {
    keepable_ = false;
    if (cte.anchor == 0) return kCteNonRecursivePartNull;
    const uint32_t outer = query_level_;
    query_level_ = 0;
    // No block of the anchor reads the entry; of the recursive part only
    // the part's own blocks do, once each.
    recursive_entry_ = cte;
    binding_entry_ = true;
    recursive_chain_ = 0;
    int32_t bound = BindUnionChain(cte.anchor);
    if (bound == kOk && cte.recursive != 0) bound = CheckRecursiveBlocks(cte);
    if (bound == kOk && cte.recursive != 0) {
      recursive_chain_ = cte.recursive;
      bound = BindUnionChain(cte.recursive);
    }
    recursive_chain_ = 0;
    binding_entry_ = false;
    query_level_ = outer;
    return bound;
  });
}

uint32_t CExecutePlanManager::ScopeFirstItem(int32_t k) const {
  const auto* block = static_cast<const uint32_t*>(scopes_.GetAt(k));
  QueryBlock b{};
  return block != nullptr && view_.Load(*block, b) ? b.first_table_ref : 0;
}

uint32_t CExecutePlanManager::ScopeBlock(int32_t k) const {
  const auto* block = static_cast<const uint32_t*>(scopes_.GetAt(k));
  return block != nullptr ? *block : 0;
}

bool CExecutePlanManager::HiddenByJoin(uint32_t block, uint8_t table_number, const char* name) const {
  QueryBlock b{};
  BlockClauses clauses{};
  if (block == 0 || name == nullptr || !view_.Load(block, b) || b.clauses == 0 || !view_.Load(b.clauses, clauses)) {
    return false;
  }
  for (uint32_t at = clauses.merged_columns, n = 0; at != 0 && n < kMaxChainLength; ++n) {
    MergedColumn merged{};
    if (!view_.Load(at, merged)) return false;
    const bool side = merged.left_table == table_number || merged.right_table == table_number;
    if (side && merged.kept_table != table_number) {
      const char* merged_name = view_.Text(at + uint32_t{sizeof merged}, merged.name_size);
      if (merged_name != nullptr && StrCompareNoCase(merged_name, name) == 0) return true;
    }
    at = merged.next;
  }
  return false;
}

uint32_t CExecutePlanManager::ResolveTableNumber(uint8_t table_number) const {
  if (table_number == 0 || table_number >= slot_count_ || slot_objects_[table_number] == nullptr) return 0;
  for (int32_t k = 0; k < scopes_.Count(); ++k) {
    uint32_t item = ScopeFirstItem(k);
    for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
      TableRef ref{};
      if (!view_.Load(item, ref)) break;
      if (ref.table_number == table_number) return query_level_ - static_cast<uint32_t>(k);
      item = ref.next;
    }
  }
  return 0;
}

}  // namespace trelun
