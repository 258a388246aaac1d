// The client library against both services, started as a user starts them:
// a program finds the instance by the name trelun-config wrote into
// Config/Trelun.ini, reaches it past two closed ports, switches to its
// database and logs out; a wrong password is refused by the server; and a
// connect that finds the registered services stopped starts them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/connection/connect_descriptor.h"
#include "platform/socket.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

const std::string kOpenProgram = std::string(TRELUN_E2E_PROGRAM_DIR) + "/trelun_client_open";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

uint16_t ClosedPort() {
  platform::Socket socket;
  EXPECT_EQ(platform::Socket::Listen("127.0.0.1", 0, 1, &socket), platform::SocketStatus::kOk);
  return socket.LocalPort();
}

TEST_F(ServiceInstance, AClientProgramOpensByNameSwitchesAndLogsOut) {
  const CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  const std::string descriptors = home_ + "Config/Trelun.ini";
  const std::string written = ReadText(descriptors);
  client::DescriptorEntry entry;
  ASSERT_TRUE(client::ParseConnectDescriptor(written, "Trelun", &entry)) << written;
  ASSERT_EQ(entry.addresses.size(), 1u);
  EXPECT_EQ(entry.addresses[0].port, std::to_string(native_port_));

  // Three addresses: two closed ports, then the server.
  const std::string address = "(ADDRESS = (PROTOCOL = TCP)(HOST = 127.0.0.1)(PORT = ";
  std::ofstream(descriptors, std::ios::app)
      << "Sales =\n (DESCRIPTION =\n  (ADDRESS_LIST =\n"
      << "   " << address << ClosedPort() << ")(WriteLog = FALSE))\n"
      << "   " << address << ClosedPort() << ")(WriteLog = FALSE))\n"
      << "   " << address << native_port_ << ")(WriteLog = FALSE))\n"
      << "  )\n  (CONNECT_DATA = (DATABASENAME = Trelun))\n )\n";
  CommandResult run = RunCommand(kOpenProgram + " sales root '" + password_ + "' Trelun");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "open 0\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "use 0 ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "close\n")) << run.output;
  // The library logged the login into its own log.
  EXPECT_TRUE(Contains(FilesText(home_ + "Log/", "TrelunInterface"), " 888000000 ")) << run.output;

  run = RunCommand(kOpenProgram + " 127.0.0.1:" + std::to_string(native_port_) + " root wrong-password Trelun");
  EXPECT_TRUE(Contains(run.output, "open 1560\n")) << run.output;
}

TEST_F(ServiceInstance, AClientStartsTheStoppedLocalServicesOnceAndLogsIn) {
  // Registered by a start, then stopped: nothing listens on the port.
  CommandResult step = Config("start");
  ASSERT_EQ(step.exit_code, 0) << step.output;
  step = Config("stop");
  ASSERT_EQ(step.exit_code, 0) << step.output;
  ASSERT_EQ(StatusOf("TrelunService").state, platform::ServiceState::kStopped);

  const CommandResult run = RunCommand(kOpenProgram + " Trelun root '" + password_ + "' Trelun");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "open 0\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "use 0 ")) << run.output;
  EXPECT_EQ(StatusOf("TrelunStorage").state, platform::ServiceState::kRunning);
  EXPECT_EQ(StatusOf("TrelunService").state, platform::ServiceState::kRunning);
  const std::string log = FilesText(home_ + "Log/", "TrelunInterface");
  EXPECT_TRUE(Contains(log, " 888064000 ")) << log;
  EXPECT_TRUE(Contains(log, " 888065000 ")) << log;
}

}  // namespace
}  // namespace trelun::e2e
