/*
 * Answers reads of server variables by name and fills the variables and version views. One ordered
 * table pairs each name with a rule. ReadVariable gathers the value sources into a VariableRead
 * and calls the rule, which writes the cell and returns a result code. A by-name read searches the
 * whole table, while the listing walks its first kListedVariableCount entries, so the order of the
 * table is part of the behaviour. The rules pick between server-wide and session sources by the
 * global flag, and texts built on the stack are copied into the pool before a cell refers to them.
 */
#include "server/catalog/views/system_variables.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/text/column_charset.h"
#include "core/text/optimizer_switch.h"
#include "core/text/text_compare.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "formats/system_parameter_table.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/views/charset_names.h"
#include "server/system/sessions/global_session_defaults.h"
#include "server/system/server_file_settings.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_parameters.h"
#include "server/system/version_text.h"

namespace trelun {
namespace {

// The integers of the header's MySQL variable block, by position.
enum HeaderVariable : int {
  // The position is the storage offset: Header reads four bytes at 4 * position, so kServerCharset
  // (6) lies at byte 24 of the block. Inserting or reordering names would make the later ones read
  // their neighbours' values.
  kAutoIncrementIncrement = 0,
  kAutoIncrementOffset,
  kBackLog,
  kBulkInsertBufferSize,
  kDatabaseCharset,
  kFilesystemCharset,
  kServerCharset,
  kSystemCharset,
  kCheckProxyUsers,
  kCompletionType,
  kConcurrentInsert,
  kInteractiveTimeout,
  kNetReadTimeout,
  kNetWriteTimeout,
  kNetRetryCount,
  kUpdatableViewsWithLimit,
};


// The cell refers to a zero-terminated copy of the text in the pool.
int32_t SetPoolText(CTrelunBufferPool& pool, std::string_view text, ValueCell& cell) {
  // One byte more than the text, for the zero that SetViewText counts into the cell's length.
  auto* copy = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(text.size() + 1)));
  // The cell has not been touched at this point, so a caller that fills a row must clear or drop
  // it itself.
  if (copy == nullptr) return kOutOfMemory;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  SetViewText(cell, std::string_view(copy, text.size()));
  return kOk;
}

// Lives for one read and holds references, so a rule must not keep it. The session pointer may be
// null, but settings and variables refer to something even then, because ReadVariable puts the
// new-session defaults in their place. Rules may use those two freely and must test only the
// session.
struct VariableRead {
  CTrelunBufferPool& pool;
  const SystemFileImage& file;
  const SessionInfo* session;
  const SessionSettings& settings;
  const SessionVariables& variables;
  // Rules without a server-wide source ignore this flag and show the session's value for both
  // scopes, as sql_notes does.
  bool global;
  // Looked at by Switch alone; variables with numbers or texts of their own read the same in both
  // forms.
  bool text_form;
  ValueCell& cell;

  int32_t Parameter(int32_t n) const { return ReadParameterValue(&file, n); }
  // Copies the bytes out instead of casting the pointer, so the header need not be aligned for an
  // int32_t.
  int32_t Header(HeaderVariable v) const {
    int32_t value;
    std::memcpy(&value, file.header() + offsetof(SystemFileHeader, mysql_variables) + 4 * static_cast<size_t>(v),
                sizeof value);
    return value;
  }
  // Holds the opposite of the variable: the lower_case_table_names rule turns 0 into 1 and any
  // other value into 0.
  int32_t NegatedLowerCase() const {
    int32_t value;
    std::memcpy(&value, file.header() + offsetof(SystemFileHeader, negated_lower_case_table_names), sizeof value);
    return value;
  }
};

using VariableRule = int32_t (*)(VariableRead&);

