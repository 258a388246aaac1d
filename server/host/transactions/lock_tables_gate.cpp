/*
 * Works out which user tables a statement touches and takes it past the table locks of sessions.
 * The collecting functions turn bound plans, drop lists and index records into UsedTable lists,
 * and TableLockGate::Pass either checks such a list against the session's own locks or enters it
 * in the registry, waiting if needed. The gate remembers how it got through and undoes that in its
 * destructor, so it has to live as long as the statement runs. LockListedTables and LockEveryTable
 * are the other side: they gather a complete list first and hand it to the registry in one Lock
 * call.
 */
#include "server/host/transactions/lock_tables_gate.h"

#include <cstring>
#include <utility>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/session/lock_table_records.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_hooks.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

constexpr uint8_t kTableWaitKind = 1;  // the lock kind a session's wait notes give a table
constexpr uint8_t kShareMode = 1;
constexpr uint8_t kMutexMode = 2;

// Bounds the walk over a drop list; on reaching it the walk ends and the tables found so far are
// returned.
constexpr uint32_t kDropListLimit = 4096;

// Accepts null, so the result of a dictionary lookup can be passed straight in; an object whose
// m_nDataID is 0 does not count as a user table.
bool IsUserTable(const ObjectInfo* object) { return object != nullptr && object->m_nDataID != 0; }

std::string NameOf(const ObjectInfo& object) { return std::string(ReadTextField(object.m_sObjectName)); }

}  // namespace

// A table that is both the statement's own and in a slot appears twice: changing t1 under alias
// "a" gives {t1, write, "a"} first and {t1, read, "a"} after it. The registry copes with such
// repeats because Enter and Leave count entry by entry.
std::vector<UsedTable> StatementTables(const CExecutePlanManager& plan, const CExecuteContext& context,
                                       bool changes) {
  std::vector<UsedTable> tables;
  // The statement's own table carries the alias of its slot, when it has one.
  std::string main_name;
  // Slots are numbered from 1, and the bound of 255 keeps the cast to uint8_t from wrapping round
  // to slot 0.
  for (uint32_t n = 1; n < plan.slot_count() && n <= 255; ++n) {
    const auto number = static_cast<uint8_t>(n);
    const ObjectInfo* object = plan.SlotObject(number);
    if (!IsUserTable(object)) continue;
    const char* alias = plan.SlotAlias(number);
    tables.push_back({object, false, alias != nullptr ? alias : ""});
    // The first slot of the main table with a non-empty alias decides its name; later slots of the
    // same table keep their own aliases in their own entries.
    if (object == context.main_object && main_name.empty() && alias != nullptr) main_name = alias;
  }
  if (IsUserTable(context.main_object)) tables.insert(tables.begin(), {context.main_object, changes, main_name});
  return tables;
}

std::vector<UsedTable> DroppedTables(const CDictionaryManage& dictionary, const CBaseBson& arena, uint32_t first,
                                     uint8_t current_database) {
  std::vector<UsedTable> tables;
  for (uint32_t at = first, count = 0; at != 0 && count < kDropListLimit; ++count) {
    const uint8_t* place = arena.ConvertOffset2Addr(at);
    if (place == nullptr) break;
    const DropRecord record = LoadRecord<DropRecord>(place);
    // A record of another kind ends the walk instead of being skipped, since the list is then not
    // one of tables to drop or empty.
    if (record.kind != kDropTable && record.kind != kDropTemporaryTable && record.kind != kDropTruncateTable) break;
    const std::string name(ReadTextField(record.name));
    const std::string database(ReadTextField(record.qualifier));
    const ObjectInfo* object = dictionary.FindSessionObject(current_database, name.c_str(), database.c_str());
    if (IsUserTable(object)) tables.push_back({object, true, {}});
    // The record's own table is already in the list here. With at = 200 and next = 120 the walk
    // stops, so a link pointing backwards cannot make it loop.
    if (record.next != 0 && record.next <= at) break;  // a list runs forward through the arena
    at = record.next;
  }
  return tables;
}

