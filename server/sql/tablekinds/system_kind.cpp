// The system table kind: it runs no rows of its own; it checks the schema
// statements' first records and hands them to the schema operations.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/session/service_bson.h"
#include "core/text/text_field.h"
#include "server/catalog/schema/add_index.h"
#include "server/catalog/schema/databases.h"
#include "server/catalog/schema/drop_index.h"
#include "server/catalog/schema/drop_table.h"
#include "server/catalog/schema/rebuild_index.h"
#include "server/catalog/schema/index_state.h"
#include "server/catalog/schema/rename_index.h"
#include "server/catalog/schema/rename_table.h"
#include "server/catalog/schema/sequences.h"
#include "server/catalog/schema/table_definition.h"
#include "server/catalog/schema/triggers.h"
#include "server/catalog/schema/views.h"
#include "server/system/execute_context.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/system/sessions/kill_session.h"
#include "server/system/sessions/session_info.h"
#include "server/sql/tablekinds/account_statement_runs.h"
#include "server/sql/tablekinds/handler_kinds.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/tablekinds/system_kind_services.h"

namespace trelun {
namespace {

// Borrowed, not owned: the registered services must outlive every statement that runs. It is null
// until SetSystemKindServices is called, and schema statements answer kNullArgument until then.
std::atomic<const SystemKindServices*> g_services{nullptr};

// The classes that ExecuteTable settles before it looks at the services: a select is run, and the
// other three are refused.
constexpr uint8_t kClassSelect = 1;
constexpr uint8_t kClassInsert = 2;
constexpr uint8_t kClassUpdate = 3;
constexpr uint8_t kClassDelete = 4;
// Values of the CREATE record's kind, which also decides what type of record its definition handle
// leads to.
constexpr uint8_t kCreateKindTable = 8;
constexpr uint8_t kCreateDatabaseKind = 9;
constexpr uint8_t kCreateAccountKind = 3;
// ALTER DATABASE: the record's group and action.
constexpr uint8_t kAlterDatabaseGroup = 33;
constexpr uint8_t kAlterDatabaseAction = 33;
// ALTER TABLE and CREATE INDEX: the record's group, and the action of a
// list of table actions that adds keys.
constexpr uint8_t kAlterTableGroup = 4;
constexpr uint8_t kAlterTableAddIndex = 23;
// A list may hold exactly this many actions; the next one is refused with kNullArgument. Together
// with the forward-only links this bounds the walk over a damaged list.
constexpr uint32_t kLongestActionList = 256;
// DROP INDEX: the record's group and action.
constexpr uint8_t kDropIndexGroup = 1;
constexpr uint8_t kDropIndexAction = 3;
constexpr uint8_t kRenameIndexAction = 14;
constexpr uint8_t kRebuildIndexAction = 15;
// Bounds the records, and so the strings, that one DROP can make ReadDropList gather. One record
// more answers kBadArgument.
constexpr uint32_t kLongestDropList = 4096;

// Copies the record out of the arena instead of pointing into it, so the handle needs no
// particular alignment and the caller's copy does not depend on the arena afterwards. Handle 0, a
// missing arena or a range ArenaBytes refuses gives false and leaves the output as it was.
template <typename R>
bool ReadRecord(const CExecuteContext& context, uint32_t handle, R* out) {
  if (handle == 0 || context.arena == nullptr) return false;
  const uint8_t* bytes = ArenaBytes(*context.arena, handle, sizeof(R));
  if (bytes == nullptr) return false;
  std::memcpy(out, bytes, sizeof(R));
  return true;
}

template <typename R>
bool ReadFirstRecord(const CExecuteContext& context, R* out) {
  return ReadRecord(context, FirstRecordOffset(context), out);
}

// Gathers what the schema operations need from the context and the services. The result holds
// pointers into the context (arena, message buffer, note code), so it must not outlive the
// statement, and what an operation writes through them lands in the context directly.
SchemaCall CallOf(CExecuteContext& context, const SystemKindServices& services) {
  SchemaCall call;
  call.stamp = context.stamp;
  // A statement may run without a session; the call then carries a null session, and the
  // operations have to accept that.
  SessionInfo* session = context.session != nullptr ? SessionOf(context.session) : nullptr;
  call.session = session != nullptr ? &session->core : nullptr;
  call.exec = &context;
  call.arena = context.arena;
  call.sessions = services.sessions;
  call.object_lock = services.object_lock;
  call.current_database = StatementHeadField<uint8_t>(context, offsetof(StatementHeadRecord, database_number));
  call.error_argument = context.message_text;
  call.error_argument_size = context.message_size;
  call.note_code = &context.note_code;
  return call;
}

// An account statement answers once the system file holding its change
// is saved, as a schema statement does; what changed before a failure is
// saved too.
int32_t SaveAccountChange(const SystemKindServices& services, int32_t rc) {
  // The save runs whatever the statement's result was. The statement's own failure wins over a
  // failed save, and a failed save is answered only when the statement succeeded. Without a saver
  // the save counts as done.
  const int32_t saved = services.schema.save != nullptr ? services.schema.save->SaveSystemFile() : kOk;
  return rc != kOk ? rc : saved;
}

// A file-name text of the CREATE record: null when absent, or when it does
// not end inside the arena within a path's length.
constexpr uint32_t kLongestFileName = 256;
// The text's length is not known, so the range asked of the arena grows by one byte per turn and
// no byte is read before it is known to be inside. The name "ab" is found at n = 3, on its
// terminator. The limit includes the terminator, so the longest name has 255 characters.
const char* FileName(const CExecuteContext& context, uint32_t handle) {
  if (handle == 0 || context.arena == nullptr) return nullptr;
  for (uint32_t n = 1; n <= kLongestFileName; ++n) {
    const uint8_t* text = ArenaBytes(*context.arena, handle, n);
    if (text == nullptr) return nullptr;
    if (text[n - 1] == '\0') return reinterpret_cast<const char*>(text);
  }
  return nullptr;
}

// The file names point into the arena and are not copied, so the call must be used while the
// arena's bytes stay where they are. The definition goes along as a handle for the table code to
// read.
AddTableCall TableCall(CExecuteContext& context, const CreateRecord& create, const SchemaCall& call) {
  AddTableCall table;
  table.arena = context.arena;
  table.table = create.definition;
  table.data_file = FileName(context, create.data_file);
  table.tree_file = FileName(context, create.tree_file);
  table.kv_file = FileName(context, create.key_value_file);
  table.stamp = call.stamp;
  table.current_database = call.current_database;
  table.session = call.session;
  table.transaction = TransactionOf(call);
  return table;
}

// Runs twice for one CREATE: ExecuteDML calls it with pre_phase set, then ExecuteTable calls it
// without. Only a table has work in the first phase; the other kinds answer kOk there and do
// everything in the second. The record is read afresh in both, so nothing is carried over between
// them in this code.
int32_t RunCreate(CExecuteContext& context, const SystemKindServices& services, bool pre_phase) {
  CreateRecord create{};
  if (!ReadFirstRecord(context, &create)) return kNullArgument;
  const SchemaCall call = CallOf(context, services);
  switch (create.kind) {
    case kCreateKindTable:
      return pre_phase ? ProcessAddTable(services.schema, TableCall(context, create, call))
                       : AddTable(services.schema, TableCall(context, create, call));
    case kCreateDatabaseKind: {
      if (pre_phase) return kOk;
      DatabaseOptions options{};
      // The definition handle leads to a DatabaseOptions record here, while the sequence case
      // below reads a SequenceDefinition through the same field. Reading it before the kind is
      // known would misread the bytes.
      if (!ReadRecord(context, create.definition, &options)) return kNullArgument;
      return CreateDatabase(services.schema, call, options);
    }
    case kCreateKindSequence: {
      if (pre_phase) return kOk;
      SequenceDefinition definition{};
      if (!ReadRecord(context, create.definition, &definition)) return kNullArgument;
      return CreateSequence(services.schema, call, definition);
    }
    case kCreateAccountKind:
      if (pre_phase) return kOk;
      if (services.accounts == nullptr) return kUnderDevelopment;
      return SaveAccountChange(services, RunCreateUsers(context, *services.accounts, create.definition));
    default:
      // An unknown kind passes the first phase without complaint and is refused in the second, so
      // the error comes from the main run.
      return pre_phase ? kOk : kUnderDevelopment;
  }
}

// The DROP list from the first record: the names and the text they live
// in, which the targets point into.
struct DropList {
  std::vector<DropRecord> records;
  std::vector<std::string> names;
  std::vector<std::string> databases;
  // Each target points into names and databases at its own position, so those vectors must not
  // change after the targets are made. A copied list would still point into the strings of the one
  // it was copied from.
  std::vector<DropTarget> targets;
};

int32_t ReadDropList(const CExecuteContext& context, DropList* list) {
  uint32_t handle = FirstRecordOffset(context);
  while (handle != 0) {
    // Checked before the read, so the list never holds more than kLongestDropList records.
    if (list->records.size() >= kLongestDropList) return kBadArgument;
    DropRecord record{};
    if (!ReadRecord(context, handle, &record)) return kNullArgument;
    list->records.push_back(record);
    // A list runs forward through the arena: a link back would loop.
    if (record.next != 0 && record.next <= handle) return kBadArgument;
    handle = record.next;
  }
  list->names.reserve(list->records.size());
  list->databases.reserve(list->records.size());
  for (const DropRecord& record : list->records) {
    list->names.push_back(std::string(ReadTextField(record.name)));
    list->databases.push_back(std::string(ReadTextField(record.qualifier)));
  }
  // A separate pass, made once both string vectors are complete: a short string may keep its
  // characters inside the string object itself, so a vector that moved its strings while growing
  // would leave earlier targets dangling.
  for (size_t k = 0; k < list->records.size(); ++k) {
    list->targets.push_back(DropTarget{list->names[k].c_str(), list->databases[k].c_str(),
                                       list->records[k].if_exists != 0});
  }
  return kOk;
}

// The first record's kind decides how the whole list is handled; the kinds of later records are
// not consulted here. The list lives on this function's stack, so the targets are valid only for
// the length of the call.
int32_t RunDrop(CExecuteContext& context, const SystemKindServices& services) {
  DropList list;
  if (int32_t rc = ReadDropList(context, &list); rc != kOk) return rc;
  // A statement whose first record handle is 0 reads as an empty list without an error, and
  // front() below needs at least one record.
  if (list.records.empty()) return kNullArgument;
  const SchemaCall call = CallOf(context, services);
  const DropRecord& first = list.records.front();
  switch (first.kind) {
    case kDropTable:
    case kDropTemporaryTable:
    case kDropObject: {
      int32_t dropped = 0;
      // For this kind the first target is treated as if it carried IF EXISTS, whatever its record
      // says.
      if (first.kind == kDropObject) list.targets.front().if_exists = true;
      for (DropTarget& target : list.targets) target.temporary_only = first.kind == kDropTemporaryTable;
      const int32_t rc = DropTables(services.schema, call, list.targets.data(),
                                    static_cast<int32_t>(list.targets.size()), &dropped);
      // Added before the result is looked at, so tables counted as dropped before a failure still
      // show in the statement's row count.
      context.affected_rows += static_cast<uint32_t>(dropped);
      return rc;
    }
    case kDropTruncateTable: {
      const int32_t rc = TruncateTable(services.schema, call, list.targets.front());
      if (rc == kOk) ++context.affected_rows;
      return rc;
    }
    case kDropView: {
      // The count is only a place for DropViews to write to; dropped views do not add to the
      // affected rows, unlike tables.
      int32_t dropped = 0;
      return DropViews(services.schema, call, list.targets.data(), static_cast<int32_t>(list.targets.size()),
                       &dropped);
    }
    case kDropUser:
      if (services.accounts == nullptr) return kUnderDevelopment;
      // The account code gets the raw records rather than the targets, and its changes are saved
      // even when one of the users fails.
      return SaveAccountChange(services,
                               RunDropUsers(context, *services.accounts, list.records.data(), list.records.size()));
    case kDropTrigger:
      // Triggers go one call at a time, so the first failure leaves the rest of the list
      // untouched, while tables and views are handed over as a whole list.
      for (const DropTarget& target : list.targets) {
        if (int32_t rc = DropTrigger(services.schema, call, target.name, target.database, target.if_exists);
            rc != kOk) {
          return rc;
        }
      }
      return kOk;
    case kDropSequence:
      return DropSequence(services.schema, call, list.names.front().c_str(), list.databases.front().c_str(),
                          first.if_exists != 0);
    case kDropDatabase: {
      // The database's own name is in the name field; the qualifier that names a database for
      // other objects is not used.
      const int32_t rc = DropDatabase(services.schema, call, list.names.front().c_str(), first.if_exists != 0);
      if (rc == kOk) ++context.affected_rows;
      return rc;
    }
    default:
      return kUnderDevelopment;
  }
}

// Whether a data file still holds a table or an index of the dictionary.
bool FileHoldsObjects(const CDictionaryManage& dictionary, uint8_t file_number) {
  for (int n = 0; n < kDatabaseSlots; ++n) {
    const DatabaseInfo* database = dictionary.GetDatabase(static_cast<uint8_t>(n));
    if (database == nullptr) continue;
    // The callback answers true to report a hit. An index can lie in another file than its table,
    // so a table in file 2 with an index in file 5 keeps both files from being dropped.
    const bool holds = AnyDatabaseObject(*database, [&](const void* value) {
      const auto* object = static_cast<const ObjectInfo*>(value);
      if (object == nullptr) return false;
      if (object->m_nFileNo == file_number) return true;
      for (const IndexInfo* index = object->m_pIndexList; index != nullptr; index = index->m_pNext) {
        if (index->m_nFileNo == file_number) return true;
      }
      return false;
    });
    if (holds) return true;
  }
  return false;
}

// The types ALTER SYSTEM may add. AddDataFile refuses any other value here, before the file
// commands turn the number into an enumeration.
bool IsDataFileType(uint8_t type) {
  return type == kDataFile || type == kTreeFile || type == kKeyValueFile || type == kTableFile || type == kIndexFile;
}

int32_t AddDataFile(CExecuteContext& context, const SystemKindServices& services, const AlterSystemFile& file) {
  const std::string path(ReadTextField(file.new_path));
  const std::string name(ReadTextField(file.tablespace_name));
  // The order of these checks decides which error the user sees: a statement with size 0 and no
  // path is told about the size. The size and name errors apply to every file type, whatever their
  // constants are called.
  if (file.size <= 0) return kMemoryFileSizeMissing;
  if (path.empty()) return kMemoryFilePathMissing;
  if (name.empty()) return kMemoryFileNameMissing;
  if (!IsDataFileType(file.file_type)) return kDataFileTypeIncorrectOnAdd;
  return services.files->AddFile(context.stamp, path, name, file.file_type, file.size);
}

// A file that still holds a table or index of the dictionary is refused:
// its objects would be dropped under the dictionary's feet.
int32_t DropDataFile(CExecuteContext& context, const SystemKindServices& services, const AlterSystemFile& file) {
  // A drop names its file in the path field, whereas an add takes it from new_path.
  const std::string path(ReadTextField(file.path));
  if (path.empty()) return kDataFileDoesNotExist;
  uint8_t number = 0;
  // The dictionary knows files by number, not by path, so the path has to be resolved before the
  // objects can be compared with it. An unknown path ends the drop here with the lookup's own
  // code.
  if (int32_t rc = services.files->FindFile(path, &number); rc != kOk) return rc;
  if (services.schema.dictionary != nullptr && FileHoldsObjects(*services.schema.dictionary, number)) {
    // The path goes into the message buffer as the error's argument; snprintf cuts a path that is
    // too long and still ends the text.
    if (context.message_text != nullptr && context.message_size != 0) {
      std::snprintf(context.message_text, context.message_size, "%s", path.c_str());
    }
    return kDataFileNotEmpty;
  }
  return services.files->DropFile(context.stamp, path);
}

int32_t Kill(CExecuteContext& context, const SystemKindServices& services, uint32_t detail) {
  // The session's id is the value's 32-bit number.
  if (detail == 0 || context.arena == nullptr) return kNullArgument;
  // Asks for the fixed part plus four bytes of value, so both reads below stay inside the checked
  // range.
  const uint8_t* record = ArenaBytes(*context.arena, detail, AlterSystemValueSize(sizeof(int32_t)));
  if (record == nullptr) return kNullArgument;
  const uint8_t scope = record[offsetof(AlterSystemValue, scope)];
  int32_t id = 0;
  // The value follows the record's fixed part directly, so it is copied out bytewise rather than
  // read through an int pointer that might not be aligned.
  std::memcpy(&id, record + kAlterSystemValueFixed, sizeof id);
  if (services.sessions == nullptr) return kUnknownThreadId;
  const SessionInfo* caller = context.session != nullptr ? SessionOf(context.session) : nullptr;
  // Without a session the caller counts as user 0, and the right to kill other users' sessions
  // then rests on has_super alone. A missing has_super means no such right.
  const uint32_t user = caller != nullptr ? caller->login.user_id : 0;
  const bool super = services.has_super && services.has_super(context);
  // Any scope other than kKillStatement is taken as a kill of the connection. The id becomes
  // unsigned, so -1 is looked up as 4294967295, and the message below prints it in that same form.
  const int32_t rc = KillClientSession(*services.sessions, static_cast<uint32_t>(id), user, super,
                                       scope == kKillStatement ? kKillStatement : kKillConnection);
  // Only these two errors name the session, so other results leave the message buffer alone.
  if ((rc == kUnknownThreadId || rc == kNotThreadOwner) && context.message_text != nullptr && context.message_size != 0) {
    std::snprintf(context.message_text, context.message_size, "%u", static_cast<unsigned>(id));
  }
  return rc;
}

// The index a DROP PRIMARY KEY names: the table's key of that name.
bool ReadPrimaryKeyDrop(const CExecuteContext& context, uint32_t detail, IndexDefinition* index) {
  // For this action the detail handle leads to an AlterColumnChange, not to an IndexDefinition. A
  // definition holding just the table's id and the fixed key name is built from it, so that the
  // ordinary DropIndex path can serve both kinds of drop.
  AlterColumnChange change{};
  if (!ReadRecord(context, detail, &change)) return false;
  *index = IndexDefinition{};
  index->object_id = change.object_id;
  // The size of the literal counts its terminator, so eight bytes are copied.
  std::memcpy(index->index_name, "PRIMARY", sizeof "PRIMARY");
  return true;
}

int32_t RunIndexAction(const SystemKindServices& services, const SchemaCall& call, uint8_t kind,
                       const IndexDefinition& index) {
  // Both drop actions end in the default branch. RunAddIndexes lets only index actions through, so
  // no unrelated kind should be added there without a case of its own.
  switch (kind) {
    case kAlterAddIndex: return AddIndex(services.schema, call, index);
    case kAlterIndexState: return AlterIndexState(services.schema, call, index);
    case kAlterRenameIndex: return RenameIndex(services.schema, call, index);
    default: return DropIndex(services.schema, call, index);
  }
}

// The index actions of an ALTER TABLE or a CREATE INDEX (adding, dropping
// and renaming keys, VISIBLE / INVISIBLE), in order, past the clauses that
// change nothing; other table actions are not carried out yet.
int32_t RunAddIndexes(CExecuteContext& context, const SystemKindServices& services, uint32_t first) {
  const SchemaCall call = CallOf(context, services);
  uint32_t count = 0;
  // Each action is carried out as soon as it is read, so a later action sees the result of the
  // earlier ones. RunRenameTables works the other way and reads its whole list first.
  for (uint32_t at = first; at != 0; ++count) {
    AlterAction action{};
    if (count >= kLongestActionList || !ReadRecord(context, at, &action)) return kNullArgument;
    if (!IsAlterIndexAction(action.kind) && action.kind != kAlterNoChange) return kUnderDevelopment;
    // A clause that changes nothing has its detail left unread, but it still counts toward the
    // limit and toward the list not being empty.
    if (action.kind != kAlterNoChange) {
      IndexDefinition index{};
      const bool read = action.kind == kAlterDropPrimaryKey ? ReadPrimaryKeyDrop(context, action.detail, &index)
                                                             : ReadRecord(context, action.detail, &index);
      if (!read) return kNullArgument;
      if (int32_t rc = RunIndexAction(services, call, action.kind, index); rc != kOk) return rc;
    }
    // A list runs forward through the arena: a link back would loop.
    if (action.next != 0 && action.next <= at) return kBadArgument;
    at = action.next;
  }
  // Only a list without any record is an error; one made up solely of no-change clauses succeeds.
  return count == 0 ? kNullArgument : kOk;
}

// RENAME TABLE: its pairs, in order, as one change.
int32_t RunRenameTables(CExecuteContext& context, const SystemKindServices& services, uint32_t first) {
  std::vector<AlterAction> actions;
  // The whole list is read and checked before anything is renamed, so a bad record or a foreign
  // action in the middle leaves every table under its old name.
  for (uint32_t at = first; at != 0;) {
    AlterAction action{};
    if (actions.size() >= kLongestActionList || !ReadRecord(context, at, &action)) return kNullArgument;
    if (action.kind != kAlterRenameTable) return kUnderDevelopment;
    // A list runs forward through the arena: a link back would loop.
    if (action.next != 0 && action.next <= at) return kBadArgument;
    at = action.next;
    actions.push_back(action);
  }
  std::vector<std::string> names;
  // Each action adds four strings, so action k owns positions 4k to 4k + 3: the second pair uses 4
  // and 5 for the old schema and table, 6 and 7 for the new ones. The order of the pushes below
  // and the indexes in the next loop must stay in step.
  names.reserve(actions.size() * 4);
  std::vector<RenamePair> pairs;
  for (const AlterAction& action : actions) {
    names.push_back(std::string(ReadTextField(action.schema_name)));
    names.push_back(std::string(ReadTextField(action.table_name)));
    names.push_back(std::string(ReadTextField(action.new_schema_name)));
    names.push_back(std::string(ReadTextField(action.new_table_name)));
  }
  // The pairs borrow the strings' characters, so they are made only after the last name has been
  // stored.
  for (size_t k = 0; k < actions.size(); ++k) {
    pairs.push_back(RenamePair{names[4 * k].c_str(), names[4 * k + 1].c_str(), names[4 * k + 2].c_str(),
                               names[4 * k + 3].c_str()});
  }
  return RenameTables(services.schema, CallOf(context, services), pairs);
}

// Class 32: the administration statements whose record is the system
// group's; the others come with their issues.
int32_t RunAdministration(CExecuteContext& context, const SystemKindServices& services) {
  // The group and the action together select the statement, and they also decide what type of
  // record the detail handle leads to. The same action number may mean something else in another
  // group, so both are compared.
  ObjectNameRecord head{};
  if (!ReadFirstRecord(context, &head)) return kNullArgument;
  if (head.alter_kind == kAlterDatabaseGroup && head.alter_sub_kind == kAlterDatabaseAction) {
    DatabaseOptions options{};
    if (!ReadRecord(context, head.detail, &options)) return kNullArgument;
    const SchemaCall call = CallOf(context, services);
    // The database to alter is the one whose number stands in the statement head; CallOf has
    // already read it into the call.
    return AlterDatabase(services.schema, call, options, call.current_database);
  }
  if (head.alter_kind == kAlterTableGroup && head.alter_sub_kind == kAlterTableAddIndex) {
    return RunAddIndexes(context, services, head.detail);
  }
  if (head.alter_kind == kAlterTableGroup && head.alter_sub_kind == kAlterRenameTable) {
    return RunRenameTables(context, services, head.detail);
  }
  // In this group the detail is a single IndexDefinition, not a list of actions as in the ALTER
  // TABLE branch above, so the operation is called without going through RunAddIndexes.
  if (head.alter_kind == kDropIndexGroup && head.alter_sub_kind == kDropIndexAction) {
    IndexDefinition index{};
    if (!ReadRecord(context, head.detail, &index)) return kNullArgument;
    return DropIndex(services.schema, CallOf(context, services), index);
  }
  if (head.alter_kind == kDropIndexGroup && head.alter_sub_kind == kRebuildIndexAction) {
    IndexDefinition index{};
    if (!ReadRecord(context, head.detail, &index)) return kNullArgument;
    return RebuildIndex(services.schema, CallOf(context, services), index);
  }
  if (head.alter_kind == kDropIndexGroup && head.alter_sub_kind == kRenameIndexAction) {
    IndexDefinition index{};
    if (!ReadRecord(context, head.detail, &index)) return kNullArgument;
    return RenameIndex(services.schema, CallOf(context, services), index);
  }
  if (head.alter_kind == kAdminGroupUser) {
    if (services.accounts == nullptr) return kUnderDevelopment;
    // The account code receives the whole head, since it has to tell its own actions apart.
    return SaveAccountChange(services, RunAccountAdministration(context, *services.accounts, head));
  }
  // The action numbers in the switch below have meaning only within the system group, so every
  // other group must have been turned away by now.
  if (head.alter_kind != kAdminGroupSystem) return kUnderDevelopment;
  switch (head.alter_sub_kind) {
    case kSystemActionVariables:
      // These two runners are optional; one that is not registered makes the statement answer
      // kUnderDevelopment.
      return services.run_set ? services.run_set(context, head.detail) : kUnderDevelopment;
    case kSystemActionSetParameter:
      return services.run_parameters ? services.run_parameters(context, head.detail) : kUnderDevelopment;
    case kSystemActionKillSession:
      return Kill(context, services, head.detail);
    case kSystemActionAddFile:
    case kSystemActionDropFile: {
      AlterSystemFile file{};
      if (!ReadRecord(context, head.detail, &file)) return kNullArgument;
      // AddDataFile and DropDataFile use the file commands without a check, so this test must stay
      // ahead of both.
      if (services.files == nullptr) return kUnderDevelopment;
      return head.alter_sub_kind == kSystemActionAddFile ? AddDataFile(context, services, file)
                                                         : DropDataFile(context, services, file);
    }
    default:
      return kUnderDevelopment;
  }
}

}  // namespace

void SetSystemKindServices(const SystemKindServices* services) {
  // The release store pairs with the acquire load in RegisteredSystemKindServices: a thread that
  // sees the pointer also sees the fields filled in before it was registered. Changing the
  // structure after this call has no such guarantee.
  g_services.store(services, std::memory_order_release);
}

const SystemKindServices* RegisteredSystemKindServices() { return g_services.load(std::memory_order_acquire); }

int32_t CSysMemObject::ExecuteDML(CExecuteContext& context, int64_t, int64_t) {
  // Only CREATE has work in this first phase; every other class passes with kOk and is judged in
  // ExecuteTable.
  if (StatementClassOf(context) != static_cast<uint8_t>(StatementClass::kCreate)) return kOk;
  const SystemKindServices* services = RegisteredSystemKindServices();
  if (services == nullptr) return kNullArgument;
  return RunCreate(context, *services, true);
}

int32_t CSysMemObject::ExecuteTable(CExecuteContext& context, int64_t first, int64_t) {
  const uint8_t statement_class = StatementClassOf(context);
  switch (statement_class) {
    case kClassSelect:
      // A select needs no registered services, which is why they are loaded only after this
      // switch.
      return SelectTable(context, first);
    case kClassInsert:
    case kClassUpdate:
    case kClassDelete:
      return kInvalidCommandType;
    default:
      break;
  }
  const SystemKindServices* services = RegisteredSystemKindServices();
  if (statement_class == static_cast<uint8_t>(StatementClass::kCreate)) {
    return services != nullptr ? RunCreate(context, *services, false) : kNullArgument;
  }
  if (statement_class == static_cast<uint8_t>(StatementClass::kDrop)) {
    return services != nullptr ? RunDrop(context, *services) : kNullArgument;
  }
  if (statement_class == static_cast<uint8_t>(StatementClass::kAdministration)) {
    if (services == nullptr) return kNullArgument;
    const int32_t rc = RunAdministration(context, *services);
    // Each successful administration statement counts as one affected row, however many actions it
    // held. DROP does its own counting in RunDrop.
    if (rc == kOk) ++context.affected_rows;
    return rc;
  }
  return kBadArgument;
}

// A recordset update of a system object is refused.
int32_t CSysMemObject::UpdateTableRecordset(CExecuteContext&, int64_t, int64_t) { return 1; }

// Recovery runs the statement again from its records, through the main phase only; ExecuteDML is
// not called here.
int32_t CSysMemObject::ExecuteRecover(CExecuteContext& context, int32_t) { return ExecuteTable(context, 0, 0); }

// Runs the statement as ExecuteRecover does, but drops the result: the caller gets kOk whether or
// not the statement succeeded and must not read that as proof that the change was made.
int32_t CSysMemObject::ReplaySteps(CExecuteContext& context, uint8_t) {
  (void)ExecuteTable(context, 0, 0);
  return kOk;
}

}  // namespace trelun
