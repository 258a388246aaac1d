#pragma once
// A command loop for the listener's tests, the test server program and the
// protocol benchmark, which need logged-in clients served without the
// statement layer: COM_PING gets OK; COM_QUERY gets OK with the length of the
// query text as its affected-row count (so a client can see that its text
// arrived whole); COM_QUIT ends the connection; every other command gets
// ERR. The server itself serves clients with the command dispatcher.
#include "core/common/result_codes.h"
#include "server/protocol/mysql/command_loop.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/protocol_constants.h"

namespace trelun::mysql {

class StandInCommandLoop : public CommandLoop {
 public:
  void Serve(MySqlConnection& connection) override;
};

inline void StandInCommandLoop::Serve(MySqlConnection& connection) {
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
        ok.affected_rows = payload.size() - 1;
        sent = connection.SendOk(ok);
        break;
      default:
        sent = connection.SendError(kFailed);
        break;
    }
    connection.EndCommand();
    if (sent != IoStatus::kOk) return;
  }
}

}  // namespace trelun::mysql