// The first record says where the table id is found: adding an index leads to an action record,
// while dropping, renaming or rebuilding one leads to an index definition. An id still 0
// afterwards means no table is concerned.
std::vector<UsedTable> IndexActionTables(const CDictionaryManage& dictionary, const CBaseBson& arena,
                                         uint32_t first) {
  std::vector<UsedTable> tables;
  const uint8_t* place = arena.ConvertOffset2Addr(first);
  if (place == nullptr) return tables;
  const auto head = LoadRecord<DdlObjectRecord>(place);
  int32_t object_id = 0;
  if (head.alter_kind == kDdlGroupTable && head.alter_sub_kind == kDdlActionAddIndex) {
    // Every action of the chain names the one table.
    const uint8_t* action = arena.ConvertOffset2Addr(head.detail);
    if (action != nullptr) object_id = LoadRecord<AlterAction>(action).object_id;
  } else if (head.alter_kind == kDdlGroupObject &&
             (head.alter_sub_kind == kDdlActionDropIndex || head.alter_sub_kind == kDdlActionRenameIndex ||
              head.alter_sub_kind == kDdlActionRebuildIndex)) {
    const uint8_t* index = arena.ConvertOffset2Addr(head.detail);
    if (index != nullptr) object_id = LoadRecord<IndexDefinition>(index).object_id;
  }
  const ObjectInfo* object = object_id != 0 ? dictionary.FindObjectByID(object_id) : nullptr;
  if (IsUserTable(object)) tables.push_back({object, true, {}});
  return tables;
}

// The returned callbacks hold references to `session` and `stop`, so both must outlive the wait.
LockTablesWait SessionLockWait(SessionInfo& session, const ServiceStopFlags& stop) {
  LockTablesWait wait;
  // The bound is in milliseconds: a setting of 50 gives 50000.
  wait.bound_ms = session.settings.lock_wait_timeout * 1000;
  wait.state = [&session, &stop] { return SessionStateCode(session, stop); };
  wait.note = [&session](int32_t object_id, bool write) {
    LockWaitFields& notes = session.transaction.lock_wait;
    notes.waited_object_id.store(object_id, std::memory_order_relaxed);
    notes.lock_mode.store(object_id == 0 ? 0 : (write ? kMutexMode : kShareMode), std::memory_order_relaxed);
    notes.lock_kind.store(object_id == 0 ? 0 : kTableWaitKind, std::memory_order_relaxed);
    // Stored last and with release order, so a reader that loads this id with acquire order also
    // sees the object, mode and kind written before it. An id of 0 clears all four notes.
    notes.waited_lock_id.store(object_id, std::memory_order_release);
  };
  return wait;
}

TableLockGate::~TableLockGate() {
  // Leave gets the very list that Enter counted, so each counter goes down by as much as it went
  // up.
  if (!entered_.empty()) registry_.Leave(entered_);
  if (unguarded_) registry_.LeaveUnguarded(session_);
}

TableLockGate::TableLockGate(TableLockGate&& other) noexcept
    : registry_(other.registry_),
      session_(other.session_),
      entered_(std::move(other.entered_)),
      unguarded_(std::exchange(other.unguarded_, false)) {
  // The destructor of `other` goes by this list being empty; if entries stayed, the same uses
  // would be subtracted twice.
  other.entered_.clear();
}

bool TableLockGate::PassUnguarded() {
  // The flag makes repeated calls harmless: a statement already counted is not counted again, and
  // the destructor takes back one count.
  if (!unguarded_) unguarded_ = registry_.PassUnguarded(session_);
  return unguarded_;
}

