#pragma once
// An instance with a memory data file ('Mem'), a memory B-tree file
// ('MemTree') and a memory hash file ('MemHash') beside the cached files
// of ClientStatements, and the restarts the memory-table tests make: a
// clean one, and a kill of both services.
#include <gtest/gtest.h>
#include <mysql.h>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {

class MemoryTables : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    std::string failure;
    ASSERT_TRUE(RunSetupStatements({"ALTER SYSTEM ADD DATAFILE 'rows.dbf' TABLESPACE 'Mem' 32M",
                                    "ALTER SYSTEM ADD TREEFILE 'tree.dbf' TABLESPACE 'MemTree' 16M",
                                    "ALTER SYSTEM ADD KVFILE 'hash.dbf' TABLESPACE 'MemHash' 16M"},
                                   &failure))
        << failure;
  }

  // Kills both services and starts them again with a new connection.
  void KillAndStart() {
    Disturb();
    mysql_close(client_);
    client_ = nullptr;
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    ASSERT_NO_FATAL_FAILURE(StartAndConnect());
    ASSERT_EQ(Run("USE shop").error, 0u);
  }
  void RestartInShop() {
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_EQ(Run("USE shop").error, 0u);
  }
};

}  // namespace trelun::e2e
