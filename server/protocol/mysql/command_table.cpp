/*
 * Holds the handlers of the client commands and the table that joins each command byte to a
 * handler and a reply kind. A handler reads its arguments from the Context, works on the session,
 * the engine or the shared services, and returns a result code. RunCommand turns that code into
 * the reply the table names, or into an ERR. A handler marked kHandlerSends answers success
 * itself, and any handler ends the connection by setting quit.
 */
#include "server/protocol/mysql/command_table.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/sync/epoch_reclaimer.h"
#include "platform/clock.h"
#include "server/protocol/mysql/change_user_request.h"
#include "server/protocol/mysql/connect_attributes.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/protocol_counters.h"
#include "server/protocol/mysql/session_charset.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/session_info.h"
#include "server/system/database_refusal.h"
#include "server/system/sessions/kill_session.h"
#include "server/system/sessions/session_table.h"
#include "server/system/status_counters.h"

namespace trelun::mysql {

// The handlers, friends of the dispatcher for its catalog and registry.
struct CommandHandlers {
  using Context = CommandDispatcher::Context;

  static void CountCommand(Context&) { CountUp(ServerProtocolCounters().commands); }
  // Every bit of the mask must be held, not just one of them. The store is asked at each check, by
  // the session's user id.
  static bool Holds(Context& c, uint32_t privilege) {
    const MySqlLoginPart& part = c.session.part();
    return (c.connection.services().store->PrivilegesOf(part.user_id) & privilege) == privilege;
  }
  // kOk when the session holds the privilege, else the refusal that names it.
  static int32_t Needs(Context& c, uint32_t privilege, const char* name) {
    if (Holds(c, privilege)) return kOk;
    c.session.SetErrorArgument(name);
    return kPrivilegeNeeded;
  }

  // Stands in the table for commands that clients may not run: the code is never kOk, so the
  // client gets an ERR whatever success reply the entry names.
  static int32_t Fails(Context&) { return kFailed; }
  static int32_t Succeeds(Context&) { return kOk; }
  static int32_t Unbuilt(Context&) { return kUnderDevelopment; }

  // COM_QUIT, COM_DEBUG.
  static int32_t Quit(Context& c) {
    c.session.part().last_insert_id = 0;
    // COM_QUIT has an OK entry, so the OK goes out first and Dispatch then returns false.
    // COM_DEBUG shares the handler but leaves quit false, gets an EOF and goes on.
    c.quit = c.arguments.command == kComQuit;
    return kOk;
  }

  static int32_t InitDb(Context& c) {
    MySqlLoginPart& part = c.session.part();
    part.last_insert_id = 0;
    // An empty name is refused before the command is counted.
    if (c.arguments.text.empty()) return kNoDatabaseSelected;
    CountCommand(c);
    const int32_t result = c.connection.services().store->UseDatabase(c.arguments.text, &part);
    // The store's refusal becomes a code of its own, whose argument is a full text naming the
    // user, the host and the database. Other failures carry just the database name.
    if (result == kDatabaseAccessDenied) {
      c.session.SetErrorArgument(DatabaseRefusalText(part.user_name, part.account_host, c.arguments.text));
      return kDatabaseRightRefused;
    }
    if (result != kOk) {
      c.session.SetErrorArgument(c.arguments.text);
      return result;
    }
    c.ok.schema_changed = true;
    // The schema comes from the session's part, which UseDatabase was given to fill, not from the
    // text the client sent.
    c.ok.schema = part.database;
    return kOk;
  }

  static int32_t Query(Context& c) {
    CountCommand(c);
    // False means a reply could not be sent. Errors of the statements themselves are answered
    // inside RunStatements, so kOk is returned either way and no second reply follows.
    if (!RunStatements(c, false)) c.quit = true;
    return kOk;
  }