// Tries three ways in order: the unguarded pass, the check against the session's own locks, and
// the wait in Enter. Only the last can block. A session holding locks gets its answer at once, and
// nothing is recorded for it in entered_.
int32_t TableLockGate::Pass(std::span<const UsedTable> tables, const LockTablesWait& wait, std::string* refused) {
  // While no session holds or takes a lock, a statement passes without the guard.
  if (PassUnguarded()) return kOk;
  if (registry_.Holds(session_)) {
    for (const UsedTable& table : tables) {
      const std::string name = table.name.empty() ? NameOf(*table.object) : table.name;
      const TableAccess access = registry_.Check(session_, {table.object->m_nObjectID, table.write}, name);
      if (access == TableAccess::kAllowed) continue;
      *refused = name;
      return access == TableAccess::kNotLocked ? kTableNotLocked : kTableLockedForRead;
    }
    return kOk;
  }
  if (tables.empty()) return kOk;
  std::vector<TableUse> uses;
  uses.reserve(tables.size());
  for (const UsedTable& table : tables) uses.push_back({table.object->m_nObjectID, table.write});
  if (int32_t code = registry_.Enter(session_, uses, wait); code != kOk) return code;
  // Kept only after Enter succeeded; after a timeout or a kill nothing was counted, and the
  // destructor must find the list empty.
  entered_ = std::move(uses);
  return kOk;
}

int32_t LockListedTables(LockTablesRegistry& registry, const CDictionaryManage& dictionary, const CBaseBson& arena,
                         uint32_t first, const SessionInfo& session, const MayLockTable& may_lock,
                         const LockTablesWait& wait, std::string* refused) {
  std::vector<TableUse> uses;
  std::vector<LockedName> names;
  for (uint32_t at = first; at != 0;) {
    const uint8_t* place = arena.ConvertOffset2Addr(at);
    if (place == nullptr) return kBadArgument;
    const LockTableItem item = LoadRecord<LockTableItem>(place);
    // The link is taken before any check, so that the `continue` for built-in objects below still
    // moves on to the next item.
    at = item.next;
    const std::string_view database_name = ReadTextField(item.database);
    const std::string table_name(ReadTextField(item.table));
    // The session's current database serves an item without a qualifier. A qualifier replaces it,
    // so a fully qualified item works even when no database is selected.
    uint8_t database = session.login.database_number;
    if (!database_name.empty()) {
      const DatabaseInfo* named = dictionary.FindDatabase(std::string(database_name).c_str());
      if (named == nullptr) {
        *refused = std::string(database_name) + "." + table_name;
        return kTableNotFound;
      }
      database = named->m_nDatabaseNo;
    } else if (session.login.database[0] == '\0') {
      return kNoDatabaseSelected;
    }
    const ObjectInfo* object = dictionary.FindObject(table_name.c_str(), database);
    // A built-in table or view only reads, and a session holding locks
    // reads it still: a READ lock of it has nothing to hold.
    if (object != nullptr && object->m_nObjectID < kFirstUserObjectId && item.kind != kLockTableWrite) continue;
    if (!IsUserTable(object)) {
      *refused = table_name;
      return kTableNotFound;
    }
    if (!may_lock(*object)) {
      *refused = "LOCK TABLES and SELECT on '" + table_name + "'";
      return kTableAccessDenied;
    }
    // Uses and names grow side by side but are treated differently later. For t1 AS a READ and t1
    // AS b WRITE the registry merges the uses into one write lock, yet keeps both names, so
    // writing through "a" is still refused as read-locked.
    uses.push_back({object->m_nObjectID, item.kind == kLockTableWrite});
    const std::string_view alias = ReadTextField(item.alias);
    names.push_back({object->m_nObjectID, alias.empty() ? table_name : std::string(alias), item.kind == kLockTableWrite});
  }
  // Reached only when every item was resolved and permitted; an earlier return leaves the locks
  // the session already holds untouched.
  return registry.Lock(session.id(), uses, wait, std::move(names));
}

int32_t LockEveryTable(LockTablesRegistry& registry, const CDictionaryManage& dictionary, const SessionInfo& session,
                       const LockTablesWait& wait) {
  std::vector<TableUse> uses;
  const int32_t highest = dictionary.HighestObjectOrIndexId();
  // Ids may have gaps or belong to something other than a user table; the lookup and IsUserTable
  // filter these out.
  for (int32_t id = kFirstUserObjectId; id <= highest; ++id) {
    const ObjectInfo* object = dictionary.FindObjectByID(id);
    if (IsUserTable(object)) uses.push_back({object->m_nObjectID, false});
  }
  // No names are passed, so Check later matches these locks by object id and accepts whatever
  // alias a statement uses.
  return registry.Lock(session.id(), uses, wait);
}

}  // namespace trelun
