#include "server/catalog/views/session_views.h"

#include <array>
#include <atomic>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/ipv4_text.h"
#include "core/text/text_field.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/views/view_text_builder.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"
#include "server/system/view_value.h"

namespace trelun {
namespace {

enum ProcessColumn : uint32_t { kId, kUser, kHost, kDb, kCommand, kTime, kState, kInfo, kProcessColumns };

constexpr std::array<std::string_view, 32> kCommandNames = {
    "Sleep",       "Quit",          "Initdb",      "Query",       "Fieldlist",    "Createdb",    "Dropdb",
    "Refresh",     "Shutdown",      "Statistics",  "Processlist", "Connect",      "Processkill", "Debug",
    "Ping",        "Time",          "Delayedinsert", "Changeuser", "Binlogdump",  "Tabledump",   "Connectout",
    "Registerslave", "Prepare",     "Execute",     "Sendlongdata", "Close",       "Reset",       "Option",
    "Fetch",       "Daemon",        "Dumpgtid",    "Resetconnection"};

// What the session is doing: for one running a command, by its kill mark.
std::string_view StateWord(const SessionInfo& session, uint32_t command) {
  if (command == kBetweenCommands) return {};
  const LockWaitFields& wait = session.transaction.lock_wait;
  const bool waits = wait.waited_lock_id.load(std::memory_order_acquire) != 0;
  const uint8_t kind = wait.lock_kind.load(std::memory_order_relaxed);
  switch (session.kill_state.load(std::memory_order_acquire)) {
    case kKillNone:
      if (waits && kind == kTableLockWaitKind) return "Waiting for table level lock";
      return waits && kind == kRowLockWaitKind ? "Waiting for row lock" : "starting";
    case kKillStatement:
      return "kill query";
    case kKillConnection:
      return "kill connection";
    case kKillDeadlockVictim:
      return "kill deadlock";
    default:
      return {};
  }
}

// Whole seconds since the command began (or, between commands, since the
// last one ended), rounded to the nearest.
int32_t ElapsedSeconds(uint64_t since, uint64_t now) {
  if (since == 0 || since > now) return 0;
  const uint64_t seconds = (now - since + platform::kFileTimeTicksPerSecond / 2) / platform::kFileTimeTicksPerSecond;
  return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

class ProcessRows {
 public:
  ProcessRows(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan)
      : context_(context), row_(row), scan_(scan), now_(platform::FileTimeNow()) {}

  [[nodiscard]] int32_t Offer(const SessionInfo& session) {
    const uint32_t command = session.command.load(std::memory_order_acquire);
    SetViewValueInt(row_.cells[kId], static_cast<int32_t>(session.id()));
    ViewTextBuilder user(context_.pool);
    ViewTextBuilder host(context_.pool);
    if (session.kind == kSessionMySql) {
      AppendUser(session, user);
      char address[kIpv4TextBytes];
      FormatIpv4(session.client_address, address, sizeof address);
      host.Append(address);
      host.Append(":");
      host.AppendNumber(session.client_port);
    } else {
      // The server's own sessions have no client: named as MySQL names its
      // background threads.
      user.Append("system user");
    }
    const DatabaseInfo* database = session.database.load(std::memory_order_acquire);
    const std::string_view db = database != nullptr ? ReadTextField(database->m_sDatabaseName) : std::string_view();
    ViewTextBuilder db_text(context_.pool);
    db_text.Append(db);
    if (!user.ok() || !host.ok() || !db_text.ok()) return kOutOfMemory;
    if (user.view().empty()) {
      row_.cells[kUser].Clear();
    } else {
      SetViewText(row_.cells[kUser], user.view());
    }
    SetViewText(row_.cells[kHost], host.view());
    SetViewText(row_.cells[kDb], db_text.view());
    SetViewText(row_.cells[kCommand], CommandName(command));
    SetViewValueInt(row_.cells[kTime], ElapsedSeconds(session.command_started_at.load(std::memory_order_acquire), now_));
    const std::string_view state = StateWord(session, command);
    if (state.empty()) {
      row_.cells[kState].Clear();
    } else {
      SetViewText(row_.cells[kState], state);
    }
    char statement[PublishedText::kCapacity];
    const int64_t statement_length = session.statement_text.CopyTo(statement);
    ViewTextBuilder info(context_.pool);
    if (statement_length >= 0) info.Append(std::string_view(statement, static_cast<size_t>(statement_length)));
    if (!info.ok()) return kOutOfMemory;
    if (statement_length < 0) {
      row_.cells[kInfo].Clear();
    } else {
      SetViewText(row_.cells[kInfo], info.view());
    }
    return OfferViewRow(scan_, row_);
  }

 private:
  // "name@host" of the session's account, or nothing without one.
  void AppendUser(const SessionInfo& session, ViewTextBuilder& text) const {
    const uint32_t account_id = session.login_user_id.load(std::memory_order_acquire);
    if (account_id == 0 || context_.accounts == nullptr) return;
    const LoadedAccount* account = context_.accounts->FindAccount(account_id);
    if (account == nullptr) return;
    const AccountProfile& profile = account->current();
    text.Append(profile.name);
    if (!profile.host.empty()) {
      text.Append("@");
      text.Append(profile.host);
    }
  }

  SystemViewContext& context_;
  SystemViewRow& row_;
  SystemViewScan& scan_;
  uint64_t now_;
};

}  // namespace

bool SeesEverySession(const SystemViewContext& context) {
  if (context.session == nullptr) return false;
  if (context.session->kind == kSessionSystem) return true;
  if (context.accounts == nullptr) return false;
  const uint32_t account_id = context.session->login_user_id.load(std::memory_order_acquire);
  int32_t refused = kOk;
  return context.accounts->CheckUserPrivilege(account_id, kPrivilegeProcess, &refused);
}

std::string_view CommandName(uint32_t command) {
  return command < kCommandNames.size() ? kCommandNames[command] : std::string_view("Sleep");
}

int32_t FillProcessListView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kProcessColumns) return kInvalidDataType;
  if (context.session == nullptr || context.sessions == nullptr) return kNullArgument;
  const bool every = SeesEverySession(context);
  const uint32_t own_account = context.session->login_user_id.load(std::memory_order_acquire);
  EpochGuard epoch;
  SessionWalk walk(*context.sessions);
  ProcessRows rows(context, row, scan);
  for (const SessionInfo* session = context.sessions->WalkHead(); session != nullptr;
       session = session->next.load(std::memory_order_acquire)) {
    if (!every && (session->kind != kSessionMySql ||
                   session->login_user_id.load(std::memory_order_acquire) != own_account)) {
      continue;
    }
    if (const int32_t code = rows.Offer(*session); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