// Makes no pool copy, so the text must outlast the cell: literals, the charset name tables, the
// session's own fields. Text in a local buffer has to go through PoolText.
int32_t Text(VariableRead& r, const char* text) {
  SetViewText(r.cell, text);
  return kOk;
}
int32_t Bigint(VariableRead& r, int64_t v) {
  SetValueBigint(r.cell, v);
  return kOk;
}
// The conditions (or errors) of the statement before this one: the one
// reading them has cleared the area as it began.
int64_t PreviousConditions(const VariableRead& r, bool errors) {
  // The global scope has no statement before this one, so it counts 0, as a read without a session
  // does.
  if (r.session == nullptr || r.global) return 0;
  const DiagnosticsArea& area = r.session->diagnostics;
  return errors ? area.previous_error_count() : area.previous_condition_count();
}
int32_t Int(VariableRead& r, int32_t v) {
  SetValueInt(r.cell, v);
  return kOk;
}
// Any value but 0 is "ON" in text form, while the number form passes the value through unchanged:
// a 2 shows as "ON" or as 2.
int32_t Switch(VariableRead& r, int64_t v) {
  if (r.text_form) return Text(r, v != 0 ? "ON" : "OFF");
  return Bigint(r, v);
}
// NULL is a good result here, not an error, hence kOk.
int32_t Null(VariableRead& r) {
  SetValueNull(r.cell);
  return kOk;
}
// A copy of the text in the pool.
int32_t PoolText(VariableRead& r, std::string_view text) { return SetPoolText(r.pool, text, r.cell); }
// Only the low byte of the code picks the name, and a code without a name reads NULL.
int32_t CharsetText(VariableRead& r, int32_t code) {
  const char* name = CharsetName(static_cast<uint8_t>(code));
  return name != nullptr ? Text(r, name) : Null(r);
}
// The binary set is its own collation.
int32_t CollationText(VariableRead& r, int32_t code) {
  const char* name = CollationName(static_cast<uint8_t>(code));
  if (name == nullptr && code == kBinaryCharsetId) name = CharsetName(static_cast<uint8_t>(code));
  return name != nullptr ? Text(r, name) : Null(r);
}
// The value is an index from 0 into the texts. With completion_type, 1 gives "COMMIT AND CHAIN"
// and 3 gives NULL. The negative test comes first because the cast to size_t would turn -1 into a
// huge number. The list itself ends with the call, but the literals it points to stay.
int32_t Choice(VariableRead& r, int32_t v, std::initializer_list<const char*> texts) {
  if (v < 0 || static_cast<size_t>(v) >= texts.size()) return Null(r);
  return Text(r, texts.begin()[v]);
}

