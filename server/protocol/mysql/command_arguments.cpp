/*
 * Splits a command packet into typed fields according to its command byte. Each fixed field is
 * read only after a length check, and the text and data fields are views into the payload, so they
 * last no longer than it does. Fields a command does not use keep their defaults.
 */
#include "server/protocol/mysql/command_arguments.h"

#include <algorithm>
#include <cstring>

#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

// The low word comes first: words 1 and 2 give 0x0000000200000001.
uint64_t Load64(const uint8_t* in) { return Load32(in) | uint64_t{Load32(in + 4)} << 32; }

std::string_view TextOf(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool ParseFieldList(std::span<const uint8_t> body, CommandArguments* arguments) {
  const auto nul = std::find(body.begin(), body.end(), uint8_t{0});
  const size_t length = static_cast<size_t>(nul - body.begin());
  // Without a NUL, length equals the body's size and the packet is refused. This also keeps length
  // + 1 within the body: for "t1", NUL, "a%" the length is 2 and the wildcard starts at 3, and a
  // NUL in the last byte gives an empty wildcard.
  if (length >= body.size() || length > kFieldListTableLimit) return false;
  arguments->table = TextOf(body.first(length));
  arguments->wildcard = TextOf(body.subspan(length + 1));
  return true;
}

}  // namespace

bool ParseCommandArguments(std::span<const uint8_t> payload, CommandArguments* arguments) {
  *arguments = CommandArguments{};
  if (payload.empty()) return false;
  arguments->command = payload[0];
  const std::span<const uint8_t> body = payload.subspan(1);
  arguments->body = body;
  const uint8_t* p = body.data();
  const size_t n = body.size();
  switch (arguments->command) {
    case kComInitDb:
      arguments->text = TextOf(body);
      return true;
    case kComQuery:
    case kComStmtPrepare:
      // Some clients (mysqlslap) send the text's terminating NUL too: it
      // ends the text, as it does for MySQL.
      arguments->text = TextOf(body);
      while (!arguments->text.empty() && arguments->text.back() == '\0') arguments->text.remove_suffix(1);
      return true;
    case kComFieldList:
      return ParseFieldList(body, arguments);
    case kComRefresh:
      if (n < 1) return false;
      arguments->option = p[0];
      return true;
    case kComShutdown:
      arguments->option = n > 0 ? p[0] : 0;
      return true;
    case kComProcessKill:
    case kComStmtClose:
    case kComStmtReset:
    case kComSetNextStatementId:
      if (n < 4) return false;
      arguments->id = Load32(p);
      return true;
    case kComStmtExecute:
      // A cut execute is the statement's error, not the protocol's: it
      // answers as a cut parameter block does and runs nothing.
      if (n < 9) {
        arguments->truncated = true;
        return true;
      }
      // Nine fixed bytes: the id at 0, the flags at 4 and the iteration count at 5 to 8, which is
      // skipped.
      arguments->id = Load32(p);
      arguments->flags = p[4];
      arguments->data = body.subspan(9);
      return true;
    case kComStmtSendLongData:
      if (n < 6) return false;
      // Six fixed bytes: the statement id at 0 and the parameter number at 4. The data after them
      // may be empty.
      arguments->id = Load32(p);
      arguments->number = static_cast<uint16_t>(Load16(p + 4));
      arguments->data = body.subspan(6);
      return true;
    case kComSetOption:
      if (n < 2) return false;
      arguments->number = static_cast<uint16_t>(Load16(p));
      return true;
    case kComStmtFetch:
      if (n < 8) return false;
      arguments->id = Load32(p);
      arguments->row_count = Load32(p + 4);
      return true;
    case kComSetInsertId:
      if (n < 8) return false;
      arguments->value = Load64(p);
      return true;
    // Other commands pass at any length. One with a body of its own, such as COM_CHANGE_USER, is
    // parsed by its handler from body, and an unknown one is refused later by the command table.
    default:
      return true;
  }
}

}  // namespace trelun::mysql
