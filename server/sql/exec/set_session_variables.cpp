#include "server/sql/exec/set_session_variables.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "core/session/admin_statement_records.h"
#include "core/session/user_variables.h"
#include "core/text/optimizer_switch.h"
#include "core/text/sql_mode.h"
#include "core/text/text_compare.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/system_variables.h"
#include "server/system/sessions/global_session_defaults.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_parameters.h"

namespace trelun {
namespace {

// What an assignment writes.
enum class Target : uint8_t {
  kClientCharset,
  kResultsCharset,
  kConnectionCharset,
  kConnectionCollation,
  kNames,         // SET NAMES: client, results and connection
  kCharacterSet,  // SET CHARACTER SET: client and results; connection from the database
  kSqlMode,
  kTimeZone,
  kAutocommit,
  kUniqueChecks,
  kForeignKeyChecks,
  kSqlNotes,
  kSqlQuoteShowCreate,
  kSqlSafeUpdates,
  kSqlAutoIsNull,
  kSqlBigSelects,
  kProfiling,
  kIsolation,
  kReadOnly,
  kNextReadOnly,  // SET TRANSACTION READ ONLY/WRITE: the next transaction only
  kWaitTimeout,
  kInteractiveTimeout,
  kNetReadTimeout,
  kNetWriteTimeout,
  kNetRetryCount,
  kLockWaitTimeout,
  kSqlSelectLimit,
  kGroupConcatMaxLen,
  kMaxErrorCount,
  kCteMaxRecursionDepth,
  kStatementMemoryLimit,
  kDatabaseCharset,
  kDatabaseCollation,
  kSqlLogOff,
  kOptimizerSwitch,
};

struct Settable {
  const char* name;
  Target target;
};

// The names SET takes (the SET parser's own record names among them).
constexpr Settable kSettable[] = {
    {"character_set_client", Target::kClientCharset},
    {"character_set_results", Target::kResultsCharset},
    {"character_set_connection", Target::kConnectionCharset},
    {"collation_connection", Target::kConnectionCollation},
    {"NAMES", Target::kNames},
    {"CHARACTER", Target::kCharacterSet},
    {"CHARSET", Target::kCharacterSet},
    {"sql_mode", Target::kSqlMode},
    {"time_zone", Target::kTimeZone},
    {"autocommit", Target::kAutocommit},
    {"unique_checks", Target::kUniqueChecks},
    {"foreign_key_checks", Target::kForeignKeyChecks},
    {"sql_notes", Target::kSqlNotes},
    {"sql_quote_show_create", Target::kSqlQuoteShowCreate},
    {"sql_safe_updates", Target::kSqlSafeUpdates},
    {"sql_auto_is_null", Target::kSqlAutoIsNull},
    {"sql_big_selects", Target::kSqlBigSelects},
    {"profiling", Target::kProfiling},
    {"tx_isolation", Target::kIsolation},
    {"transaction_isolation", Target::kIsolation},
    {"tx_read_only", Target::kReadOnly},
    {"transaction_read_only", Target::kReadOnly},
    {kNextTransactionReadOnly, Target::kNextReadOnly},
    {"wait_timeout", Target::kWaitTimeout},
    {"interactive_timeout", Target::kInteractiveTimeout},
    {"net_read_timeout", Target::kNetReadTimeout},
    {"net_write_timeout", Target::kNetWriteTimeout},
    {"net_retry_count", Target::kNetRetryCount},
    {"lock_wait_timeout", Target::kLockWaitTimeout},
    {"innodb_lock_wait_timeout", Target::kLockWaitTimeout},
    {"sql_select_limit", Target::kSqlSelectLimit},
    {"group_concat_max_len", Target::kGroupConcatMaxLen},
    {"max_error_count", Target::kMaxErrorCount},
    {"cte_max_recursion_depth", Target::kCteMaxRecursionDepth},
    {"statement_memory_limit", Target::kStatementMemoryLimit},
    {"character_set_database", Target::kDatabaseCharset},
    {"collation_database", Target::kDatabaseCollation},
    {"sql_log_off", Target::kSqlLogOff},
    {"optimizer_switch", Target::kOptimizerSwitch},
};

constexpr const char* kIsolationNames[] = {"REPEATABLE-READ", "READ-COMMITTED", "SERIALIZABLE", "READ-UNCOMMITTED"};
constexpr int64_t kLongestTimeout = 31536000;  // a year, MySQL's ceiling for the time-outs
constexpr int64_t kLongestLockWait = 31536000;
constexpr int kSqlModeBits = 19;
constexpr int64_t kShortestGroupConcat = 4;  // MySQL's floor
constexpr int kLongestOffsetMinutes = 13 * 60;
// A chain longer than this is taken to be broken.
constexpr size_t kMostAssignments = 4096;

// The server-wide values SET GLOBAL writes: system parameters, with the
// range each takes (values outside are brought within it).
struct GlobalSettable {
  const char* name;
  int32_t parameter;
  int64_t lowest;
  int64_t highest;
};
constexpr GlobalSettable kGlobalSettable[] = {
    {"innodb_lock_wait_timeout", 40, 1, 1073741824},
    {"max_allowed_packet", 53, 1024, 1073741824},
    {"max_connections", 1, 1, 100000},
    {"wait_timeout", 51, 1, kLongestTimeout},
};
// Session values that only read (SET GLOBAL changes them).
constexpr const char* kSessionReadOnly[] = {"max_allowed_packet"};

const GlobalSettable* FindGlobalSettable(std::string_view name) {
  for (const GlobalSettable& entry : kGlobalSettable) {
    if (EqualsNoCase(name, entry.name)) return &entry;
  }
  return nullptr;
}

bool IsSessionReadOnly(std::string_view name) {
  for (const char* entry : kSessionReadOnly) {
    if (EqualsNoCase(name, entry)) return true;
  }
  return false;
}

const Settable* FindSettable(std::string_view name) {
  for (const Settable& entry : kSettable) {
    if (EqualsNoCase(name, entry.name)) return &entry;
  }
  return nullptr;
}

std::string_view TextOf(const ValueCell& value) {
  if (value.Text() == nullptr || value.length == 0) return {};
  return ReadTextField(value.Text(), value.length);
}

bool IsText(const ValueCell& value) { return value.type == ValueType::Varchar || value.type == ValueType::Char; }
bool IsWhole(const ValueCell& value) { return value.type == ValueType::Int || value.type == ValueType::Bigint; }
int64_t WholeOf(const ValueCell& value) { return value.type == ValueType::Int ? value.Int() : value.Bigint(); }

// The character set a collation belongs to: its name is the collation's
// up to the first '_'.
uint8_t CharsetOfCollation(uint8_t collation) {
  const char* collation_name = CollationName(collation);
  if (collation_name == nullptr) return kDefaultSessionCharset;
  const std::string_view name = collation_name;
  uint8_t charset = kDefaultSessionCharset;
  return FindCharsetCode(name.substr(0, name.find('_')), charset) ? charset : kDefaultSessionCharset;
}

// The staged values an assignment writes.
struct StagedValues {
  SessionSettings settings;
  SessionVariables variables;
  uint8_t database_charset;
  // SET GLOBAL's parameter writes, in statement order.
  std::vector<std::pair<int32_t, int32_t>> parameters;
  // SET GLOBAL sql_mode: the new sessions' mode.
  bool global_sql_mode_set = false;
  uint32_t global_sql_mode = 0;
  uint8_t next_transaction_access = 0;
};

// 0 or 1: a number 0 or 1, or ON, OFF, TRUE, FALSE, "1", "0".
int32_t ReadSwitch(const ValueCell* value, uint8_t fallback, uint8_t& out) {
  if (value == nullptr) {
    out = fallback;
    return kOk;
  }
  if (IsWhole(*value)) {
    const int64_t n = WholeOf(*value);
    if (n != 0 && n != 1) return kVariableWrongValue;
    out = static_cast<uint8_t>(n);
    return kOk;
  }
  if (!IsText(*value)) return value->type == ValueType::Null ? kVariableWrongValue : kVariableWrongType;
  const std::string_view text = TextOf(*value);
  for (const char* on : {"ON", "TRUE", "1"}) {
    if (EqualsNoCase(text, on)) return out = 1, kOk;
  }
  for (const char* off : {"OFF", "FALSE", "0"}) {
    if (EqualsNoCase(text, off)) return out = 0, kOk;
  }
  return kVariableWrongValue;
}

// A whole number within [lowest, highest]; values outside are brought to
// the nearer end, as MySQL does with a warning.
template <typename Number>
int32_t ReadWhole(const ValueCell* value, Number fallback, int64_t lowest, int64_t highest, Number& out) {
  if (value == nullptr) {
    out = fallback;
    return kOk;
  }
  if (!IsWhole(*value)) return kVariableWrongType;
  int64_t n = WholeOf(*value);
  n = n < lowest ? lowest : n > highest ? highest : n;
  out = static_cast<Number>(n);
  return kOk;
}

// A code: DEFAULT gives `fallback`; a number that `known` accepts, or a
// text that `find` turns into one.
template <typename Known, typename Find>
int32_t ReadCode(const ValueCell* value, uint8_t fallback, Known known, Find find, uint8_t& out) {
  if (value == nullptr) {
    out = fallback;
    return kOk;
  }
  if (IsWhole(*value)) {
    const int64_t n = WholeOf(*value);
    if (n < 0 || n > 255 || !known(static_cast<uint8_t>(n))) return kVariableWrongValue;
    out = static_cast<uint8_t>(n);
    return kOk;
  }
  if (!IsText(*value)) return value->type == ValueType::Null ? kVariableWrongValue : kVariableWrongType;
  return find(TextOf(*value), out) ? kOk : kVariableWrongValue;
}

// A character set: the parser's number, or a name; NULL only where allowed.
int32_t ReadCharset(const ValueCell* value, bool null_allowed, uint8_t& out) {
  if (value != nullptr && value->type == ValueType::Null && null_allowed) {
    out = 0;
    return kOk;
  }
  return ReadCode(
      value, kDefaultSessionCharset, [](uint8_t n) { return CharsetName(n) != nullptr; }, FindCharsetCode, out);
}

int32_t ReadCollation(const ValueCell* value, uint8_t& out) {
  return ReadCode(
      value, kDefaultSessionCharset, [](uint8_t n) { return CollationName(n) != nullptr; }, FindCollationCode, out);
}

// DEFAULT gives `fallback`: the global mode for a session, the server's
// own default for SET GLOBAL.
int32_t ReadSqlMode(const ValueCell* value, uint32_t fallback, uint32_t& out) {
  if (value == nullptr) {
    out = fallback;
    return kOk;
  }
  if (IsWhole(*value)) {
    const int64_t n = WholeOf(*value);
    if (n < 0 || n >= (int64_t{1} << kSqlModeBits)) return kVariableWrongValue;
    out = static_cast<uint32_t>(n);
    return kOk;
  }
  if (!IsText(*value)) return value->type == ValueType::Null ? kVariableWrongValue : kVariableWrongType;
  return ParseSqlModeStrict(TextOf(*value), out) ? kOk : kVariableWrongValue;
}

// "SYSTEM" or an offset [+-]h:mm within -12:59 and +13:00.
bool IsTimeZoneText(std::string_view text) {
  if (EqualsNoCase(text, "SYSTEM")) return true;
  if (text.size() < 5 || text.size() > 6 || (text[0] != '+' && text[0] != '-')) return false;
  const std::string_view hours = text.substr(1, text.size() - 4);
  const std::string_view minutes = text.substr(text.size() - 2);
  if (text[text.size() - 3] != ':') return false;
  int h = 0;
  for (char c : hours) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    h = h * 10 + (c - '0');
  }
  if (!std::isdigit(static_cast<unsigned char>(minutes[0])) || !std::isdigit(static_cast<unsigned char>(minutes[1]))) {
    return false;
  }
  const int m = (minutes[0] - '0') * 10 + (minutes[1] - '0');
  if (m > 59) return false;
  const int offset = h * 60 + m;
  return text[0] == '+' ? offset <= kLongestOffsetMinutes : offset < kLongestOffsetMinutes;
}

int32_t ReadTimeZone(const ValueCell* value, char (&out)[kSessionTimeZoneBytes]) {
  std::string_view text = "SYSTEM";
  if (value != nullptr) {
    if (!IsText(*value)) return value->type == ValueType::Null ? kVariableWrongValue : kVariableWrongType;
    text = TextOf(*value);
    if (!IsTimeZoneText(text)) return kVariableWrongValue;
  }
  std::memset(out, 0, sizeof out);
  std::memcpy(out, text.data(), text.size());
  if (EqualsNoCase(text, "SYSTEM")) std::memcpy(out, "SYSTEM", 6);
  return kOk;
}

int32_t ReadIsolation(const ValueCell* value, uint8_t& out) {
  return ReadCode(
      value, 0, [](uint8_t n) { return n < std::size(kIsolationNames); },
      [](std::string_view text, uint8_t& level) {
        for (level = 0; level < std::size(kIsolationNames); ++level) {
          if (EqualsNoCase(text, kIsolationNames[level])) return true;
        }
        return false;
      },
      out);
}

// DEFAULT gives the default flags; a text of commands changes the named
// flags of the current ones.
int32_t ReadOptimizerSwitch(const ValueCell* value, uint32_t& flags) {
  if (value == nullptr) {
    flags = kDefaultOptimizerSwitch;
    return kOk;
  }
  if (!IsText(*value)) return value->type == ValueType::Null ? kVariableWrongValue : kVariableWrongType;
  return ApplyOptimizerSwitch(TextOf(*value), flags) ? kOk : kVariableWrongValue;
}

// DEFAULT follows the current database again; a collation brings its
// character set, a character set its default collation.
int32_t ReadDatabaseCharset(const ValueCell* value, bool by_collation, SessionVariables& v) {
  if (value == nullptr) {
    v.database_charset = v.database_collation = 0;
    return kOk;
  }
  uint8_t code = 0;
  const int32_t rc = by_collation ? ReadCollation(value, code) : ReadCharset(value, false, code);
  if (rc != kOk) return rc;
  v.database_collation = code;
  v.database_charset = by_collation ? CharsetOfCollation(code) : code;
  return kOk;
}

int32_t ReadTimeout(const ValueCell* value, uint32_t fallback, uint32_t& out) {
  return ReadWhole<uint32_t>(value, fallback, 1, kLongestTimeout, out);
}

int32_t Assign(StagedValues& staged, Target target, const ValueCell* value) {
  static const SessionSettings kFresh{};
  static const SessionVariables kFreshVariables{};
  SessionSettings& s = staged.settings;
  SessionVariables& v = staged.variables;
  switch (target) {
    case Target::kClientCharset: return ReadCharset(value, false, v.client_charset);
    case Target::kResultsCharset: return ReadCharset(value, true, v.results_charset);
    case Target::kConnectionCharset: {
      const int32_t code = ReadCharset(value, false, v.connection_charset);
      if (code == kOk) v.connection_collation = v.connection_charset;
      return code;
    }
    case Target::kConnectionCollation: {
      const int32_t code = ReadCollation(value, v.connection_collation);
      if (code == kOk) v.connection_charset = CharsetOfCollation(v.connection_collation);
      return code;
    }
    case Target::kNames: {
      uint8_t charset = 0;
      if (const int32_t code = ReadCharset(value, false, charset); code != kOk) return code;
      v.client_charset = v.results_charset = v.connection_charset = v.connection_collation = charset;
      return kOk;
    }
    case Target::kCharacterSet: {
      uint8_t charset = 0;
      if (const int32_t code = ReadCharset(value, false, charset); code != kOk) return code;
      v.client_charset = v.results_charset = charset;
      v.connection_charset = v.connection_collation = staged.database_charset;
      return kOk;
    }
    case Target::kSqlMode: return ReadSqlMode(value, SessionDefaults().sql_mode(), s.sql_mode);
    case Target::kTimeZone: return ReadTimeZone(value, v.time_zone);
    case Target::kAutocommit: return ReadSwitch(value, kFresh.autocommit, s.autocommit);
    case Target::kUniqueChecks: return ReadSwitch(value, kFresh.unique_checks, s.unique_checks);
    case Target::kForeignKeyChecks: return ReadSwitch(value, kFreshVariables.foreign_key_checks, v.foreign_key_checks);
    case Target::kSqlNotes: return ReadSwitch(value, kFreshVariables.sql_notes, v.sql_notes);
    case Target::kSqlQuoteShowCreate:
      return ReadSwitch(value, kFreshVariables.sql_quote_show_create, v.sql_quote_show_create);
    case Target::kSqlSafeUpdates: return ReadSwitch(value, kFreshVariables.sql_safe_updates, v.sql_safe_updates);
    case Target::kSqlAutoIsNull: return ReadSwitch(value, kFreshVariables.sql_auto_is_null, v.sql_auto_is_null);
    case Target::kSqlBigSelects: return ReadSwitch(value, kFreshVariables.sql_big_selects, v.sql_big_selects);
    case Target::kProfiling: return ReadSwitch(value, kFreshVariables.profiling, v.profiling);
    case Target::kIsolation: return ReadIsolation(value, v.isolation_level);
    case Target::kReadOnly: return ReadSwitch(value, kFresh.read_write_mode, s.read_write_mode);
    case Target::kNextReadOnly: {
      uint8_t read_only = 0;
      if (const int32_t code = ReadSwitch(value, 0, read_only); code != kOk) return code;
      staged.next_transaction_access = read_only != 0 ? kTransactionReadOnly : kTransactionReadWrite;
      return kOk;
    }
    case Target::kWaitTimeout: return ReadTimeout(value, kFresh.wait_timeout, s.wait_timeout);
    case Target::kInteractiveTimeout: return ReadTimeout(value, kFresh.interactive_timeout, s.interactive_timeout);
    case Target::kNetReadTimeout: return ReadTimeout(value, kFresh.net_read_timeout, s.net_read_timeout);
    case Target::kNetWriteTimeout: return ReadTimeout(value, kFresh.net_write_timeout, s.net_write_timeout);
    case Target::kNetRetryCount: return ReadWhole<uint32_t>(value, kFresh.net_retry_count, 1, UINT32_MAX, s.net_retry_count);
    case Target::kLockWaitTimeout:
      return ReadWhole<uint32_t>(value, kFresh.lock_wait_timeout, 1, kLongestLockWait, s.lock_wait_timeout);
    case Target::kSqlSelectLimit:
      return ReadWhole<int64_t>(value, kFreshVariables.sql_select_limit, 0, INT64_MAX, v.sql_select_limit);
    case Target::kGroupConcatMaxLen:
      return ReadWhole<uint64_t>(value, kFreshVariables.group_concat_max_len, kShortestGroupConcat, INT64_MAX,
                                 v.group_concat_max_len);
    case Target::kMaxErrorCount:
      return ReadWhole<uint32_t>(value, kFreshVariables.max_error_count, 0, kLargestMaxErrorCount, v.max_error_count);
    case Target::kCteMaxRecursionDepth:
      return ReadWhole<uint32_t>(value, kFreshVariables.cte_max_recursion_depth, 0, UINT32_MAX,
                                 v.cte_max_recursion_depth);
    case Target::kStatementMemoryLimit:
      return ReadWhole<uint64_t>(value, kFreshVariables.statement_memory_limit, 0, INT64_MAX,
                                 v.statement_memory_limit);
    case Target::kDatabaseCharset: return ReadDatabaseCharset(value, false, v);
    case Target::kDatabaseCollation: return ReadDatabaseCharset(value, true, v);
    case Target::kSqlLogOff: return ReadSwitch(value, kFreshVariables.sql_log_off, v.sql_log_off);
    case Target::kOptimizerSwitch: return ReadOptimizerSwitch(value, v.optimizer_switch);
  }
  return kVariableWrongValue;
}

int32_t StageGlobal(StagedValues& staged, const GlobalSettable& entry, const ValueCell* value) {
  if (value == nullptr) return kVariableWrongValue;
  int64_t n = 0;
  if (int32_t rc = ReadWhole<int64_t>(value, 0, entry.lowest, entry.highest, n); rc != kOk) return rc;
  staged.parameters.emplace_back(entry.parameter, static_cast<int32_t>(n));
  return kOk;
}

int32_t AssignStaged(StagedValues& staged, const VariableAssignment& assignment, bool globals_writable) {
  const Settable* settable = FindSettable(assignment.name);
  const bool global = assignment.scope == AssignmentScope::kGlobal;
  if (global && globals_writable) {
    if (const GlobalSettable* entry = FindGlobalSettable(assignment.name)) return StageGlobal(staged, *entry, assignment.value);
  }
  if (!global && IsSessionReadOnly(assignment.name)) return kSessionVariableReadOnly;
  if (settable == nullptr) {
    if (!IsSystemVariable(assignment.name)) return kUnknownSystemVariable;
    return global ? kVariableReadOnly : kVariableGlobalOnly;
  }
  if (global && globals_writable && settable->target == Target::kSqlMode) {
    staged.global_sql_mode_set = true;
    return ReadSqlMode(assignment.value, ParseSqlMode(kDefaultSqlModeText), staged.global_sql_mode);
  }
  if (global) return kVariableSessionOnly;
  return Assign(staged, settable->target, assignment.value);
}

StagedValues StageOf(const SessionInfo& session) {
  const DatabaseInfo* database = session.database.load(std::memory_order_acquire);
  return StagedValues{session.settings, session.variables,
                      database != nullptr && database->m_nCharset != 0 ? database->m_nCharset : kDefaultSessionCharset,
                      {}, false, 0, session.next_transaction_access};
}

void Commit(SessionInfo& session, const StagedValues& staged) {
  session.settings = staged.settings;
  session.next_transaction_access = staged.next_transaction_access;
  // The counters are not the statement's to change.
  const SessionStatusCounters counters = session.variables.status;
  session.variables = staged.variables;
  session.variables.status = counters;
}

// The value of a record: a stored literal, DEFAULT (null) or the
// evaluated expression.
int32_t ValueOf(const AlterSystemValue& fixed, const uint8_t* stored, const EvaluateSetValue& evaluate, ValueCell& cell,
                const ValueCell*& value) {
  value = &cell;
  if (fixed.is_default != 0) {
    value = nullptr;
    return kOk;
  }
  switch (fixed.value_type) {
    case kStoredInt: SetValueInt(cell, LoadRecord<int32_t>(stored)); return kOk;
    case kStoredBigint: SetValueBigint(cell, LoadRecord<int64_t>(stored)); return kOk;
    case kStoredText: {
      const auto* text = reinterpret_cast<const char*>(stored);
      cell.SetStringRef(text, static_cast<uint32_t>(std::strlen(text) + 1), 0);
      return kOk;
    }
    case kStoredNull: SetValueNull(cell); return kOk;
    case 0: return evaluate ? evaluate(fixed.expression, cell) : kInvalidExpression;
    default: return kInvalidExpression;
  }
}

// The user variables of one statement, evaluated while the other values
// are checked and held in a ring of their own until every check passed.
class StagedUserVariables {
 public:
  StagedUserVariables() = default;
  ~StagedUserVariables() { FreeUserVariableRing(ring_); }
  StagedUserVariables(const StagedUserVariables&) = delete;
  StagedUserVariables& operator=(const StagedUserVariables&) = delete;

