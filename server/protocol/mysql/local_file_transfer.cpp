/*
 * Asks the client for a file by sending its name and gathers the packets that come back into one
 * string. The exchange uses the session's own connection in the middle of a command, and an empty
 * packet ends it.
 */
#include "server/protocol/mysql/local_file_transfer.h"

#include <span>
#include <vector>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/system/mysql_login_part.h"

namespace trelun::mysql {
namespace {

constexpr uint8_t kLocalInfileHead = 0xFB;
constexpr uint32_t kClientLocalFiles = 0x80;

}  // namespace

bool ClientSendsLocalFiles(const CMySQLSession& session) {
  return (session.part().capabilities & kClientLocalFiles) != 0;
}

int32_t ReceiveLocalFile(CMySQLSession& session, std::string_view name, uint64_t limit, std::string* out) {
  MySqlConnection& connection = session.connection();
  std::vector<uint8_t> request;
  request.reserve(name.size() + 1);
  request.push_back(kLocalInfileHead);
  request.insert(request.end(), name.begin(), name.end());
  if (connection.SendPacket(request) != IoStatus::kOk) return kNetworkDown;
  bool too_large = false;
  for (;;) {
    std::span<const uint8_t> piece;
    if (connection.ReadInCommand(&piece) != IoStatus::kOk) return kNetworkDown;
    if (piece.empty()) break;
    // What out held before counts too: with 40 bytes in it and a limit of 100, a piece of 61 is
    // dropped. The flag stays set, so a smaller later piece cannot be appended after a gap.
    if (too_large || out->size() + piece.size() > limit) {
      too_large = true;
      continue;
    }
    out->append(reinterpret_cast<const char*>(piece.data()), piece.size());
  }
  return too_large ? kLocalFileTooLarge : kOk;
}

}  // namespace trelun::mysql