// Shows the folder of the running executable, taken from the link the kernel keeps for the
// process.
int32_t BaseDir(VariableRead& r) {
  char path[4096];
  // readlink writes no closing zero, so the length comes from its result and not from the buffer.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return Null(r);
  std::string_view text(path, static_cast<size_t>(n));
  const size_t slash = text.rfind('/');
  // Keeps the last slash: "/opt/db/bin/server" gives "/opt/db/bin/". Without a slash the text is
  // empty.
  return PoolText(r, text.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
}
int32_t BindAddress(VariableRead& r) {
  const auto a = static_cast<uint32_t>(r.Parameter(kParamListenIp));
  if (a == 0) return Text(r, "*");
  // The longest address takes 15 characters and a zero, so snprintf never cuts it and n is the
  // true length.
  char text[20];
  const int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return PoolText(r, std::string_view(text, static_cast<size_t>(n)));
}
int32_t HostName(VariableRead& r) {
  char name[256] = {};
  // A name that is cut short may come back without a zero. The array starts as zeros and its last
  // byte is not offered, so the text ends in any case.
  if (gethostname(name, sizeof name - 1) != 0) return Null(r);
  return PoolText(r, name);
}
// Gives the zone's abbreviation in force at this moment, so it can change with daylight saving
// time. The text belongs to the C library, hence the copy.
int32_t SystemTimeZone(VariableRead& r) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (localtime_r(&now, &parts) == nullptr || parts.tm_zone == nullptr) return Null(r);
  return PoolText(r, parts.tm_zone);
}
// The path is a field of fixed size in the header, so its full size goes along as the bound for
// the read.
int32_t DataDir(VariableRead& r) {
  const char* path = reinterpret_cast<const char*>(r.file.header() + offsetof(SystemFileHeader, database_path));
  return PoolText(r, ReadTextField(path, sizeof(SystemFileHeader::database_path)));
}
int32_t SqlMode(VariableRead& r) {
  // FormatSqlMode does not check the size. All nineteen names with their commas need fewer than
  // 400 bytes, which leaves room for a few more.
  char text[kSqlModeTextBytes];
  const size_t n = FormatSqlMode(r.global ? SessionDefaults().sql_mode() : r.settings.sql_mode, text);
  return PoolText(r, std::string_view(text, n));
}
int32_t Isolation(VariableRead& r) {
  const int32_t level = r.global ? r.Parameter(kParamIsolationLevel) : r.variables.isolation_level;
  // The texts stand in the order of the stored level codes, which is not the order of strictness:
  // 0 is REPEATABLE-READ and 3 is READ-UNCOMMITTED. Sorting them would show wrong levels.
  return Choice(r, level, {"REPEATABLE-READ", "READ-COMMITTED", "SERIALIZABLE", "READ-UNCOMMITTED"});
}
int32_t ReadOnly(VariableRead& r) {
  return Switch(r, r.global ? r.Parameter(kParamReadWriteMode) : r.settings.read_write_mode);
}
// A session's SET value until its next USE, else the current database's,
// else the server's.
const DatabaseInfo* CurrentDatabase(const VariableRead& r) {
  // Acquire ordering keeps the reads of the database's fields from moving ahead of the load of the
  // pointer. Callers load it once and work with that one pointer, so test and use see the same
  // database.
  return r.session != nullptr && !r.global ? r.session->database.load(std::memory_order_acquire) : nullptr;
}
int32_t CharsetDatabase(VariableRead& r) {
  // 0 means the session has set no value of its own.
  if (!r.global && r.variables.database_charset != 0) return CharsetText(r, r.variables.database_charset);
  const DatabaseInfo* database = CurrentDatabase(r);
  // A database whose code has no name falls through to the server's value instead of reading NULL.
  if (database != nullptr && CharsetName(database->m_nCharset) != nullptr) return CharsetText(r, database->m_nCharset);
  return CharsetText(r, r.Header(kDatabaseCharset) & 0xFF);
}
int32_t CollationDatabase(VariableRead& r) {
  if (!r.global && r.variables.database_collation != 0) return CollationText(r, r.variables.database_collation);
  const DatabaseInfo* database = CurrentDatabase(r);
  if (database != nullptr && CollationName(database->m_nCollation) != nullptr) {
    return CollationText(r, database->m_nCollation);
  }
  // The same header integer serves as charset and as collation: its low byte is looked up here
  // among the collation names.
  return CollationText(r, r.Header(kDatabaseCharset) & 0xFF);
}
int32_t OptimizerSwitch(VariableRead& r) {
  char text[kOptimizerSwitchTextBytes];
  // The global scope shows the built-in default, not a stored setting.
  const size_t n = FormatOptimizerSwitch(r.global ? kDefaultOptimizerSwitch : r.variables.optimizer_switch, text);
  return PoolText(r, std::string_view(text, n));
}
// The folder server-side files stay in, ending in '/'; NULL when none is
// read or written.
int32_t SecureFilePriv(VariableRead& r) {
  const std::string& folder = ProcessFileSettings().secure_file_priv;
  if (folder.empty()) return Null(r);
  char resolved[PATH_MAX];
  // Links and relative parts are resolved for display. If that fails, for example because the
  // folder does not exist, the configured text is shown as written.
  std::string shown = ::realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
  // "/srv/files" becomes "/srv/files/", while "/" stays as it is.
  if (shown.empty() || shown.back() != '/') shown.push_back('/');
  return PoolText(r, shown);
}

// The rule is a plain function pointer, so the lambdas in the table must capture nothing; whatever
// they need comes in through VariableRead.
struct VariableEntry {
  const char* name;
  VariableRule rule;
};