  // The record's name follows its fixed part.
  int32_t Stage(const CBaseBson& arena, uint32_t handle, const ValueCell* value) {
    if (value == nullptr) return kVariableWrongValue;
    const uint8_t* place = arena.ConvertOffset2Addr(handle);
    const uint8_t* name = arena.ConvertOffset2Addr(handle + kAlterSystemValueFixed);
    if (place == nullptr || name == nullptr) return kInvalidExpression;
    int32_t length = 0;
    while (length <= kUserVariableNameLimit && arena.ConvertOffset2Addr(handle + kAlterSystemValueFixed + length) != nullptr &&
           name[length] != '\0') {
      ++length;
    }
    if (length == 0 || length > kUserVariableNameLimit) return kInvalidExpression;
    if (ring_ == nullptr && (ring_ = NewUserVariableRing()) == nullptr) return kOutOfMemory;
    if (int32_t rc = SetUserVariableValue(*ring_, reinterpret_cast<const char*>(name), length, *value); rc != kOk) {
      return rc;
    }
    names_.emplace_back(reinterpret_cast<const char*>(name), static_cast<size_t>(length));
    return kOk;
  }

  // Into the session's user variables, in statement order. The ring is
  // its owner's (the connection's session object makes it).
  int32_t Commit(CoreSessionContext& session) {
    if (names_.empty()) return kOk;
    if (session.userVariables == nullptr) return kNullArgument;
    CoreSessionContext staging;
    staging.userVariables = ring_;
    for (const std::string& name : names_) {
      UserVariable* staged = FindUserVariable(staging, name.data(), static_cast<int32_t>(name.size()));
      if (staged == nullptr) return kInvalidExpression;
      ValueCell cell{};
      if (int32_t rc = LoadUserVariableValue(*staged, cell); rc != kOk) return rc;
      if (int32_t rc = SetUserVariableValue(*session.userVariables, name.data(), static_cast<int32_t>(name.size()), cell);
          rc != kOk) {
        return rc;
      }
    }
    return kOk;
  }

