#pragma once
// The command table: for each command byte, its handler and the reply the
// dispatcher sends after it. A handler returns a result code; any code
// other than 0 is answered with ERR, whatever the reply kind (except
// kNone).
#include <cstdint>

#include "server/protocol/mysql/command_dispatcher.h"

namespace trelun::mysql {

enum class Reply : uint8_t {
  kOk,               // OK on success
  kEof,              // EOF on success
  kHandlerSends,     // the handler sends its reply (an ERR keeps its sequence)
  kSilentOnSuccess,  // nothing on success
  kNone,             // never a reply
};

using CommandHandler = int32_t (*)(CommandDispatcher::Context& context);

struct CommandEntry {
  CommandHandler handler;  // null: an unknown command (ERR 1047)
  Reply reply;
};

const CommandEntry& CommandEntryOf(uint8_t command);

// Runs the command of the context and sends its reply: false when a reply
// could not be sent.
bool RunCommand(CommandDispatcher::Context& context);

}  // namespace trelun::mysql
