#pragma once
// A connection through the client library, closed when it goes, and the
// command line of a stock client.
#include <mysql.h>

#include <cstdint>
#include <string>

#include "tests/mysql_clients/stand_in_server.h"

namespace trelun::e2e {

class Connection {
 public:
  Connection() : mysql_(mysql_init(nullptr)) {}
  ~Connection() { mysql_close(mysql_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  MYSQL* get() { return mysql_; }
  bool Open(const char* host, uint16_t port, const char* password = kRootPassword, const char* user = "root",
            const char* database = nullptr) {
    return mysql_real_connect(mysql_, host, user, password, database, port, nullptr, 0) != nullptr;
  }

 private:
  MYSQL* mysql_;
};

// The clients must not read option files of the machine they run on.
inline std::string Cli(const char* program, uint16_t port, const std::string& rest) {
  return std::string(program) + " --no-defaults --connect-timeout=10 -h127.0.0.1 -P" + std::to_string(port) + " " + rest;
}

}  // namespace trelun::e2e