 private:
  UserVariableRing* ring_ = nullptr;
  std::vector<std::string> names_;
};

}  // namespace

int32_t AssignSessionVariable(SessionInfo& session, const VariableAssignment& assignment) {
  StagedValues staged = StageOf(session);
  const int32_t code = AssignStaged(staged, assignment, false);
  if (code == kOk) Commit(session, staged);
  return code;
}

int32_t ApplySetAssignments(const CBaseBson& arena, uint32_t first, SessionInfo& session,
                            const EvaluateSetValue& evaluate, const SystemParameterWriter& write_parameter,
                            CoreSessionContext* user_variables, std::string* refused_name) {
  std::vector<uint32_t> handles;
  for (uint32_t handle = first; handle != 0; ) {
    const uint8_t* place = arena.ConvertOffset2Addr(handle);
    if (place == nullptr || handles.size() == kMostAssignments) return kInvalidExpression;
    handles.push_back(handle);
    handle = LoadRecord<AlterSystemValue>(place).next;
  }
  StagedValues staged = StageOf(session);
  StagedUserVariables users;
  CoreSessionContext& users_owner = user_variables != nullptr ? *user_variables : session.core;
  // The chain holds the last assignment first.
  for (auto at = handles.rbegin(); at != handles.rend(); ++at) {
    const uint8_t* place = arena.ConvertOffset2Addr(*at);
    const auto fixed = LoadRecord<AlterSystemValue>(place);
    ValueCell cell{};
    const ValueCell* value = nullptr;
    int32_t code = ValueOf(fixed, place + kAlterSystemValueFixed, evaluate, cell, value);
    if (code == kOk && fixed.scope == static_cast<uint8_t>(AssignmentScope::kUserVariable)) {
      code = users_owner.userVariables != nullptr ? users.Stage(arena, *at, value) : kNullArgument;
    } else if (code == kOk) {
      const std::string_view name = ReadTextField(fixed.name);
      code = AssignStaged(staged, {name, static_cast<AssignmentScope>(fixed.scope), value},
                          static_cast<bool>(write_parameter));
      if (code != kOk && refused_name != nullptr) refused_name->assign(name);
    }
    cell.Clear();
    if (code != kOk) return code;
  }
  for (const auto& [parameter, value] : staged.parameters) {
    if (int32_t code = write_parameter(parameter, value); code != kOk) return code;
  }
  if (staged.global_sql_mode_set) SessionDefaults().set_sql_mode(staged.global_sql_mode);
  Commit(session, staged);
  return users.Commit(users_owner);
}

