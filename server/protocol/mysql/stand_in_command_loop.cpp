/*
 * Answers a connection's commands without running them, one reply a pass, until a quit, a failed
 * read, an empty payload or a failed send.
 */
#include "core/common/result_codes.h"
#include "server/protocol/mysql/command_loop.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/protocol_constants.h"

namespace trelun::mysql {

void StandInCommandLoop::Serve(MySqlConnection& connection) {
  for (;;) {
    std::span<const uint8_t> payload;
    if (connection.ReadCommand(&payload) != IoStatus::kOk || payload.empty()) return;
    IoStatus sent = IoStatus::kOk;
    OkFields ok;
    ok.status = connection.StatusFlags();
    switch (payload[0]) {
      case kComQuit:
        return;
      case kComPing:
        sent = connection.SendOk(ok);
        break;
      case kComQuery:
        // The query text's length without its command byte: "SELECT 1" reports 8 rows.
        ok.affected_rows = payload.size() - 1;
        sent = connection.SendOk(ok);
        break;
      default:
        sent = connection.SendError(kFailed);
        break;
    }
    // Runs before the send is checked, so a failed reply ends its command too.
    connection.EndCommand();
    if (sent != IoStatus::kOk) return;
  }
}

}  // namespace trelun::mysql
