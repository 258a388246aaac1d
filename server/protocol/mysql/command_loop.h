#pragma once
// What serves a connection once its client has logged in. The command
// dispatcher implements it; until then StandInCommandLoop does.
namespace trelun::mysql {

class MySqlConnection;

class CommandLoop {
 public:
  virtual ~CommandLoop() = default;
  // Serves commands until the client quits, the connection fails or its
  // bounds pass, or the server stops.
  virtual void Serve(MySqlConnection& connection) = 0;
};

// The stand-in: COM_PING gets OK; COM_QUERY gets OK with the length of the
// query text as its affected-row count (so a client can see that its text
// arrived whole); COM_QUIT ends the connection; every other command gets
// ERR.
class StandInCommandLoop : public CommandLoop {
 public:
  void Serve(MySqlConnection& connection) override;
};

}  // namespace trelun::mysql