int32_t ApplySystemParameters(const CBaseBson& arena, uint32_t first, const EvaluateSetValue& evaluate,
                              const SystemParameterWriter& write_parameter) {
  std::vector<std::pair<int32_t, int32_t>> writes;
  for (uint32_t handle = first; handle != 0;) {
    const uint8_t* place = arena.ConvertOffset2Addr(handle);
    if (place == nullptr || writes.size() == kMostAssignments) return kInvalidExpression;
    const auto fixed = LoadRecord<AlterSystemValue>(place);
    ValueCell cell{};
    const ValueCell* value = nullptr;
    int32_t code = ValueOf(fixed, place + kAlterSystemValueFixed, evaluate, cell, value);
    if (code == kOk && (value == nullptr || !IsWhole(*value))) code = kVariableWrongType;
    if (code == kOk && (WholeOf(*value) < INT32_MIN || WholeOf(*value) > INT32_MAX)) code = kVariableWrongValue;
    if (code == kOk && ParameterName(fixed.parameter) == nullptr) code = kInvalidSystemParameterName;
    if (code == kOk && !IsLiveParameter(fixed.parameter)) code = kUnderDevelopment;
    if (code == kOk) writes.emplace_back(int32_t{fixed.parameter}, static_cast<int32_t>(WholeOf(*value)));
    cell.Clear();
    if (code != kOk) return code;
    handle = fixed.next;
  }
  if (!write_parameter) return kUnderDevelopment;
  // The chain holds the last assignment first.
  for (auto at = writes.rbegin(); at != writes.rend(); ++at) {
    if (int32_t code = write_parameter(at->first, at->second); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
