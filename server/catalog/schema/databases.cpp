// Databases and the current database: the database records of the system
// file and the dictionary's slots kept in step, under the dictionary lock.
#include "server/catalog/schema/databases.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/drop_table.h"
#include "server/catalog/schema/schema_change.h"
#include "server/catalog/schema/sequences.h"
#include "server/catalog/schema/views.h"
#include "server/system/accounts/record_journal.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

// Creates, drops, renames and alters databases, and switches the current database of a login or
// session. A change statement takes the dictionary lock, finds or builds the database's record in
// a system block, stages its byte changes in a SchemaChange and saves them. The descriptor's
// DataID links the two sides: CreateDatabase composes it from block, position and file number, and
// FindPlace takes it apart again. The order of save and dictionary update differs by statement, so
// that a failed save leaves both sides agreeing. Switching touches no file: it fills the login
// part, and FollowLogin then copies that into the session.
constexpr int32_t kRecordSize = sizeof(DatabaseRecord);

// The first empty slot from 6 to 254, or 0 when none is.
uint8_t FreeNumber(const CDictionaryManage& dictionary) {
  // The lowest empty slot wins, so the number of a dropped database is given out again: with 6, 7
  // and 9 in use the answer is 8. Zero can mean that none is free because the search starts at 6.
  for (int n = kFirstUserDatabase; n <= kLastUserDatabase; ++n) {
    if (dictionary.GetDatabase(static_cast<uint8_t>(n)) == nullptr) return static_cast<uint8_t>(n);
  }
  return 0;
}

// The block and the record of a database's DataID.
struct DatabasePlace {
  uint8_t* block = nullptr;
  int32_t position = 0;
  uint8_t* record = nullptr;
};

// The callers first turn away the built-in databases, which have no record to find. On failure the
// place may be partly filled and must not be used.
int32_t FindPlace(const SchemaServices& services, const DatabaseInfo& database, DatabasePlace* place) {
  place->block = services.blocks->Find(DataIDBlock(database.m_nDataID));
  if (place->block == nullptr) return kDataBlockNumberNotFound;
  BlockRecords records(place->block);
  place->position = static_cast<int32_t>(DataIDRecord(database.m_nDataID));
  // Trimming can shrink a block's count, so a position is checked against it before the record is
  // read.
  if (place->position >= records.count()) return kDataBlockNumberNotFound;
  place->record = records.At(place->position);
  DatabaseRecord record;
  std::memcpy(&record, place->record, sizeof record);
  // A position can be reused once its record was trimmed away, so the number must still match and
  // the deletion mark must be clear. Otherwise the caller would change another database's record.
  if (record.number != database.m_nDatabaseNo || record.deleted != 0) return kDataBlockNumberNotFound;
  return kOk;
}

// The record's deletion mark and, for the last records of the block, the
// trim of every marked record at its end.
int32_t MarkDatabaseDeleted(SchemaChange& change, const DatabasePlace& place) {
  const uint8_t mark = 1;
  if (int32_t rc = change.Rewrite(place.block, place.record + offsetof(DatabaseRecord, deleted), &mark, 1); rc != kOk) {
    return rc;
  }
  BlockRecords records(place.block);
  // A record in the middle keeps its place and only carries the mark. Moving the later ones down
  // would break the DataIDs of their databases, which hold the position.
  if (place.position != records.count() - 1) return kOk;
  // The loop reads the marks from the block, so the new mark has to be set before it runs. With
  // five records, 2 and 3 marked earlier and 4 dropped now, the count goes from 5 to 2. If 1 and 4
  // are the marked ones, it stops at 4 and record 1 stays.
  int32_t count = records.count();
  while (count > 0 && records.At(count - 1)[offsetof(DatabaseRecord, deleted)] != 0) --count;
  // The offset at which record number count would start is also the end of the records kept, so
  // count and end must change together.
  const int32_t fixed_end = records.RecordOffset(count);
  if (int32_t rc = change.Rewrite(place.block, place.block + offsetof(SystemBlockHead, record_count), &count,
                                  sizeof count);
      rc != kOk) {
    return rc;
  }
  return change.Rewrite(place.block, place.block + offsetof(SystemBlockHead, fixed_end), &fixed_end, sizeof fixed_end);
}

