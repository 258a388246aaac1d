#pragma once
// A root client of a running benchmark instance, its files for tables and
// keys added (a new instance has none).
#include <mysql.h>

#include "bench/bench_instance.h"

namespace trelun::bench {

// Null when the instance does not run, the login or a file fails.
inline MYSQL* ConnectWithDataFiles(const RunningInstance& instance) {
  if (!instance.running) return nullptr;
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, "127.0.0.1", "root", kInstancePassword, nullptr, instance.port, nullptr, 0) ==
          nullptr ||
      mysql_query(client, "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M") != 0 ||
      mysql_query(client, "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M") != 0) {
    mysql_close(client);
    return nullptr;
  }
  return client;
}

}  // namespace trelun::bench
