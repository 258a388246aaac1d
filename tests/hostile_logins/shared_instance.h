#pragma once
// One running instance for every test of a suite (each test makes its own
// accounts and drops them), made and started before the suite's first test
// and removed after its last; a root connection through libmariadb for the
// statements the tests set up with.
#include <gtest/gtest.h>
#include <mysql.h>

#include <memory>
#include <string>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {

// The instance fixture's steps, run outside a test of its own.
class InstanceHolder : public ServiceInstance {
 public:
  void TestBody() override {}
  void Make() { SetUp(); }
  void Remove() { TearDown(); }
  using ServiceInstance::AddSystemKeys;
  using ServiceInstance::Config;
  using ServiceInstance::ServiceProcesses;
  using ServiceInstance::WaitUntil;
  using ServiceInstance::native_port_;
  using ServiceInstance::password_;
  using ServiceInstance::port_;
};

// A libmariadb connection, closed when it goes.
class Session {
 public:
  Session() : mysql_(mysql_init(nullptr)) {}
  ~Session() { mysql_close(mysql_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // From `bind` when given (a local address of this machine).
  bool Open(uint16_t port, const std::string& user, const std::string& password, const char* bind = nullptr) {
    unsigned int timeout = 60;
    mysql_options(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (bind != nullptr) mysql_options(mysql_, MYSQL_OPT_BIND, bind);
    return mysql_real_connect(mysql_, "127.0.0.1", user.c_str(), password.c_str(), nullptr, port, nullptr, 0) !=
           nullptr;
  }
  unsigned int error() { return mysql_errno(mysql_); }
  const char* message() { return mysql_error(mysql_); }
  // The first column of the first row, or "" (with the error in message()).
  std::string Value(const std::string& query) {
    if (mysql_query(mysql_, query.c_str()) != 0) return "";
    MYSQL_RES* result = mysql_store_result(mysql_);
    if (result == nullptr) return "";
    MYSQL_ROW row = mysql_fetch_row(result);
    std::string value = row != nullptr && row[0] != nullptr ? row[0] : "";
    mysql_free_result(result);
    return value;
  }
  bool Run(const std::string& statement) { return mysql_query(mysql_, statement.c_str()) == 0; }
  // The number of rows a query returns, or -1 (with the error in error()).
  long Rows(const std::string& query) {
    if (mysql_query(mysql_, query.c_str()) != 0) return -1;
    MYSQL_RES* result = mysql_store_result(mysql_);
    if (result == nullptr) return -1;
    const long rows = static_cast<long>(mysql_num_rows(result));
    mysql_free_result(result);
    return rows;
  }
  // COM_CHANGE_USER, with no database named when `database` is null.
  bool ChangeUser(const std::string& user, const std::string& password, const char* database = nullptr) {
    return mysql_change_user(mysql_, user.c_str(), password.c_str(), database) == 0;
  }

 private:
  MYSQL* mysql_;
};

// The suite's instance, with `system_keys` added to its configuration
// before its first start.
class SharedInstanceTest : public ::testing::Test {
 protected:
  static void StartShared(const std::string& system_keys) {
    instance_ = std::make_unique<InstanceHolder>();
    instance_->Make();
    if (::testing::Test::HasFatalFailure()) return;
    if (!system_keys.empty()) instance_->AddSystemKeys(system_keys);
    const CommandResult started = instance_->Config("start");
    ASSERT_EQ(started.exit_code, 0) << started.output;
    root_ = std::make_unique<Session>();
    ASSERT_TRUE(root_->Open(instance_->port_, "root", instance_->password_)) << root_->message();
    // The files a table and its indexes are kept in.
    for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                  "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"}) {
      ASSERT_TRUE(root_->Run(statement)) << statement << ": " << root_->message();
    }
    ready_ = true;
  }
  static void TearDownTestSuite() {
    root_.reset();
    if (instance_) {
      (void)instance_->Config("stop");
      instance_->Remove();
    }
    instance_.reset();
    ready_ = false;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "the suite's instance did not start"; }

  static uint16_t MySqlPort() { return instance_->port_; }
  static uint16_t NativePort() { return instance_->native_port_; }
  static const std::string& RootPassword() { return instance_->password_; }
  // A statement as root, which must succeed.
  static void Root(const std::string& statement) {
    ASSERT_TRUE(root_->Run(statement)) << statement << ": " << root_->message();
  }

  static inline std::unique_ptr<InstanceHolder> instance_;
  static inline std::unique_ptr<Session> root_;
  static inline bool ready_ = false;
};

}  // namespace trelun::e2e
