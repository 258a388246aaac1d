#pragma once
// What serves a connection once its client has logged in. The command
// dispatcher implements it.
namespace trelun::mysql {

class MySqlConnection;

class CommandLoop {
 public:
  virtual ~CommandLoop() = default;
  // Serves commands until the client quits, the connection fails or its
  // bounds pass, or the server stops.
  virtual void Serve(MySqlConnection& connection) = 0;
};

}  // namespace trelun::mysql