// What DROP DATABASE cannot drop yet: their writers are not built, so
// the database is refused whole.
bool HoldsUnbuiltObjects(const DatabaseInfo& database) {
  if (database.m_mapProcedures.Count() != 0 ||
      database.m_mapFunctions.Count() != 0 || database.m_mapEvents.Count() != 0 ||
      database.m_mapTriggers.Count() != 0) {
    return true;
  }
  bool found = false;
  // Triggers are looked for on the tables too, besides the database's own trigger map. The walk
  // ends at the first table that has one.
  for (const auto* node = database.m_mapObjects.GetFirst(); node != nullptr && !found;) {
    MapStringKey key;
    void* value = nullptr;
    const CMapString::Node* next = nullptr;
    database.m_mapObjects.GetNext(node, &key, &value, &next);
    const auto* object = static_cast<const ObjectInfo*>(value);
    found = object != nullptr && object->m_pTriggers != nullptr;
    node = next;
  }
  return found;
}

// The ids are copied out first, so that DropTablesOf holds no node of the object map while objects
// are being dropped.
std::vector<int32_t> ObjectIds(const DatabaseInfo& database) {
  std::vector<int32_t> ids;
  for (const auto* node = database.m_mapObjects.GetFirst(); node != nullptr;) {
    MapStringKey key;
    void* value = nullptr;
    const CMapString::Node* next = nullptr;
    database.m_mapObjects.GetNext(node, &key, &value, &next);
    if (value != nullptr) ids.push_back(static_cast<const ObjectInfo*>(value)->m_nObjectID);
    node = next;
  }
  return ids;
}

int32_t DropTablesOf(const SchemaServices& services, const SchemaCall& call, const DatabaseInfo& database) {
  SchemaCall drop = call;
  // The tables come in map order, not child before parent. With the checks on, a table that
  // another one's foreign key refers to could stop the drop. The setting is changed in a copy, so
  // the caller's call keeps its own.
  drop.foreign_key_checks = false;
  for (int32_t id : ObjectIds(database)) {
    if (int32_t rc = DropObjectById(services, drop, id); rc != kOk) {
      Trace("DropDatabase", kLogFailedDeleteTableDatabase, id);
      return rc;
    }
  }
  return kOk;
}

void LogDatabase(const char* operation, LogEntry entry, const char* name) { Trace(operation, entry, name); }

}  // namespace

int32_t CreateDatabase(const SchemaServices& services, const SchemaCall& call, const DatabaseOptions& options) {
  const TerminatedField name(options.name);
  if (name.view().empty()) return kBadArgument;
  // The lock is held until the return, so the name found free and the number picked stay free
  // until the new database is registered.
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  if (services.dictionary->FindDatabase(name.c_str()) != nullptr) {
    // The existing database is left as it is: the character set and collation given in the
    // statement are not applied to it.
    if (options.if_not_exists != 0) return kOk;
    LogDatabase("CreateDatabase", kLogLibraryCreatedDetectionFindsLibrarySame, name.c_str());
    return kDatabaseAlreadyExists;
  }
  const uint8_t number = FreeNumber(*services.dictionary);
  if (number == 0) {
    TraceText("CreateDatabase", kLogLibraryCreatedFoundMoreLibrariesCould);
    return kTooManyDatabases;
  }
  SystemBlockRef block;
  if (int32_t rc = GetFreeBlockKeepingStamp(*services.blocks, call.stamp, system_kind::kDatabases, kRecordSize, &block);
      rc != kOk) {
    return rc;
  }
  if (block.data == nullptr) return kNullArgument;
  DatabaseRecord record{};
  (void)FillTextField(record.name, name.view());  // a 64-byte name fills it, without its NUL
  record.number = number;
  record.charset = options.charset;
  record.collation = options.collation;
  // The new record goes behind the last one. In a block with three records it gets position 3, the
  // count becomes 4, and fixed_end becomes the offset where record 4 would start.
  BlockRecords records(block.data);
  const int32_t position = records.count();
  const int32_t count = position + 1;
  const int32_t fixed_end = records.RecordOffset(count);
  SchemaChange change(services, call.stamp);
  int32_t rc = change.Rewrite(block.data, records.At(position), &record, sizeof record);
  if (rc == kOk) {
    rc = change.Rewrite(block.data, block.data + offsetof(SystemBlockHead, record_count), &count, sizeof count);
  }
  if (rc == kOk) {
    rc = change.Rewrite(block.data, block.data + offsetof(SystemBlockHead, fixed_end), &fixed_end, sizeof fixed_end);
  }
  // The database enters the dictionary only after the save, so a failed save leaves no database
  // that sessions could choose but the file lacks.
  if (rc == kOk) rc = change.Save();
  if (rc != kOk) return rc;
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  // The position in the DataID is the index before the count was raised, which is what FindPlace
  // later hands to BlockRecords::At.
  return services.dictionary->AddDatabase(record,
                                          MakeDataID(block.number, static_cast<uint32_t>(position), file_number));
}