// The listed variables first, in the order SHOW VARIABLES shows them, then
// those read only through @@.
constexpr VariableEntry kVariables[] = {
    {"auto_increment_increment", [](VariableRead& r) { return Bigint(r, r.Header(kAutoIncrementIncrement)); }},
    {"auto_increment_offset", [](VariableRead& r) { return Bigint(r, r.Header(kAutoIncrementOffset)); }},
    {"autocommit",
     [](VariableRead& r) { return Switch(r, r.global ? r.Parameter(kParamAutocommit) : r.settings.autocommit); }},
    {"automatic_sp_privileges", [](VariableRead& r) { return Switch(r, 0); }},
    {"avoid_temporal_upgrade", [](VariableRead& r) { return Switch(r, 0); }},
    {"back_log", [](VariableRead& r) { return Bigint(r, r.Header(kBackLog)); }},
    {"basedir", BaseDir},
    {"big_tables", [](VariableRead& r) { return Switch(r, 0); }},
    {"bind_address", BindAddress},
    {"bulk_insert_buffer_size", [](VariableRead& r) { return Bigint(r, r.Header(kBulkInsertBufferSize)); }},
    {"character_set_client", [](VariableRead& r) { return CharsetText(r, r.variables.client_charset); }},
    {"character_set_connection", [](VariableRead& r) { return CharsetText(r, r.variables.connection_charset); }},
    {"character_set_database", CharsetDatabase},
    {"character_set_filesystem", [](VariableRead& r) { return CharsetText(r, r.Header(kFilesystemCharset) & 0xFF); }},
    {"character_set_results", [](VariableRead& r) { return CharsetText(r, r.variables.results_charset); }},
    {"character_set_server", [](VariableRead& r) { return CharsetText(r, r.Header(kServerCharset) & 0xFF); }},
    {"character_set_system", [](VariableRead& r) { return CharsetText(r, r.Header(kSystemCharset) & 0xFF); }},
    {"check_proxy_users", [](VariableRead& r) { return Switch(r, r.Header(kCheckProxyUsers)); }},
    {"completion_type",
     [](VariableRead& r) {
       return Choice(r, r.Header(kCompletionType), {"NO_CHAIN", "COMMIT AND CHAIN", "COMMIT AND RELEASE"});
     }},
    {"collation_database", CollationDatabase},
    {"collation_connection", [](VariableRead& r) { return CollationText(r, r.variables.connection_collation); }},
    {"concurrent_insert", [](VariableRead& r) { return Choice(r, r.Header(kConcurrentInsert), {"0", "1", "AUTO"}); }},
    {"connect_timeout", [](VariableRead& r) { return Int(r, r.Parameter(kParamConnectTimeout)); }},
    {"collation_server", [](VariableRead& r) { return CollationText(r, r.Header(kServerCharset) & 0xFF); }},
    {"datadir", DataDir},
    {"date_format", [](VariableRead& r) { return Text(r, "%Y-%m-%d"); }},
    {"datetime_format", [](VariableRead& r) { return Text(r, "%Y-%m-%d %H:%i:%s"); }},
    {"default_authentication_plugin", [](VariableRead& r) { return Text(r, "mysql_native_password"); }},
    {"default_password_lifetime", [](VariableRead& r) { return Bigint(r, r.Parameter(kParamPasswordLifetime)); }},
    {"default_storage_engine", [](VariableRead& r) { return Text(r, "Trelun"); }},
    {"enforce_gtid_consistency", [](VariableRead& r) { return Text(r, "OFF"); }},
    {"error_count", [](VariableRead& r) { return Bigint(r, PreviousConditions(r, true)); }},
    {"foreign_key_checks", [](VariableRead& r) { return Switch(r, r.variables.foreign_key_checks); }},
    {"hostname", HostName},
    {"identity", [](VariableRead& r) { return Bigint(r, r.variables.last_insert_id); }},
    {"init_connect", [](VariableRead& r) { return Text(r, ""); }},
    {"interactive_timeout",
     [](VariableRead& r) {
       return Bigint(r, r.global ? r.Header(kInteractiveTimeout) : r.settings.interactive_timeout);
     }},
    {"innodb_lock_wait_timeout",
     [](VariableRead& r) {
       return Bigint(r, r.global ? r.Parameter(kParamLockWaitTimeout) : r.settings.lock_wait_timeout);
     }},
    {"license", [](VariableRead& r) { return Text(r, ""); }},
    {"local_infile", [](VariableRead& r) { return Switch(r, ProcessFileSettings().local_infile ? 1 : 0); }},
    {"long_query_time", [](VariableRead& r) { return Bigint(r, r.Parameter(kParamExecuteTimeMonitor)); }},
    {"lower_case_table_names",
     [](VariableRead& r) {
       // The global value undoes the negation in the header, so a stored 0 reads 1; the session's
       // setting is shown as it is.
       return Bigint(r, r.global ? (r.NegatedLowerCase() == 0 ? 1 : 0) : r.settings.table_name_case);
     }},
    {"max_allowed_packet",
     [](VariableRead& r) { return Bigint(r, MaxAllowedPacket(&r.file)); }},
    {"max_connections", [](VariableRead& r) { return Bigint(r, r.Parameter(kParamServiceProcesses)); }},
    {"net_buffer_length", [](VariableRead& r) { return Bigint(r, 16384); }},
    {"net_read_timeout",
     [](VariableRead& r) { return Bigint(r, r.global ? r.Header(kNetReadTimeout) : r.settings.net_read_timeout); }},
    {"net_retry_count",
     [](VariableRead& r) { return Bigint(r, r.global ? r.Header(kNetRetryCount) : r.settings.net_retry_count); }},
    {"net_write_timeout",
     [](VariableRead& r) { return Bigint(r, r.global ? r.Header(kNetWriteTimeout) : r.settings.net_write_timeout); }},
    {"optimizer_switch", OptimizerSwitch},
    {"performance_schema", [](VariableRead& r) { return Bigint(r, 1); }},
    {"pga_max_size",
     [](VariableRead& r) {
       return Bigint(r, r.global ? r.Parameter(kParamPgaMaxSize) : r.settings.private_memory_limit);
     }},
    {"port", [](VariableRead& r) { return Bigint(r, r.Parameter(kParamMySqlPort)); }},
    {"profiling", [](VariableRead& r) { return Switch(r, r.variables.profiling); }},
    {"profiling_history_size", [](VariableRead& r) { return Int(r, 15); }},
    {"protocol_version", [](VariableRead& r) { return Int(r, 10); }},
    {"query_cache_size", [](VariableRead& r) { return Bigint(r, 1048576); }},
    {"query_cache_type", [](VariableRead& r) { return Text(r, "OFF"); }},
    {"rsc_twophasecommit",
     [](VariableRead& r) {
       return Bigint(r, r.global ? r.Parameter(kParamTwoPhaseCommit) : r.settings.two_phase_commit);
     }},
    {"secure_file_priv", SecureFilePriv},
    {"sql_auto_is_null", [](VariableRead& r) { return Switch(r, r.variables.sql_auto_is_null); }},
    {"sql_big_selects", [](VariableRead& r) { return Switch(r, r.variables.sql_big_selects); }},
    {"sql_log_off", [](VariableRead& r) { return Switch(r, r.global ? 0 : r.variables.sql_log_off); }},
    {"sql_mode", SqlMode},
    {"sql_notes", [](VariableRead& r) { return Bigint(r, r.variables.sql_notes); }},
    {"sql_quote_show_create", [](VariableRead& r) { return Switch(r, r.variables.sql_quote_show_create); }},
    {"sql_safe_updates", [](VariableRead& r) { return Int(r, r.variables.sql_safe_updates); }},
    {"sql_select_limit", [](VariableRead& r) { return Bigint(r, r.variables.sql_select_limit); }},
    {"support_native_json", [](VariableRead& r) { return Switch(r, r.settings.native_json); }},
    {"time_zone", [](VariableRead& r) { return Text(r, r.variables.time_zone); }},
    {"tx_isolation", Isolation},
    {"tx_read_only", ReadOnly},
    {"transaction_isolation", Isolation},
    {"transaction_read_only", ReadOnly},
    {"unique_checks",
     [](VariableRead& r) { return Switch(r, r.global ? r.Parameter(kParamUniqueChecks) : r.settings.unique_checks); }},
    {"updatable_views_with_limit",
     [](VariableRead& r) { return Text(r, r.Header(kUpdatableViewsWithLimit) == 1 ? "YES" : "NO"); }},
    {"validate_password_policy", [](VariableRead& r) { return Text(r, "0"); }},
    {"validate_password_length", [](VariableRead& r) { return Text(r, "0"); }},
    {"trelun_fifocache_size", [](VariableRead& r) { return Bigint(r, 0); }},
    {"trelun_lrucache_buffersize", [](VariableRead& r) { return Int(r, 16384); }},
    {"trelun_lrucache_num", [](VariableRead& r) { return Int(r, 0); }},
    {"trelun_process_size", [](VariableRead& r) { return Int(r, r.Parameter(kParamProcessSize)); }},
    {"trelun_rollback_size", [](VariableRead& r) { return Bigint(r, 0); }},
    {"trelun_slave", [](VariableRead& r) { return Int(r, r.variables.cluster_slave); }},
    {"trelun_temporary_size", [](VariableRead& r) { return Int(r, 0); }},
    {"version", [](VariableRead& r) { return PoolText(r, ServerVersionText()); }},
    {"version_comment", [](VariableRead& r) { return Text(r, "Trelun Professional Server"); }},
    {"version_compile_machine", [](VariableRead& r) { return Text(r, "x86_64"); }},
    {"version_compile_os", [](VariableRead& r) { return Text(r, "Linux"); }},
    {"wait_timeout",
     [](VariableRead& r) { return Bigint(r, r.global ? r.Parameter(kParamWaitTimeout) : r.settings.wait_timeout); }},
    {"warning_count", [](VariableRead& r) { return Bigint(r, PreviousConditions(r, false)); }},
    // Read only through @@.
    {"system_time_zone", SystemTimeZone},
    // One time-out serves the waits for rows and for tables.
    {"lock_wait_timeout",
     [](VariableRead& r) {
       return Bigint(r, r.global ? r.Parameter(kParamLockWaitTimeout) : r.settings.lock_wait_timeout);
     }},
    {"super_read_only", [](VariableRead& r) { return Bigint(r, 0); }},
    {"max_error_count", [](VariableRead& r) { return Bigint(r, r.global ? kDefaultMaxErrorCount : r.variables.max_error_count); }},
    {"group_concat_max_len",
     [](VariableRead& r) {
       // No server-wide value is read for the global scope: it shows the constant for a new
       // session. The recursion depth below does the same.
       return Bigint(r, r.global ? kNewSessionGroupConcatLength : r.variables.group_concat_max_len);
     }},
    {"cte_max_recursion_depth",
     [](VariableRead& r) {
       return Bigint(r, r.global ? kNewSessionCteRecursionDepth : r.variables.cte_max_recursion_depth);
     }},
    {"statement_memory_limit",
     [](VariableRead& r) {
       // Unsigned, so that a parameter above 2147483647 does not turn negative before it is
       // widened.
       const uint32_t server = static_cast<uint32_t>(r.Parameter(kParamPgaMaxSize));
       // The global scope passes 0 in place of a session limit and the server's parameter as the
       // bound; a session passes its own two figures through the same function.
       return Bigint(r, static_cast<int64_t>(r.global ? StatementMemoryLimitOf(0, server)
                                                       : StatementMemoryLimitOf(r.variables.statement_memory_limit,
                                                                                r.settings.private_memory_limit)));
     }},
};
// Holds the 90 listed entries and the seven read only through @@ to the count the listing relies
// on. It checks the number, not the place: a new listed variable needs a higher constant and a
// spot before the @@ part, or the last listed name drops out of the listing.
static_assert(std::size(kVariables) == kListedVariableCount + 7);

