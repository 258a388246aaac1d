#pragma once
// The command loop after the login: reads a command, splits its arguments,
// runs the command's handler from the command table and answers as the
// table says (OK, EOF, ERR, a reply the handler sends itself, or none).
// Every ERR carries the session's error text; a malformed argument block
// ends the connection without a reply; a C++ exception escaping a handler
// is answered with ERR 2 after the session's clean-up.
#include <cstdint>

#include "server/protocol/mysql/command_arguments.h"
#include "server/protocol/mysql/command_loop.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/response_packets.h"
#include "server/protocol/mysql/statement_engine.h"

namespace trelun::mysql {

// How long the statement loops wait between deadlock attempts, and how
// often they try (tests shorten nothing: these are the protocol's).
inline constexpr uint32_t kDeadlockRetryPauseMs = 1;
inline constexpr int kDeadlockAttempts = 3;
inline constexpr int kRecallAttempts = 10;

class CommandDispatcher : public CommandLoop {
 public:
  // The engine and the catalog must outlive the dispatcher; catalog may be
  // null (no table exists).
  CommandDispatcher(StatementEngine* engine, const TableCatalog* catalog);

  void Serve(MySqlConnection& connection) override;

  // Called on the connection's thread right after its session is attached
  // (tests reach the session object through it); null: none.
  using SessionHook = void (*)(CMySQLSession& session, void* context);
  void SetSessionHook(SessionHook hook, void* context) {
    hook_ = hook;
    hook_context_ = context;
  }

  // Everything a handler works with.
  struct Context {
    CommandDispatcher& dispatcher;
    CMySQLSession& session;
    MySqlConnection& connection;
    StatementEngine& engine;
    const CommandArguments& arguments;
    uint8_t sequence;    // the reply's sequence number
    OkFields ok;         // what an OK reply carries
    bool quit = false;   // end the connection after the reply
  };

  // Runs one command packet: false when the connection must end.
  bool Dispatch(CMySQLSession& session, std::span<const uint8_t> payload);

 private:
  friend struct CommandHandlers;
  void HandleException(Context& context);

  StatementEngine* engine_;
  const TableCatalog* catalog_;
  SessionHook hook_ = nullptr;
  void* hook_context_ = nullptr;
};

// Runs the statements of a COM_QUERY text (or one prepared execution) with
// the protocol's retries: a deadlock outside a transaction is tried again
// up to three attempts in all, 1 ms apart; inside one the transaction is
// rolled back and the ERR goes out at once; the cluster's recall codes are
// tried up to ten times. Each statement gets its own reply, all but the
// last with MORE_RESULTS_EXISTS; an error after part of a result ends that
// result with ERR. Returns false when a reply could not be sent.
bool RunStatements(CommandDispatcher::Context& context, bool prepared);

// The status flags of a reply: IN_TRANS inside a transaction, else
// AUTOCOMMIT when it is on.
uint16_t ReplyStatus(CommandDispatcher::Context& context);
// The same, for a session and its engine.
uint16_t SessionStatus(const StatementEngine& engine, const CMySQLSession& session);

}  // namespace trelun::mysql