// The contents are dropped in two passes. The first takes the dictionary lock for the views and
// sequences only and releases it before the tables. The second holds it from the repeated checks
// to the removal of the descriptor, so nothing can be created in between.
int32_t DropDatabase(const SchemaServices& services, const SchemaCall& call, const char* name, bool if_exists) {
  DatabaseInfo* database = name != nullptr && name[0] != '\0' ? services.dictionary->FindDatabase(name) : nullptr;
  if (database == nullptr) {
    if (if_exists) return kOk;
    LogDatabase("DropDatabase", kLogCorrespondingDatabaseNotFoundDeletingLibrary, name != nullptr ? name : "");
    SetErrorArgument(call, name != nullptr ? name : "");
    return kDropDatabaseMissing;
  }
  // IF EXISTS does not soften this refusal, since the database does exist.
  if (database->m_nDatabaseNo <= kLastBuiltinDatabase) {
    LogDatabase("DropDatabase", kLogSystemLibraryNotAllowedDelete, name);
    return kSystemDatabaseNotDeletable;
  }
  // Checked before the first drop, so a refusal here leaves the views, sequences and tables whole.
  if (HoldsUnbuiltObjects(*database)) return kUnderDevelopment;
  {
    // The views first: they read the tables, and they are no tables.
    const DictionaryLock lock(services, call.session);
    if (!lock.entered()) return kLockWaitTimeout;
    if (int32_t rc = DropViewsOfDatabase(services, call, database->m_nDatabaseNo); rc != kOk) return rc;
    if (int32_t rc = DropSequencesOfDatabase(services, call, database->m_nDatabaseNo); rc != kOk) return rc;
  }
  // The tables go next, each under its own locks; what was dropped
  // stays dropped when a later one fails.
  if (int32_t rc = DropTablesOf(services, call, *database); rc != kOk) return rc;
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  if (services.dictionary->GetDatabase(database->m_nDatabaseNo) != database) return kOk;
  // A table created in it meanwhile goes too, now under the dictionary lock.
  if (HoldsUnbuiltObjects(*database)) return kUnderDevelopment;
  if (int32_t rc = DropViewsOfDatabase(services, call, database->m_nDatabaseNo); rc != kOk) return rc;
  if (int32_t rc = DropSequencesOfDatabase(services, call, database->m_nDatabaseNo); rc != kOk) return rc;
  if (int32_t rc = DropTablesOf(services, call, *database); rc != kOk) return rc;
  DatabasePlace place;
  if (int32_t rc = FindPlace(services, *database, &place); rc != kOk) return rc;
  SchemaChange change(services, call.stamp);
  if (int32_t rc = MarkDatabaseDeleted(change, place); rc != kOk) return rc;
  if (int32_t rc = change.Save(); rc != kOk) return rc;
  // Sessions keep a plain pointer to the descriptor, so they must be moved off it before
  // RemoveDatabase takes it out of the dictionary. Without a session table this step is left out.
  if (call.sessions != nullptr) call.sessions->ForgetDatabase(database);
  return services.dictionary->RemoveDatabase(database);
}