// The index is the bit number: STRICT_TRANS_TABLES is bit 0 and ANSI_QUOTES bit 3. A name put in
// the middle would rename the bits after it.
constexpr const char* kSqlModeNames[] = {
    "STRICT_TRANS_TABLES",  "STRICT_ALL_TABLES",       "ALLOW_INVALID_DATES",      "ANSI_QUOTES",
    "ERROR_FOR_DIVISION_BY_ZERO", "HIGH_NOT_PRECEDENCE", "IGNORE_SPACE",           "NO_AUTO_CREATE_USER",
    "NO_AUTO_VALUE_ON_ZERO", "NO_BACKSLASH_ESCAPES",   "NO_DIR_IN_CREATE",         "NO_ENGINE_SUBSTITUTION",
    "NO_UNSIGNED_SUBSTRACTION", "NO_ZERO_DATE",        "NO_ZERO_IN_DATE",          "ONLY_FULL_GROUP_BY",
    "PAD_CHAR_TO_FULL_LENGTH", "PIPES_AS_CONCAT",      "REAL_AS_FLOAT",
};

// Searches from the front without regard to case, so the first of two equal names would win.
const VariableEntry* FindVariable(std::string_view name) {
  for (const VariableEntry& entry : kVariables) {
    if (EqualsNoCase(entry.name, name)) {
      return &entry;
    }
  }
  return nullptr;
}

