#pragma once
// Databases: CREATE, DROP, ALTER and RENAME under the dictionary lock, each
// ending with the forced system-file save, and the choice of a session's
// current database. UseDatabase / UseDatabaseNo are the one way a session
// switches: the login, COM_INIT_DB, USE and the server's own sessions all
// go through them, so they give the same answers.
#include <cstdint>
#include <string_view>

#include "core/session/admin_statement_records.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

struct DatabaseInfo;
struct MySqlLoginPart;
struct SessionInfo;

// The first and last numbers CREATE DATABASE gives; 0 to 5 are the
// built-in databases and 255 is never given.
inline constexpr uint8_t kFirstUserDatabase = 6;
inline constexpr uint8_t kLastUserDatabase = 254;
// A new name of 32 characters or more is refused by RENAME.
inline constexpr size_t kRenamedDatabaseNameLimit = 31;

// kOk (also for an existing name with IF NOT EXISTS: nothing written);
// kDatabaseAlreadyExists (any letter case, or an alias); kTooManyDatabases
// when 6 to 254 are all taken; kBadArgument for an empty name or one that
// fills its field; the block allocation's or the save's failure.
[[nodiscard]] int32_t CreateDatabase(const SchemaServices& services, const SchemaCall& call,
                                     const DatabaseOptions& options);

// Drops the database's views, its sequences, its tables (DropObjectById), then its record; the
// sessions using it continue in database 0. kOk (also a missing name with
// IF EXISTS); kDropDatabaseMissing with the name as the error argument;
// kSystemDatabaseNotDeletable for 0 to 5; kUnderDevelopment while the
// database holds stored programs (their writers are
// not built: nothing is dropped); a table drop's failure (the tables
// dropped before it stay dropped).
[[nodiscard]] int32_t DropDatabase(const SchemaServices& services, const SchemaCall& call, const char* name,
                                   bool if_exists);

// kOk; kNullArgument for a missing database; kBadArgument for 0 to 5 or a
// new name of 32 characters or more; kDatabaseAlreadyExists when the new
// name is taken.
[[nodiscard]] int32_t RenameDatabase(const SchemaServices& services, const SchemaCall& call, const char* old_name,
                                     const char* new_name);

// The character set and collation of a database (empty name: the
// session's current one, `current`). kOk or kNullArgument (no such
// database).
[[nodiscard]] int32_t AlterDatabase(const SchemaServices& services, const SchemaCall& call,
                                    const DatabaseOptions& options, uint8_t current);

// Switches the login part's current database: a non-empty name must name
// a database (kUnknownDatabase, the part unchanged, the name as its error
// argument); an empty one selects database 0. A name longer than 64
// bytes answers kIdentifierTooLong.
[[nodiscard]] int32_t UseDatabase(const CDictionaryManage& dictionary, std::string_view name, MySqlLoginPart* part);
// The same for a session record, whose descriptor and number follow.
[[nodiscard]] int32_t UseDatabase(const CDictionaryManage& dictionary, std::string_view name, SessionInfo& session);
// By number, for the sessions the server drives itself: kOk, or
// kNullArgument (4) when the slot is empty (the session unchanged).
[[nodiscard]] int32_t UseDatabaseNo(const CDictionaryManage& dictionary, uint8_t number, SessionInfo& session);

}  // namespace trelun