int32_t RenameDatabase(const SchemaServices& services, const SchemaCall& call, const char* old_name,
                       const char* new_name) {
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  DatabaseInfo* database = old_name != nullptr && old_name[0] != '\0' ? services.dictionary->FindDatabase(old_name)
                                                                       : nullptr;
  if (database == nullptr) return kNullArgument;
  if (database->m_nDatabaseNo <= kLastBuiltinDatabase) return kBadArgument;
  // The length is counted in bytes, so a multi-byte character counts more than once: 31 bytes pass
  // and 32 are refused. The scan stops at the field size, however long the text is.
  if (new_name == nullptr || new_name[0] == '\0' || strnlen(new_name, kDatabaseNameSize) > kRenamedDatabaseNameLimit) {
    LogDatabase("RenameDatabase", kLogNewNameMustNotExceed32, new_name != nullptr ? new_name : "");
    return kBadArgument;
  }
  // The lookup also finds the database being renamed, so giving it its present name again is
  // refused as well.
  if (services.dictionary->FindDatabase(new_name) != nullptr) return kDatabaseAlreadyExists;
  DatabasePlace place;
  if (int32_t rc = FindPlace(services, *database, &place); rc != kOk) return rc;
  char field[kDatabaseNameSize];
  (void)FillTextField(field, ReadTextField(new_name, kDatabaseNameSize));
  SchemaChange change(services, call.stamp);
  // The whole name field is replaced, not just the bytes of the new name, so that no rest of a
  // longer old name stays behind it.
  if (int32_t rc = change.Rewrite(place.block, place.record + offsetof(DatabaseRecord, name), field, sizeof field);
      rc != kOk) {
    return rc;
  }
  DatabaseNameBuffer renamed{};
  std::memcpy(renamed.name, field, sizeof field);
  // The old name is kept together with its tail, because both are needed to put the dictionary
  // entry back if the save fails.
  DatabaseNameBuffer old{};
  std::memcpy(old.name, database->m_sDatabaseName, sizeof old.name);
  old.tail = database->m_nNameTail;
  // The dictionary's refusal comes before the save: nothing is written.
  if (int32_t rc = services.dictionary->RenameDatabaseEntry(database, renamed); rc != kOk) return rc;
  const int32_t rc = change.Save();
  // The dictionary already carries the new name here, so a failed save turns it back to match the
  // file. The caller gets the save's error, whatever the turning back returns.
  if (rc != kOk) (void)services.dictionary->RenameDatabaseEntry(database, old);
  return rc;
}

int32_t AlterDatabase(const SchemaServices& services, const SchemaCall& call, const DatabaseOptions& options,
                      uint8_t current) {
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  const TerminatedField name(options.name);
  // Only an empty name falls back to the current database. A name that is given but not found ends
  // in kNullArgument.
  DatabaseInfo* database = !name.view().empty() ? services.dictionary->FindDatabase(name.c_str())
                                                : services.dictionary->GetDatabase(current);
  if (database == nullptr) return kNullArgument;
  // The built-in databases have no record: only their descriptor changes.
  if (database->m_nDataID != 0) {
    DatabasePlace place;
    if (int32_t rc = FindPlace(services, *database, &place); rc != kOk) return rc;
    // Both values go out in one write that starts at charset, so collation must directly follow it
    // in DatabaseRecord, each one byte wide.
    const uint8_t sets[2] = {options.charset, options.collation};
    SchemaChange change(services, call.stamp);
    if (int32_t rc = change.Rewrite(place.block, place.record + offsetof(DatabaseRecord, charset), sets, sizeof sets);
        rc != kOk) {
      return rc;
    }
    if (int32_t rc = change.Save(); rc != kOk) return rc;
  }
  // Reached only after a successful save when there is a record, so a failure leaves the
  // descriptor with its old values.
  database->m_nCharset = options.charset;
  database->m_nCollation = options.collation;
  return kOk;
}