  static int32_t FieldList(Context& c) {
    MySqlLoginPart& part = c.session.part();
    part.last_insert_id = 0;
    // ParseFieldList refuses names over 192 bytes, so the longest one fits with its NUL.
    char name[kFieldListTableLimit + 1];
    const std::string_view table = c.arguments.table;
    for (size_t i = 0; i < table.size(); ++i) {
      // The lookup uses the upper-case name: "orders" is sought, and reported if missing, as
      // "ORDERS". The cast matters because toupper is undefined for negative values other than
      // EOF.
      name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(table[i])));
    }
    name[table.size()] = '\0';
    const TableCatalog* catalog = c.dispatcher.catalog_;
    if (catalog == nullptr || !catalog->TableExists(part.database_number, name)) {
      Trace("GetObjectInfo", 1, 100028001,
            LocalText("获取表信息时未找到指定名称[%s]的表，默认模式：%d",
                      "The table with the specified name[%s] was not found when getting table information, default schema:%d"),
            name, static_cast<int>(part.database_number));
      c.session.SetErrorArgument(name);
      // The 32 bytes cover the fixed text: 10 characters before the number, up to 11 for the
      // number, the bracket and the NUL make 23. Schema 5 named SHOP gives ",Schema: (5)SHOP".
      char suffix[32 + kLoginDatabaseBytes];
      std::snprintf(suffix, sizeof suffix, ",Schema: (%d)%s", static_cast<int>(part.database_number), part.database);
      c.session.SetErrorSuffix(suffix);
      // Nothing has been sent yet, so although the entry is kHandlerSends, RunCommand sends this
      // as the reply's only packet.
      return kTableNotFound;
    }
    return c.engine.ListFields(c.session, name);
  }

  static int32_t Refresh(Context& c) {
    c.session.part().last_insert_id = 0;
    // The privilege is checked before the flags, so a caller without it is refused even when no
    // flag asks for anything.
    const int32_t allowed = Needs(c, kPrivilegeReload, "RELOAD");
    if (allowed != kOk) return allowed;
    // The log switch is FLUSH LOGS's; the other flags ask for nothing here.
    if ((c.arguments.option & kRefreshLog) != 0) return c.engine.SwitchLogs(c.session);
    return kOk;
  }

  static int32_t Shutdown(Context& c) {
    c.session.part().last_insert_id = 0;
    const int32_t allowed = Needs(c, kPrivilegeShutdown, "SHUTDOWN");
    if (allowed != kOk) return allowed;
    ServiceStopControl* control = c.connection.services().stop_control;
    if (control == nullptr) return kUnderDevelopment;
    // The stop is requested before the OK goes out, since RunCommand sends that after this handler
    // returns.
    control->RequestStop();
    return kOk;
  }

  static int32_t Statistics(Context& c) {
    MySqlLoginPart& part = c.session.part();
    part.last_insert_id = 0;
    const ConnectionServices& services = c.connection.services();
    // Whole seconds, rounded down: 59999 ms is reported as 59.
    const uint64_t uptime_s = (platform::MonotonicMs() - services.start_ms) / 1000;
    // Client connections (not the server's own threads) and the server-wide
    // statement counts: every client sees the same figures.
    const int threads = services.sessions != nullptr ? static_cast<int>(services.sessions->ClientSessionCount()) : 0;
    const ServerStatusCounters& status = ServerStatus();
    // The longest line is 109 characters: 48 fixed, 10 for the uptime, 11 for the threads and 20
    // for each count. It is therefore never cut, and the returned length can serve as the packet's
    // size.
    char text[160];
    const int length = std::snprintf(text, sizeof text, "Uptime: %u  Threads: %d  Questions: %llu  Slow queries: %llu",
                                     static_cast<unsigned>(uptime_s), threads,
                                     static_cast<unsigned long long>(status.questions.load()),
                                     static_cast<unsigned long long>(status.slow_queries.load()));
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // The reply is the bare text in a packet, without an OK header or a closing NUL.
    return c.connection.SendPacket({bytes, static_cast<size_t>(length)}) == IoStatus::kOk ? kOk : kNetworkDown;
  }

  static int32_t ProcessInfo(Context& c) {
    c.session.part().last_insert_id = 0;
    const int32_t allowed = Needs(c, kPrivilegeProcess, "PROCESS");
    if (allowed != kOk) return allowed;
    return c.engine.ListProcesses(c.session);
  }

  static int32_t ProcessKill(Context& c) {
    CountCommand(c);
    MySqlLoginPart& part = c.session.part();
    part.last_insert_id = 0;
    const int32_t killed = KillConnection(c, c.arguments.id);
    // These two codes get the id as their error argument; success and any other code go back as
    // they are.
    if (killed != kUnknownThreadId && killed != kNotThreadOwner) return killed;
    // An unsigned 32-bit id has at most 10 digits, so it fits with its NUL.
    char id[16];
    std::snprintf(id, sizeof id, "%u", static_cast<unsigned>(c.arguments.id));
    c.session.SetErrorArgument(id);
    return killed;
  }

  // Raises the kill mark of a client session through the session table:
  // kOk, kUnknownThreadId when no live client session has the id, or
  // kNotThreadOwner when it belongs to another account and the caller lacks
  // SUPER. The server's own threads are not the clients' to kill.
  static int32_t KillConnection(Context& c, uint32_t id) {
    CSessionManage* sessions = c.connection.services().sessions;
    // Without a session table no id can be found, so each one is unknown.
    if (sessions == nullptr) return kUnknownThreadId;
    return KillClientSession(*sessions, id, c.session.part().user_id, Holds(c, kPrivilegeSuper), kKillConnection);
  }

  static int32_t ChangeUser(Context& c) {
    MySqlLoginPart& part = c.session.part();
    ChangeUserRequest request;
    // Stays in place when the body cannot be parsed, so a malformed request takes the same path as
    // a refused login.
    int32_t result = kReadHandshakeFailed;
    if (ParseChangeUser(c.arguments.body, part.capabilities, &request)) {
      result = c.connection.ChangeUser(request.credentials, request.method);
    }
    if (result != kOk) {
      // As a failed login: the client is told why and the connection ends
      // (whether or not the answer could be sent).
      const bool denied = result == kAccessDeniedForUser || result == kAccessDeniedForUserHost;
      (void)c.connection.SendError(result,
                                   denied ? std::string_view(part.access_denied_detail)
                                          : std::string_view(part.error_argument));
      c.quit = true;
      // The ERR has been sent above. Any other code would make RunCommand send a second one.
      return kOk;
    }
    // The old session is torn down only once the new login is accepted. The character set and the
    // attributes are applied after both resets, which therefore cannot undo them, and
    // KeepLoginSettings follows when they are in place.
    c.engine.ResetSession(c.session);
    if (c.session.ResetState() != kOk) {
      c.quit = true;
      // No reply has been sent at this point, so RunCommand answers with the ERR and quit then
      // ends the connection.
      return kOutOfMemory;
    }
    c.connection.StartSettingsAfresh();
    if (request.has_charset) ApplyClientCollation(static_cast<uint8_t>(request.charset), &part);
    ParseConnectAttributes(request.attributes, &part);
    c.session.KeepLoginSettings();
    // A local set of fields, because this handler sends its own OK and RunCommand does not use
    // c.ok for a kHandlerSends entry.
    OkFields ok;
    ok.status = ReplyStatus(c);
    ok.schema_changed = true;  // the packet's schema, or none
    ok.schema = part.database;
    if (c.connection.SendOk(ok) != IoStatus::kOk) c.quit = true;
    return kOk;
  }

  static int32_t StmtPrepare(Context& c) {
    CountCommand(c);
    CountCom(ComCounter::kStmtPrepare);
    c.session.part().last_insert_id = 0;
    return c.engine.Prepare(c.session, c.arguments.text);
  }

  static int32_t StmtExecute(Context& c) {
    CountCommand(c);
    CountCom(ComCounter::kStmtExecute);
    c.session.part().last_insert_id = 0;
    // The same loop as COM_QUERY's, with true for a prepared execution. A cut packet also comes
    // this way, with arguments.truncated set.
    if (!RunStatements(c, true)) c.quit = true;
    return kOk;
  }

  static int32_t StmtSendLongData(Context& c) {
    CountCom(ComCounter::kStmtSendLongData);
    c.session.part().last_insert_id = 0;
    // The client expects no answer to this command, so no result is passed on.
    c.engine.AppendLongData(c.session, c.arguments);
    return kOk;
  }

  static int32_t StmtClose(Context& c) {
    CountCom(ComCounter::kStmtClose);
    c.session.part().last_insert_id = 0;
    c.engine.CloseStatement(c.session, c.arguments.id);
    return kOk;
  }

  // Cursors are not kept: a fetch is counted and refused.
  static int32_t StmtFetch(Context&) {
    CountCom(ComCounter::kStmtFetch);
    return kFailed;
  }

  static int32_t StmtReset(Context& c) {
    CountCom(ComCounter::kStmtReset);
    c.session.part().last_insert_id = 0;
    return c.engine.ResetStatement(c.session, c.arguments.id);
  }

  static int32_t SetOption(Context& c) {
    CountCommand(c);
    c.session.part().multi_statement_option = static_cast<uint8_t>(c.arguments.number & 0xFF);
    return kOk;
  }

  static int32_t ResetConnection(Context& c) {
    // The same two resets in the same order as in ChangeUser, but the user stays logged in. If
    // ResetState fails, the client gets an ERR and the connection stays open.
    c.engine.ResetSession(c.session);
    return c.session.ResetState();
  }

  // The internal commands come only from a cluster peer's forwarded
  // session; to any other client they are unknown commands.
  static int32_t SetInsertId(Context& c) {
    // The same code RunCommand gives for a byte without a handler, so an ordinary client cannot
    // tell that the command exists.
    if (c.session.part().forwarded == 0) return kUnknownCommand;
    c.session.part().forced_insert_id = c.arguments.value;
    return kOk;
  }

  static int32_t SetNextStatementId(Context& c) {
    if (c.session.part().forwarded == 0) return kUnknownCommand;
    c.session.part().requested_statement_id = static_cast<int32_t>(c.arguments.id);
    return kOk;
  }

  static std::array<CommandEntry, 256> MakeTable() {
    // Entries not set below keep a null handler, which RunCommand answers with kUnknownCommand.
    // With 256 entries every command byte is a valid index.
    std::array<CommandEntry, 256> table{};
    table[kComSleep] = {Fails, Reply::kOk};
    table[kComQuit] = {Quit, Reply::kOk};
    table[kComInitDb] = {InitDb, Reply::kOk};
    // For a kHandlerSends entry RunCommand adds nothing after success, so the handler must have
    // sent a full reply before it returns kOk.
    table[kComQuery] = {Query, Reply::kHandlerSends};
    table[kComFieldList] = {FieldList, Reply::kHandlerSends};
    table[kComRefresh] = {Refresh, Reply::kOk};
    table[kComShutdown] = {Shutdown, Reply::kOk};
    table[kComStatistics] = {Statistics, Reply::kHandlerSends};
    table[kComProcessInfo] = {ProcessInfo, Reply::kHandlerSends};
    table[kComConnect] = {Fails, Reply::kOk};
    table[kComProcessKill] = {ProcessKill, Reply::kOk};
    table[kComDebug] = {Quit, Reply::kEof};
    table[kComPing] = {Succeeds, Reply::kOk};
    table[kComTime] = {Fails, Reply::kOk};
    table[kComDelayedInsert] = {Fails, Reply::kOk};
    table[kComChangeUser] = {ChangeUser, Reply::kHandlerSends};
    // Replication is not served: a dump request reported as started would
    // leave the replica waiting for events that never come.
    table[kComBinlogDump] = {Unbuilt, Reply::kOk};
    table[kComTableDump] = {Fails, Reply::kOk};
    table[kComConnectOut] = {Fails, Reply::kOk};
    table[kComRegisterSlave] = {Fails, Reply::kOk};
    table[kComStmtPrepare] = {StmtPrepare, Reply::kHandlerSends};
    table[kComStmtExecute] = {StmtExecute, Reply::kHandlerSends};
    // These two entries stay silent even on failure, because a packet here would be taken as the
    // answer to the client's next command.
    table[kComStmtSendLongData] = {StmtSendLongData, Reply::kNone};
    table[kComStmtClose] = {StmtClose, Reply::kNone};
    table[kComStmtReset] = {StmtReset, Reply::kOk};
    table[kComSetOption] = {SetOption, Reply::kEof};
    table[kComStmtFetch] = {StmtFetch, Reply::kOk};
    table[kComDaemon] = {Fails, Reply::kOk};
    table[kComBinlogDumpGtid] = {Unbuilt, Reply::kOk};
    table[kComResetConnection] = {ResetConnection, Reply::kOk};
    // Silent when it works, but a refusal still goes out as an ERR, unlike with kNone.
    table[kComSetInsertId] = {SetInsertId, Reply::kSilentOnSuccess};
    table[kComSetNextStatementId] = {SetNextStatementId, Reply::kSilentOnSuccess};
    return table;
  }
};

const CommandEntry& CommandEntryOf(uint8_t command) {
  // Built on the first call. C++ makes that initialisation happen once even if several connection
  // threads arrive together, and afterwards the table is only read, so it needs no lock.
  static const std::array<CommandEntry, 256> kTable = CommandHandlers::MakeTable();
  return kTable[command];
}

}  // namespace trelun::mysql