// Namespace-scope objects, because VariableRead keeps references to them whenever there is no
// session.
const SessionSettings kNewSessionSettings{};
const SessionVariables kNewSessionVariables{};

int32_t ReadVariable(const VariableEntry& entry, CTrelunBufferPool& pool, const SystemFileImage* system_file,
                     const SessionInfo* session, ValueCell& cell, VariableScope scope, bool text_form) {
  // Rules use the file without testing it, so it is checked once here. Even variables with a
  // constant text, such as date_format, are refused without a valid file.
  if (system_file == nullptr || !system_file->valid()) return kNullArgument;
  // The values are matched to the fields by position, so this list has to follow the order of the
  // struct.
  VariableRead read{pool,
                    *system_file,
                    session,
                    session != nullptr ? session->settings : kNewSessionSettings,
                    session != nullptr ? session->variables : kNewSessionVariables,
                    scope == VariableScope::kGlobal,
                    text_form,
                    cell};
  return entry.rule(read);
}

}  // namespace

// Index 89 is the last with a name; the entries read only through @@ start at 90 and give null
// here.
const char* ListedVariableName(int index) {
  return index >= 0 && index < kListedVariableCount ? kVariables[index].name : nullptr;
}

// Bits 0 and 3 (value 9) give "STRICT_TRANS_TABLES,ANSI_QUOTES" and the length 31. Bits beyond the
// last name are skipped without a trace.
size_t FormatSqlMode(uint32_t bits, char* out) {
  size_t n = 0;
  for (size_t bit = 0; bit < std::size(kSqlModeNames); ++bit) {
    if ((bits & (1u << bit)) == 0) continue;
    if (n != 0) out[n++] = ',';
    const size_t length = std::strlen(kSqlModeNames[bit]);
    std::memcpy(out + n, kSqlModeNames[bit], length);
    n += length;
  }
  // The zero is not counted in the result, so no bits at all leave an empty text and return 0.
  out[n] = '\0';
  return n;
}

