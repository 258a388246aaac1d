/*
 * Runs the commands of a logged-in connection one after another. Serve reads a packet and passes
 * it to Dispatch, which splits it and, under the session's command guard, lets RunCommand call the
 * handler and send the reply that the table asks for. A Context carries the arguments, the OK
 * fields and the handler's wish to quit through these steps. A malformed packet, a reply that
 * could not be sent, a quit or a kill ends the loop, and Serve then resets the session's engine
 * state.
 */
#include "server/protocol/mysql/command_dispatcher.h"

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/utf8_cut.h"
#include "platform/clock.h"
#include "server/protocol/mysql/command_table.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/protocol_counters.h"
#include "server/protocol/mysql/statement_diagnostics.h"
#include "server/sql/front/mask_passwords.h"
#include "server/system/mysql_login_part.h"
#include "server/system/status_counters.h"

namespace trelun::mysql {
namespace {

// The longest statement text an exception's log line carries.
constexpr size_t kLoggedStatementLimit = 4094;

// The result tells whether the ERR was sent, not whether the command worked, so a failed command
// by itself leaves the connection open.
bool SendReplyError(CommandDispatcher::Context& context, int32_t code) {
  RecordStatementError(context.session, code);
  return context.connection.SendError(code, context.session.error_argument(), context.session.error_suffix()) ==
         IoStatus::kOk;
}

}  // namespace

CommandDispatcher::CommandDispatcher(StatementEngine* engine, const TableCatalog* catalog)
    : engine_(engine), catalog_(catalog) {}

// The two flags are independent: a transaction open while autocommit is on reports both.
uint16_t SessionStatus(const StatementEngine& engine, const CMySQLSession& session) {
  const uint16_t open = engine.InTransaction(session) ? kStatusInTransaction : 0;
  return open | (session.part().autocommit != 0 ? kStatusAutocommit : uint16_t{0});
}

uint16_t ReplyStatus(CommandDispatcher::Context& context) { return SessionStatus(context.engine, context.session); }

namespace {

// Statement text in the timing log, at most (cut at a character boundary).
constexpr size_t kTimedTextBytes = 2046;

// The timing line of one command: its statement text (masked) for
// COM_QUERY and COM_STMT_PREPARE, else its length.
void LogCommandTiming(std::span<const uint8_t> payload, uint64_t start_ns, uint64_t received_ns, uint64_t done_ns) {
  const int command = payload.empty() ? -1 : payload[0];
  const double receive_s = static_cast<double>(received_ns - start_ns) / 1e9;
  const double process_s = static_cast<double>(done_ns - received_ns) / 1e9;
  if (command == kComQuery || command == kComStmtPrepare) {
    const std::string masked = MaskPasswords(
        std::string_view(reinterpret_cast<const char*>(payload.data()) + 1, payload.size() - 1));
    const size_t shown = WholeCharacterPrefix(masked, kTimedTextBytes);
    Trace("process_command", kLogCommandTimeContent,
          command, receive_s, process_s, static_cast<int>(shown), masked.data());
    return;
  }
  Trace("process_command", kLogCommandTimeContentLength, command, receive_s,
        process_s, static_cast<int>(payload.size() > 0 ? payload.size() - 1 : 0));
}

}  // namespace

void CommandDispatcher::Serve(MySqlConnection& connection) {
  CMySQLSession& session = connection.session();
  session.BeginLoggedIn();
  {
    // The mark is set under the mutex that Dispatch takes for each command, and before the first
    // command is read.
    const std::lock_guard<std::mutex> guard(session.record().command_guard);
    session.record().commands_guarded = 1;
  }
  if (hook_ != nullptr) hook_(session, hook_context_);
  // Read once, so a connection keeps its timing choice until it ends.
  const bool timing = connection.services().settings != nullptr && connection.services().settings->command_timing_log;
  std::vector<uint8_t> timed;
  for (;;) {
    // Taken before the read, so the receive time in the log includes the wait for an idle client
    // to send its next command.
    const uint64_t start_ns = timing ? platform::MonotonicNs() : 0;
    std::span<const uint8_t> payload;
    const IoStatus status = connection.ReadCommand(&payload);
    if (status != IoStatus::kOk) {
      // A client gone without COM_QUIT: Aborted_clients.
      if (status != IoStatus::kStopped) {
        CountUp(ServerProtocolCounters().aborted_reads);
        ServerStatus().aborted_clients.fetch_add(1, std::memory_order_relaxed);
      }
      break;
    }
    const uint64_t received_ns = timing ? platform::MonotonicNs() : 0;
    // The payload may not outlive a command that reads more packets.
    if (timing) timed.assign(payload.begin(), payload.end());
    // The kill mark is looked at after the command, whose reply has been handled by then. The
    // timing line below is still written for this last command.
    const bool go_on = Dispatch(session, payload) && !connection.killed();
    if (timing) LogCommandTiming(timed, start_ns, received_ns, platform::MonotonicNs());
    if (!go_on) break;
  }
  // Dispatch has released the guard by now. It is taken again because another thread may be ending
  // this session's transaction.
  const std::lock_guard<std::mutex> guard(session.record().command_guard);
  engine_->ResetSession(session);
}

bool CommandDispatcher::Dispatch(CMySQLSession& session, std::span<const uint8_t> payload) {
  // Between commands another thread may end the session's transaction
  // (one left open holding the redo log); never while one runs.
  const std::lock_guard<std::mutex> guard(session.record().command_guard);
  MySqlConnection& connection = session.connection();
  CommandArguments arguments;
  if (!ParseCommandArguments(payload, &arguments)) {
    Trace("process_command", kLogArgumentsCommandMalformed, payload.empty() ? -1 : static_cast<int>(payload[0]));
    return false;
  }
  // The sequence number is saved before the handler runs, so that an ERR can still go out under
  // the reply's first number.
  Context context{*this, session, connection, *engine_, arguments, connection.sequence(), OkFields{}};
  session.BeginCommand(arguments.command);
  bool sent = true;
  try {
    sent = RunCommand(context);
  } catch (const std::exception&) {
    // sent stays true here, so the connection goes on after an exception unless HandleException
    // could not send its ERR and set quit.
    HandleException(context);
  } catch (...) {
    HandleException(context);
  }
  // Reached after success, error and exception alike, so no command leaves its state to the next
  // one.
  session.ResetCommandState();
  connection.EndCommand();
  return sent && !context.quit;
}

bool RunCommand(CommandDispatcher::Context& context) {
  const CommandEntry& entry = CommandEntryOf(context.arguments.command);
  MySqlConnection& connection = context.connection;
  if (entry.handler == nullptr) return SendReplyError(context, kUnknownCommand);
  const int32_t code = entry.handler(context);
  // A handler that sends its own reply may have sent packets already, so its ERR must continue
  // their numbering. If the reply began at 1 and three packets went out, the ERR is 4; for the
  // other kinds the number goes back to the saved one.
  if (code != kOk && entry.reply != Reply::kHandlerSends) connection.set_sequence(context.sequence);
  // An error of a kNone command is dropped, as its client waits for no packet; the switch then
  // returns true.
  if (code != kOk && entry.reply != Reply::kNone) return SendReplyError(context, code);
  switch (entry.reply) {
    case Reply::kOk:
      // The flags are read after the handler, so they show the state the command left behind.
      context.ok.status = ReplyStatus(context);
      return connection.SendOk(context.ok) == IoStatus::kOk;
    case Reply::kEof:
      return connection.SendEof(0, ReplyStatus(context)) == IoStatus::kOk;
    case Reply::kHandlerSends:
    case Reply::kNone:
    case Reply::kSilentOnSuccess:
      return true;
  }
  return true;
}

void CommandDispatcher::HandleException(Context& context) {
  CMySQLSession& session = context.session;
  // The broken statement is given up before the client gets the ERR and may send its next command.
  engine_->AbandonStatement(session);
  const MySqlLoginPart& part = session.part();
  std::string text;
  // Other commands have no statement text, so their log line carries an empty one.
  if (context.arguments.command == kComQuery || context.arguments.command == kComStmtPrepare) {
    const std::string_view statement = context.arguments.text;
    text = MaskPasswords(statement.substr(0, WholeCharacterPrefix(statement, kLoggedStatementLimit)));
  }
  Trace("ExceptionHandling", kLogProcessingClientCall,
        part.client.text, static_cast<unsigned>(part.client_port), static_cast<int>(context.arguments.command),
        text.c_str());
  context.connection.set_sequence(context.sequence);
  if (context.connection.SendError(kException) != IoStatus::kOk) context.quit = true;
}

}  // namespace trelun::mysql