int32_t UseDatabase(const CDictionaryManage& dictionary, std::string_view name, MySqlLoginPart* part) {
  if (name.empty()) {
    const DatabaseInfo* first = dictionary.GetDatabase(0);
    if (first == nullptr) return kNullArgument;
    std::memcpy(part->database, first->m_sDatabaseName, sizeof first->m_sDatabaseName);
    // A name of full length fills the descriptor's field without a NUL, so the login part has one
    // byte more and the terminator is set here.
    part->database[sizeof first->m_sDatabaseName] = '\0';
    part->database_number = 0;
    // Zero tells the fallback to database 0 apart from a database chosen by name or number, which
    // sets 1.
    part->database_chosen = 0;
    return kOk;
  }
  // No database has a longer name: such a name is refused as too long.
  if (name.size() > kDatabaseNameSize) return kIdentifierTooLong;
  // The extra zeroed byte keeps even a 64-byte name terminated for the lookup.
  char text[kDatabaseNameSize + 1] = {};
  const DatabaseInfo* database = nullptr;
  // The lookup takes a C string and would stop at an inner NUL, so "ab", NUL, "cd" would select
  // database ab. Such a name skips the lookup and is answered as unknown.
  if (name.find('\0') == std::string_view::npos) {
    std::memcpy(text, name.data(), name.size());
    database = dictionary.FindDatabase(text);
  }
  if (database == nullptr) {
    // The name is cut to what fits with its terminator. The rest of the login part is still
    // untouched, so the former database stays current.
    const size_t length = std::min(name.size(), sizeof part->error_argument - 1);
    std::memcpy(part->error_argument, name.data(), length);
    part->error_argument[length] = '\0';
    Trace("UseDatabase", kLogFailedSwitchDatabaseNoCorrespondingDatabase, part->error_argument);
    return kUnknownDatabase;
  }
  // The name is stored as the client wrote it, not as the dictionary spells it. UseDatabaseNo and
  // the empty name store the dictionary's spelling.
  std::memcpy(part->database, text, sizeof part->database);
  part->database_number = database->m_nDatabaseNo;
  part->database_chosen = 1;
  return kOk;
}

namespace {

// The session record's own copy follows its login part.
void FollowLogin(const CDictionaryManage& dictionary, SessionInfo& session) {
  std::memcpy(session.database_name, session.login.database, sizeof session.database_name);
  session.database_number.store(session.login.database_number, std::memory_order_release);
  // The descriptor is stored last with release order. A thread that loads it with acquire order
  // and sees the new pointer also sees the name and number written before it.
  session.database.store(dictionary.GetDatabase(session.login.database_number), std::memory_order_release);
  // Cleared on a switch, so that no values from the previous database stay in the session's
  // variables.
  session.variables.database_charset = session.variables.database_collation = 0;
}

}  // namespace

int32_t UseDatabase(const CDictionaryManage& dictionary, std::string_view name, SessionInfo& session) {
  // A failure returns before FollowLogin, so the session's own copy and its descriptor stay with
  // the former database.
  if (int32_t rc = UseDatabase(dictionary, name, &session.login); rc != kOk) return rc;
  FollowLogin(dictionary, session);
  return kOk;
}

int32_t UseDatabaseNo(const CDictionaryManage& dictionary, uint8_t number, SessionInfo& session) {
  const DatabaseInfo* database = dictionary.GetDatabase(number);
  if (database == nullptr) return kNullArgument;
  // When the session is already there, nothing is rewritten: the name as the client spelled it,
  // the chosen flag and the session's character set variables stay.
  if (session.database.load(std::memory_order_acquire) == database) return kOk;
  // Clearing the field first supplies the terminator and removes the rest of a longer former name,
  // because the copy below brings only the descriptor's field.
  std::memset(session.login.database, 0, sizeof session.login.database);
  std::memcpy(session.login.database, database->m_sDatabaseName, sizeof database->m_sDatabaseName);
  session.login.database_number = number;
  session.login.database_chosen = 1;
  FollowLogin(dictionary, session);
  return kOk;
}

}  // namespace trelun
