#pragma once
// A new instance with both services started and one libmariadb connection
// to it as root (client_); at the end the connection closes and the
// services stop. The fixture of the end-to-end tests that talk to the
// server as a client does; Restart stops both services and starts them
// again with a new connection.
#include <gtest/gtest.h>
#include <mysql.h>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {

class ConnectedInstance : public ServiceInstance {
 protected:
  void SetUp() override {
    ServiceInstance::SetUp();
    if (HasFatalFailure()) return;
    BeforeFirstStart();
    if (HasFatalFailure()) return;
    StartAndConnect();
  }
  // The instance is made and nothing of it has run yet: a fixture may
  // change its files here.
  virtual void BeforeFirstStart() {}
  void StartAndConnect() {
    const CommandResult run = Config("start");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    client_ = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0),
              nullptr)
        << mysql_error(client_);
  }
  void Restart() {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    const CommandResult stop = Config("stop");
    ASSERT_EQ(stop.exit_code, 0) << stop.output;
    StartAndConnect();
  }
  void TearDown() override {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    (void)Config("stop");
    ServiceInstance::TearDown();
  }

  MYSQL* client_ = nullptr;
};

}  // namespace trelun::e2e