// Covers the entries read only through @@ too, not just the listed ones.
bool IsSystemVariable(std::string_view name) { return FindVariable(name) != nullptr; }

int32_t GetSystemVariableValue(CTrelunBufferPool& pool, const SystemFileImage* system_file,
                               const SessionInfo* session, std::string_view name, ValueCell& cell,
                               VariableScope scope, bool text_form) {
  // The name is looked up before the file is checked, so an unknown name is reported as such even
  // while no system file is attached.
  const VariableEntry* entry = FindVariable(name);
  if (entry == nullptr) return kUnknownSystemVariable;
  return ReadVariable(*entry, pool, system_file, session, cell, scope, text_form);
}

int32_t FillVersionView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 2 || context.pool == nullptr) return kInvalidDataType;
  SetViewText(row.cells[0], kServerBuildText);
  // The first cell is already set when the copy fails, so the row is cleared before the error goes
  // back.
  if (SetPoolText(*context.pool, ServerVersionText(), row.cells[1]) != kOk) {
    ClearViewRow(row);
    return kOutOfMemory;
  }
  return OfferViewRow(scan, row);
}

int32_t FillVariablesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 2 || context.pool == nullptr) return kInvalidDataType;
  for (int i = 0; i < kListedVariableCount; ++i) {
    // The name is set again in each round because OfferViewRow clears the whole row.
    SetViewText(row.cells[0], kVariables[i].name);
    // A value that cannot be read leaves the cell without a value (NULL).
    const int32_t read = ReadVariable(kVariables[i], *context.pool, context.system_file, context.session,
                                      row.cells[1], context.global_scope ? VariableScope::kGlobal : VariableScope::kSession,
                                      true);
    // One failed value does not end the listing. Without a system file, the names still come out,
    // each with NULL.
    if (read != kOk) row.cells[1].Clear();
    const int32_t code = OfferViewRow(scan, row);
    // An error from the scan, unlike one from a value, stops the listing; rows already taken stay
    // with the scan.
    if (code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
