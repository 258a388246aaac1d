#pragma once
// The per-connection object of the MySQL protocol after the login: the
// statement arena, the prepared-statement table, the named statements of
// SQL PREPARE, the user variables, the statement profiles, and the state a
// command changes and a reset restores. One connection thread owns it; the
// session part of the record (MySqlLoginPart) is where other layers read
// what it keeps.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/locks/core_session_context.h"
#include "core/maps/map_sql_cache.h"
#include "core/maps/trelun_map_cache.h"
#include "core/session/service_bson.h"
#include "core/session/user_variables.h"
#include "server/system/sessions/query_profiles.h"
#include "server/protocol/mysql/result_packet_buffer.h"
#include "server/protocol/mysql/statement_parse.h"

namespace trelun {
struct MySqlLoginPart;
struct SessionInfo;
class CUndoChain;
}

namespace trelun::mysql {

class MySqlConnection;

inline constexpr size_t kErrorArgumentBytes = 255;

class CMySQLSession {
 public:
  explicit CMySQLSession(MySqlConnection& connection);
  ~CMySQLSession();
  CMySQLSession(const CMySQLSession&) = delete;
  CMySQLSession& operator=(const CMySQLSession&) = delete;

  // Binds the object to the connection's session record and creates the
  // session's resources: the unique-checks flag from system parameter 50,
  // the memory limit the record took from the system parameters, the undo
  // chain (linked from the record), the packet buffer of system parameter
  // 14's size, the arena and the statement tables. Runs before the login,
  // so that a session is whole when its client hears it is logged in.
  // kOk, or kOutOfMemory (the connection is then unusable). The record's
  // link to the undo chain goes with the object.
  [[nodiscard]] int32_t Attach();
  // After the login: what the login settled that the session keeps (the
  // values a reset restores, the forwarded mark).
  void BeginLoggedIn();

  MySqlConnection& connection() { return connection_; }
  MySqlLoginPart& part();
  const MySqlLoginPart& part() const;
  CServiceBson& arena() { return *arena_; }
  CMapSQLCache& prepared_statements() { return *prepared_; }
  // The id the next prepared statement takes (1 for the connection's first).
  int32_t& next_prepared_id() { return next_prepared_id_; }
  // The statements of SQL PREPARE by name (NamedStatement records).
  CTrelunMapCache& named_statements() { return *named_statements_; }
  // DEALLOCATE PREPARE: frees the statement of that name, if any.
  void ForgetNamedStatement(const char* name);
  CoreSessionContext& core() { return core_; }
  SessionInfo& record();
  const SessionInfo& record() const;
  CUndoChain& undo_chain() { return *undo_; }
  // The arena's block-pool limit in MiB (0: none).
  uint32_t memory_limit_mb() const { return memory_limit_mb_; }
  // The buffer the session's statements are parsed in (kept between
  // commands, bounded by the memory limit).
  // Bounded by the statement memory limit the session has now.
  ParseWorkBuffer& work_buffer();
  // Where the session's result sets are encoded (kept between statements).
  ResultPacketBuffer& result_buffer() { return result_buffer_; }

  // The session's user variables (names case-sensitive).
  [[nodiscard]] int32_t SetUserVariable(std::string_view name, const ValueCell& value);
  const UserVariable* FindUserVariable(std::string_view name);

  // Statement bookkeeping.
  void BeginCommand(uint8_t command);
  // After a statement has run: counts it and records its profile (the
  // text with its secrets masked).
  void RecordStatement(std::string_view text);
  // The stage times of the statement that just ran, for its profile; one
  // that ran longer than a minute counts as slow.
  void RecordStageTimes(const StatementStamps& stamps);
  const QueryProfileRing& profiles() const { return profiles_; }
  QueryProfileRing& profiles() { return profiles_; }

  // The argument of the next ERR text ("Unknown database '%s'") and what
  // follows the text; both cleared after every command.
  void SetErrorArgument(std::string_view argument);
  std::string_view error_argument() const { return error_argument_; }
  void SetErrorSuffix(std::string_view suffix);
  std::string_view error_suffix() const { return error_suffix_; }
  // Clean-up after every command: its one-command values, the arena, the
  // error texts.
  void ResetCommandState();

  // While a statement runs inner statements of its own making (an ALTER's
  // table copy), they act with the rights the outer statement was checked
  // for: ALTER on a table gives the copy's CREATE, INSERT, RENAME and DROP.
  bool inner_statements_checked() const { return inner_statements_checked_; }
  void SetInnerStatementsChecked(bool on) { inner_statements_checked_ = on; }

  // The values a reset restores: those the session had right after its
  // login (or its last change of user).
  void KeepLoginSettings();
  // COM_RESET_CONNECTION's part of the session object: user variables,
  // prepared statements and named statements dropped, last insert id, warnings
  // and errors 0, settings back to their login values; user and schema
  // kept. kOk or kOutOfMemory.
  [[nodiscard]] int32_t ResetState();

 private:
  // The session variables @@character_set_client, _connection, _results
  // and @@collation_connection show the character sets the login chose.
  void ShowLoginCharsets();
  struct LoginSettings {
    uint8_t charset = 33;
    uint8_t connection_charset = 33;
    uint8_t result_charset = 33;
    uint8_t connection_collation = 33;
    uint8_t autocommit = 1;
    uint8_t multi_statement_option = 1;
  };

  MySqlConnection& connection_;
  CoreSessionContext core_;
  std::unique_ptr<CServiceBson> arena_;
  std::unique_ptr<CMapSQLCache> prepared_;
  std::unique_ptr<CTrelunMapCache> named_statements_;
  std::unique_ptr<CUndoChain> undo_;
  uint32_t memory_limit_mb_ = 0;
  std::unique_ptr<ParseWorkBuffer> work_buffer_;
  ResultPacketBuffer result_buffer_;
  QueryProfileRing profiles_;
  QueryProfile current_profile_;
  uint64_t command_start_ns_ = 0;
  int32_t next_statement_id_ = 1;
  int32_t next_prepared_id_ = 1;
  LoginSettings login_settings_;
  char error_argument_buffer_[kErrorArgumentBytes + 1] = {};
  std::string_view error_argument_;
  char error_suffix_buffer_[kErrorArgumentBytes + 1] = {};
  std::string_view error_suffix_;
  bool inner_statements_checked_ = false;
};

}  // namespace trelun::mysql
