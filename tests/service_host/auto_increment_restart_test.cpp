// The AUTO_INCREMENT counter across clean restarts of both services: new
// rows go on above the rows kept; after a restart a counter lowered but
// above every key is taken, and one below the largest key lands just above
// it, as MySQL sets them.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

class AutoIncrementRestart : public ServiceInstance {
 protected:
  void TearDown() override {
    if (client_ != nullptr) mysql_close(client_);
    ServiceInstance::TearDown();
  }

  void Connect() {
    if (client_ != nullptr) mysql_close(client_);
    client_ = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr, 0),
              nullptr)
        << mysql_error(client_);
  }
  void Restart() {
    mysql_close(client_);
    client_ = nullptr;
    ASSERT_EQ(Config("stop").exit_code, 0);
    ASSERT_EQ(Config("start").exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(Connect());
  }
  unsigned Run(const std::string& statement) {
    if (mysql_query(client_, statement.c_str()) != 0) return mysql_errno(client_);
    if (MYSQL_RES* rows = mysql_store_result(client_)) mysql_free_result(rows);
    return 0;
  }
  // The id the next generated row gets.
  unsigned long long NextId() {
    if (mysql_query(client_, "INSERT INTO a (v) VALUES (0)") != 0) {
      ADD_FAILURE() << mysql_error(client_);
      return 0;
    }
    return mysql_insert_id(client_);
  }

  MYSQL* client_ = nullptr;
};

TEST_F(AutoIncrementRestart, TheCounterResumesAboveTheLargestKeyAfterBothServicesRestart) {
  ASSERT_EQ(Config("start").exit_code, 0);
  MYSQL* setup = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(setup, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0), nullptr)
      << mysql_error(setup);
  for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M", "CREATE DATABASE shop"}) {
    ASSERT_EQ(mysql_query(setup, statement), 0) << statement << ": " << mysql_error(setup);
  }
  mysql_close(setup);
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_EQ(Run("CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, v INT)"), 0u) << mysql_error(client_);
  // Enough rows for a tree of several levels' worth of leaves.
  std::string insert = "INSERT INTO a (v) VALUES (1)";
  for (int i = 2; i <= 3000; ++i) insert += ",(" + std::to_string(i) + ")";
  ASSERT_EQ(Run(insert), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("INSERT INTO a VALUES (5000, 0)"), 0u) << mysql_error(client_);

  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(NextId(), 5001u);
  EXPECT_EQ(Run("DELETE FROM a WHERE id > 2500"), 0u) << mysql_error(client_);

  ASSERT_NO_FATAL_FAILURE(Restart());
  // Lowered below the counter (5002) but above every key (2500): taken.
  ASSERT_EQ(Run("ALTER TABLE a AUTO_INCREMENT = 3000"), 0u) << mysql_error(client_);
  EXPECT_EQ(NextId(), 3000u);
  // Below the largest key: just above it.
  ASSERT_EQ(Run("ALTER TABLE a AUTO_INCREMENT = 1"), 0u) << mysql_error(client_);
  EXPECT_EQ(NextId(), 3001u);
  // Above it: as given, and kept through another restart.
  ASSERT_EQ(Run("ALTER TABLE a AUTO_INCREMENT = 9000"), 0u) << mysql_error(client_);
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(NextId(), 9000u);
  EXPECT_EQ(NextId(), 9001u);
}

}  // namespace
}  // namespace trelun::e2e
