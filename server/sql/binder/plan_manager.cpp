// The plan manager's entry: the order of binding, the statement's table
// list and its read-table list.
#include "server/system/registry/table_kind.h"
#include "server/sql/binder/plan_manager.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/table_slots.h"

namespace trelun {
namespace {

constexpr uint8_t kLockShared = 1;
constexpr uint8_t kLockForUpdate = 2;
// Change marks of the head: a locking SELECT is written 255.
constexpr uint8_t kChangeMarkLockingRead = 255;

bool HasTableList(uint8_t statement_class) {
  switch (static_cast<StatementClass>(statement_class)) {
    case StatementClass::kSelect:
    case StatementClass::kInsert:
    case StatementClass::kUpdate:
    case StatementClass::kDelete:
    case StatementClass::kExplain:
    case StatementClass::kReplace:
    case StatementClass::kCreate:
      return true;
    default:
      return false;
  }
}

bool IsQuery(uint8_t statement_class) {
  return statement_class == static_cast<uint8_t>(StatementClass::kSelect) ||
         statement_class == static_cast<uint8_t>(StatementClass::kExplain);
}

}  // namespace

CExecutePlanManager::CExecutePlanManager() {
  scopes_.Init(scope_page_.data(), static_cast<uint32_t>(scope_page_.size()), sizeof(uint32_t), 0);
}

void CExecutePlanManager::SetSession(CExecuteContext& context, CServiceBson& arena, const BinderSession& session,
                                     const BinderServices& services) {
  context_ = &context;
  arena_ = &arena;
  view_ = DocumentView(&arena);
  session_ = session;
  services_ = services;
  context.plan_manager = this;
  context.slot_objects = slot_objects_.data();
  // The statement's database is the session's: a byte in the document
  // names nothing by itself.
  statement_database_ = session.has_current_database ? session.current_database : 0;
}

bool CExecutePlanManager::LoadHead(StatementHeadRecord& head) const {
  const uint8_t* place = view_.HeadAt(sizeof head);
  if (place == nullptr) return false;
  std::memcpy(&head, place, sizeof head);
  return true;
}

void CExecutePlanManager::StoreHead(const StatementHeadRecord& head) {
  uint8_t* place = view_.HeadAt(sizeof head);
  if (place != nullptr) std::memcpy(place, &head, sizeof head);
}

// Records added while binding belong to the document: its used size
// follows them.
void CExecutePlanManager::SealDocument() {
  StatementHeadRecord head{};
  if (!LoadHead(head)) return;
  head.data_end = view_.UsedSize();
  head.data_end_copy = head.data_end;
  head.total_length = head.data_end;
  StoreHead(head);
}

int32_t CExecutePlanManager::BuildExecutePlan() {
  if (context_ == nullptr || arena_ == nullptr) return kNullArgument;
  StatementHeadRecord head{};
  if (!LoadHead(head)) return kBadArgument;
  // A head bound before stays bound: a statement is bound once, and every
  // execution binds a fresh copy of its parse.
  if (head.binder_byte15 != 0) return kBadArgument;
  per_table_check_ = true;
  per_table_bits_ = 0;
  // Only a plain query or row change qualifies; what binding meets may
  // still rule it out.
  const auto c = static_cast<StatementClass>(head.statement_class);
  const bool row_change = c == StatementClass::kInsert || c == StatementClass::kReplace ||
                          c == StatementClass::kUpdate || c == StatementClass::kDelete;
  keepable_ = (c == StatementClass::kSelect || row_change) && !session_.serializable && !session_.system_session;
  merged_derived_.clear();
  merging_block_ = 0;
  head.database_number = statement_database_;
  StoreHead(head);
  if (!RightsOff()) {
    if (session_.account_id == 0) return kSqlUserError;
    if (int32_t rc = CheckStatementRights(); rc != kOk) return rc;
  }
  if (int32_t rc = PrepareTableList(); rc != kOk) return rc;
  query_level_ = 1;
  int32_t rc = BindCommonTableExpressions();
  query_level_ = 0;
  if (rc != kOk) return rc;
  switch (static_cast<StatementClass>(head.statement_class)) {
    case StatementClass::kSelect:
      rc = BindSelect();
      if (rc == kOk) rc = BuildReadTableList();
      break;
    case StatementClass::kExplain:
      rc = BindSelect();
      break;
    case StatementClass::kInsert:
      rc = BindInsert(false);
      break;
    case StatementClass::kReplace:
      rc = BindInsert(true);
      break;
    case StatementClass::kUpdate:
      rc = BindUpdate();
      break;
    case StatementClass::kDelete:
      rc = BindDelete();
      break;
    case StatementClass::kCreate:
      rc = BindCreate();
      break;
    case StatementClass::kAdministration:
      rc = BindAdministration();
      break;
    case StatementClass::kDrop:
      rc = kOk;
      break;
    default:
      rc = kInvalidCommandType;
  }
  if (rc == kOk && !IsQuery(head.statement_class)) rc = FreezeVariables();
  SealDocument();
  if (rc != kOk) return rc;
  if (!LoadHead(head)) return kBadArgument;
  head.binder_byte15 = 1;
  if (context_->main_object != nullptr && context_->main_object->m_nObjectID >= kFirstUserObjectId) {
    // The handler kind the dispatch selects by, not the object's own kind.
    head.binder_byte15 = TableKindOfObjectKind(context_->main_object->m_nObjectType);
  }
  StoreHead(head);
  return kOk;
}

int32_t CExecutePlanManager::PrepareTableList() {
  StatementHeadRecord head{};
  if (!LoadHead(head)) return kBadArgument;
  if (!HasTableList(head.statement_class)) return kOk;
  uint32_t count = kStatementTableSlots;
  if (IsQuery(head.statement_class)) {
    highest_table_number_ = 0;
    if (int32_t rc = FindHighestTableNumber(head.first_record); rc != kOk) return rc;
    count = highest_table_number_ + 1;
  } else {
    highest_table_number_ = kStatementTableSlots - 1;
  }
  if (count > kMaxTableSlots) return kInvalidObject;
  uint32_t slots = 0;
  if (int32_t rc = view_.Append(count * sizeof(StatementTableSlot), true, slots); rc != kOk) return rc;
  if (!LoadHead(head)) return kBadArgument;
  head.table_slot_state = kTableSlotsFinal;
  head.table_slot_count = static_cast<uint8_t>(count);
  head.table_slots = slots;
  StoreHead(head);
  slots_ = slots;
  slot_count_ = count;
  slot_objects_.fill(nullptr);
  slot_refs_.fill(0);
  read_by_column_.fill(false);
  context_->table_slots = slots;
  context_->table_slot_count = count;
  return kOk;
}

int32_t CExecutePlanManager::FindHighestTableNumber(uint32_t block, uint32_t depth) {
  if (depth >= kMaxBindLevels) return kInvalidExpression;
  // A chain or list longer than any parse makes is damaged (or a loop) and
  // ends there.
  for (uint32_t blocks = 0; block != 0 && blocks < kMaxChainLength; ++blocks) {
    QueryBlock b{};
    if (!view_.Load(block, b)) return kOk;
    uint32_t item = b.first_table_ref;
    for (uint32_t items = 0; item != 0 && items < kMaxChainLength; ++items) {
      TableRef ref{};
      if (!view_.Load(item, ref)) break;
      if (ref.kind == kTableRefDerived) {
        if (int32_t rc = FindHighestTableNumber(ref.name, depth + 1); rc != kOk) return rc;
      } else {
        highest_table_number_ = std::max<uint32_t>(highest_table_number_, ref.table_number);
      }
      item = ref.next;
    }
    if (int32_t rc = FindSubqueryTables(block, depth); rc != kOk) return rc;
    SetOperationLink link{};
    block = b.set_link != 0 && view_.Load(b.set_link, link) ? link.right : 0;
  }
  return kOk;
}

int32_t CExecutePlanManager::BuildReadTableList() {
  if (context_ == nullptr) return kNullArgument;
  StatementHeadRecord head{};
  if (!LoadHead(head)) return kBadArgument;
  const bool locking_read = head.change_mark == kChangeMarkLockingRead || head.lock_mode != 0;
  for (uint32_t number = 1; number < slot_count_; ++number) {
    ObjectInfo* object = slot_objects_[number];
    if (object == nullptr || object->m_nObjectID < kFirstUserObjectId || object->m_pObjectManage == nullptr) continue;
    if (session_.serializable && services_.locker != nullptr) {
      const int32_t rc =
          services_.locker->LockForStatement(*object, locking_read ? kLockForUpdate : kLockShared);
      if (rc != kOk) return rc;
    }
    uint32_t entry = 0;
    if (int32_t rc = view_.Append(sizeof(ReadTableEntry), false, entry); rc != kOk) return rc;
    ReadTableEntry record{};
    record.object_id = object->m_nObjectID;
    record.object_kind = object->m_nObjectType;
    record.next = read_tables_;
    (void)view_.Store(entry, record);  // just appended: inside the document
    read_tables_ = entry;
  }
  context_->read_tables = read_tables_;
  return kOk;
}

ObjectInfo* CExecutePlanManager::SlotObject(uint8_t table_number) const {
  return table_number == 0 || table_number >= slot_count_ ? nullptr : slot_objects_[table_number];
}

}  // namespace trelun
