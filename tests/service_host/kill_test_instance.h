#pragma once
// What the kill -9 tests with several writer connections share: a
// connection to a database of the instance, a statement run for its error
// number, and the wait for restarted services that answer table reads (a
// persistence service started again loads its files while the server
// refuses them).
#include <mysql.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {

// A connection as root to `database`, or null.
inline MYSQL* ConnectTo(uint16_t port, const std::string& password, const char* database) {
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, "127.0.0.1", "root", password.c_str(), database, port, nullptr, 0) == nullptr) {
    mysql_close(client);
    return nullptr;
  }
  return client;
}

// 0, or the statement's MySQL error number.
inline unsigned Execute(MYSQL* client, const std::string& statement) {
  if (mysql_query(client, statement.c_str()) != 0) return mysql_errno(client);
  if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
  return 0;
}

// The seed of a kill test's random choices: TRELUN_TEST_SEED when set (to
// run a failed case's kills again), a fresh one otherwise.
inline unsigned KillTestSeed() {
  if (const char* given = std::getenv("TRELUN_TEST_SEED"); given != nullptr && *given != '\0') {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  std::random_device device;
  return device();
}

class KillTestInstance : public ServiceInstance {
 protected:
  // A connection to `database` once `probe` (a table read) answers; null
  // when the services never do.
  MYSQL* ConnectWhenTablesAnswer(const char* database, const std::string& probe) {
    MYSQL* client = nullptr;
    const bool up = WaitUntil([&] {
      if (client == nullptr) client = ConnectTo(port_, password_, database);
      if (client == nullptr) return false;
      if (Execute(client, probe) == 0) return true;
      mysql_close(client);
      client = nullptr;
      return false;
    });
    return up ? client : nullptr;
  }
};

}  // namespace trelun::e2e
