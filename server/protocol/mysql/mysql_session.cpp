#include "server/protocol/mysql/mysql_session.h"

#include <cstring>
#include <new>
#include <string>

#include "core/common/result_codes.h"
#include "core/text/utf8_cut.h"
#include "formats/system_parameter_table.h"
#include "platform/clock.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/prepared_statement.h"
#include "server/sql/front/mask_passwords.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/session_create.h"
#include "server/system/sessions/session_info.h"
#include "server/system/status_counters.h"

namespace trelun::mysql {
namespace {

std::string_view CopyBounded(std::string_view text, char (&buffer)[kErrorArgumentBytes + 1]) {
  const size_t take = WholeCharacterPrefix(text, kErrorArgumentBytes);
  if (take > 0) std::memcpy(buffer, text.data(), take);
  buffer[take] = '\0';
  return std::string_view(buffer, take);
}

}  // namespace

CMySQLSession::CMySQLSession(MySqlConnection& connection) : connection_(connection) {}

CMySQLSession::~CMySQLSession() {
  if (record().undo_chain == undo_.get()) record().undo_chain = nullptr;
  if (record().profiles == &profiles_) record().profiles = nullptr;
  FreeUserVariableRing(core_.userVariables);
}

MySqlLoginPart& CMySQLSession::part() { return connection_.login(); }
const MySqlLoginPart& CMySQLSession::part() const { return connection_.login(); }
SessionInfo& CMySQLSession::record() { return connection_.record(); }

ParseWorkBuffer& CMySQLSession::work_buffer() {
  const SessionInfo& session = record();
  work_buffer_->SetStatementLimit(
      StatementMemoryLimitOf(session.variables.statement_memory_limit, session.settings.private_memory_limit));
  return *work_buffer_;
}
const SessionInfo& CMySQLSession::record() const { return connection_.record(); }

int32_t CMySQLSession::Attach() {
  SessionInfo& bound = record();
  bound.profiles = &profiles_;
  const SessionParameterReader read = connection_.services().read_parameter;
  if (read != nullptr) {
    bound.settings.unique_checks = read(kParamUniqueChecks) != 0 ? 1 : 0;
    connection_.SetPacketBufferSize(read(kParamProcessSize));
  }
  memory_limit_mb_ = bound.settings.private_memory_limit;
  undo_.reset(new (std::nothrow) CUndoChain());
  if (!undo_) return kOutOfMemory;
  bound.undo_chain = undo_.get();
  arena_.reset(new (std::nothrow) CServiceBson());
  prepared_.reset(new (std::nothrow) CMapSQLCache());
  named_statements_.reset(new (std::nothrow) CTrelunMapCache(DeleteNamedStatement));
  work_buffer_.reset(new (std::nothrow) ParseWorkBuffer(memory_limit_mb_));
  core_.userVariables = NewUserVariableRing();
  if (!arena_ || !prepared_ || !named_statements_ || !work_buffer_ || core_.userVariables == nullptr) return kOutOfMemory;
  return kOk;
}

void CMySQLSession::BeginLoggedIn() {
  core_.forwarded = part().forwarded;
  KeepLoginSettings();
}

int32_t CMySQLSession::SetUserVariable(std::string_view name, const ValueCell& value) {
  return SetUserVariableValue(*core_.userVariables, name.data(), static_cast<int32_t>(name.size()), value);
}

void CMySQLSession::ForgetNamedStatement(const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  if (void* record = named_statements_->RemoveKey(name); record != nullptr) DeleteNamedStatement(record);
}

const UserVariable* CMySQLSession::FindUserVariable(std::string_view name) {
  return trelun::FindUserVariable(core_, name.data(), static_cast<int32_t>(name.size()));
}

void CMySQLSession::BeginCommand(uint8_t command) {
  ClearProfile(&current_profile_);
  command_start_ns_ = platform::MonotonicNs();
  // A KILL QUERY that found the session between commands ends nothing, as
  // on MySQL. The mark goes before the command shows in the process list, so
  // a KILL QUERY of a session seen running a command reaches that command.
  ClearKillMark(record().kill_state, kKillStatement);
  // The process list reads both; the statement's clock (NOW()) starts here.
  record().command.store(command, std::memory_order_release);
  const uint64_t now = platform::FileTimeNow();
  record().command_started_at.store(now, std::memory_order_release);
  // A command is a message from the client: the hang-up probe of a long
  // statement counts its interval from here.
  record().last_client_message_at.store(now, std::memory_order_relaxed);
}

void CMySQLSession::RecordStatement(std::string_view text) {
  ++part().query_count;
  CountStatementRun(ServerStatus(), record().variables.status, true);
  // The statement's end is the next one's start (a text of several).
  const uint64_t now_ns = platform::MonotonicNs();
  current_profile_.durations[kTotalDuration] = static_cast<double>(now_ns - command_start_ns_) / 1e9;
  std::string room;
  SetProfileText(TextWithPasswordsMasked(text, room), &current_profile_);
  profiles_.Record(current_profile_, &next_statement_id_);
  ClearProfile(&current_profile_);
  command_start_ns_ = now_ns;
}

void CMySQLSession::RecordStageTimes(const StatementStamps& stamps) {
  const uint64_t end_ns = platform::MonotonicNs();
  SetStageDurations(stamps, end_ns, &current_profile_);
  if (stamps.start_ns != 0 && end_ns - stamps.start_ns > kSlowStatementNs) {
    ++part().slow_statement_count;
    CountUp(ServerStatus().slow_queries);
    ++record().variables.status.slow_queries;
  }
}

void CMySQLSession::SetErrorArgument(std::string_view argument) {
  error_argument_ = CopyBounded(argument, error_argument_buffer_);
}

void CMySQLSession::SetErrorSuffix(std::string_view suffix) { error_suffix_ = CopyBounded(suffix, error_suffix_buffer_); }

void CMySQLSession::ResetCommandState() {
  // Between commands the process list counts from the end of the last one.
  record().command.store(kBetweenCommands, std::memory_order_release);
  record().command_started_at.store(platform::FileTimeNow(), std::memory_order_release);
  record().statement_text.Clear();
  error_argument_ = {};
  error_suffix_ = {};
  part().forced_insert_id = 0;
  part().requested_statement_id = 0;
  arena_->Reset();
}

void CMySQLSession::KeepLoginSettings() {
  const MySqlLoginPart& p = part();
  login_settings_.charset = p.charset;
  login_settings_.connection_charset = p.connection_charset;
  login_settings_.result_charset = p.result_charset;
  login_settings_.connection_collation = p.connection_collation;
  login_settings_.autocommit = p.autocommit;
  login_settings_.multi_statement_option = p.multi_statement_option;
  ShowLoginCharsets();
}

void CMySQLSession::ShowLoginCharsets() {
  const MySqlLoginPart& p = part();
  SessionVariables& shown = record().variables;
  shown.client_charset = p.charset;
  shown.connection_charset = p.connection_charset;
  shown.results_charset = p.result_charset;
  shown.connection_collation = p.connection_collation;
}

int32_t CMySQLSession::ResetState() {
  MySqlLoginPart& p = part();
  p.charset = login_settings_.charset;
  p.connection_charset = login_settings_.connection_charset;
  p.result_charset = login_settings_.result_charset;
  p.connection_collation = login_settings_.connection_collation;
  p.autocommit = login_settings_.autocommit;
  p.multi_statement_option = login_settings_.multi_statement_option;
  p.last_insert_id = 0;
  p.forced_insert_id = 0;
  p.warning_count = 0;
  p.last_error = 0;
  p.more_results = 0;
  p.requested_statement_id = 0;
  // A reset session starts afresh: a rollback made while it was idle is
  // owed to nobody.
  record().rolled_back_while_idle = 0;
  ShowLoginCharsets();
  prepared_->RemoveAll();
  named_statements_->RemoveAll();
  UserVariableRing* fresh = NewUserVariableRing();
  if (fresh == nullptr) return kOutOfMemory;
  FreeUserVariableRing(core_.userVariables);
  core_.userVariables = fresh;
  arena_->Reset();
  return kOk;
}

}  // namespace trelun::mysql
