// The native protocol against both services, started as a user starts
// them: a raw-protocol client logs in with the root password it was shown,
// and a MySQL client that dials the native port by mistake is turned away.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kClientProgram = std::string(TRELUN_E2E_PROGRAM_DIR) + "/native_session_client";

TEST_F(ServiceInstance, ANativeClientLogsInSwitchesCommitsAndLogsOut) {
  const CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  const std::string capture = home_ + "native-capture.bin";
  CommandResult run = RunCommand(kClientProgram + " " + std::to_string(native_port_) + " root '" + password_ +
                                 "' Trelun " + capture);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "login 1 ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "use 1 0 database ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "commit 1 0\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "logout 1 0\n")) << run.output;
  // Nothing of the password crossed the wire as it was typed.
  std::ifstream in(capture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), 112u * 8);
  EXPECT_EQ(bytes.find(password_), std::string::npos);

  run = RunCommand(kClientProgram + " " + std::to_string(native_port_) + " root wrong-password Trelun");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "login 2 1560\n")) << run.output;
}

TEST_F(ServiceInstance, AMySqlClientAtTheNativePortFailsWithinItsConnectTimeOut) {
  const CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  // The client waits for a greeting that never comes; the server waits for
  // a request header that never comes either and closes the connection
  // when the client gives up.
  const CommandResult run = RunCommand("mariadb --no-defaults --connect-timeout=3 -h127.0.0.1 -P" +
                                       std::to_string(native_port_) + " -uroot -p" + password_ + " -e 'select 1'");
  EXPECT_NE(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "ERROR 20")) << run.output;
  // Its session ended when the client gave up.
  EXPECT_TRUE(WaitUntil([this] { return Contains(FilesText(LogFolder(), "TrelunService"), " 10005003 "); }))
      << FilesText(LogFolder(), "TrelunService");
  // The server still serves the native protocol afterwards.
  const CommandResult native = RunCommand(kClientProgram + " " + std::to_string(native_port_) + " root '" +
                                          password_ + "' Trelun");
  EXPECT_TRUE(Contains(native.output, "logout 1 0\n")) << native.output;
}

}  // namespace
}  // namespace trelun::e2e
