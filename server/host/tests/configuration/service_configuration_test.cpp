// The keys the service manager reads: which values are taken, and the
// version text chosen from "Version".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/config/config_helper.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/host/mysql_service.h"
#include "server/host/native_service.h"
#include "server/host/service_configuration.h"
#include "server/system/version_text.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;

// Loads a configuration file of the given "System" lines.
void LoadConfig(const std::string& lines, ConfigHelper* config) {
  const fs::path path = fs::temp_directory_path() / ("service-configuration-" + std::to_string(getpid()) + ".ini");
  std::ofstream(path) << "[System]\n" << lines << "[Config]\ncluster=0\n";
  EXPECT_TRUE(config->Load(path.string()));
  fs::remove(path);
}

ServiceConfiguration Read(const std::string& lines) {
  ConfigHelper config;
  LoadConfig(lines, &config);
  return ReadServiceConfiguration(config);
}

// Parameters as the test sets them.
uint32_t g_parameters[60];
uint32_t ReadTestParameter(int32_t n) { return g_parameters[n]; }

// The listener's settings the host builds from the configuration.
mysql::MySqlSettings HostSettings(const std::string& lines) {
  ConfigHelper config;
  LoadConfig(lines, &config);
  return BuildMySqlSettings(config, ReadTestParameter, nullptr);
}

TEST(ServiceConfiguration, TheDefaultDatabaseIsTakenOnlyWhenItFits) {
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"", "Trelun"},
      {"DefaultDB=\n", "Trelun"},
      {"DefaultDB=" + std::string(64, 'd') + "\n", "Trelun"},
      {"DefaultDB=" + std::string(63, 'd') + "\n", std::string(63, 'd')},
      {"DefaultDB=shop\n", "shop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostSettings(c.line).default_database, c.expected) << c.line;
  }
}

TEST(ServiceConfiguration, TheVersionSettingReplacesTheTextOnlyWhenItStartsWithADigit) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"Version=5.7.99-x\n", "5.7.99-x"},
      {"Version=x5.7.99\n", "5.7.30-Trelun"},
      {"", "5.7.30-Trelun"},
      {"Version=8.0.33-a-long-suffix-here\n", "8.0.33-a-long-s"},
  };
  for (const Case& c : cases) {
    SetServerVersionText(Read(c.line).version);
    EXPECT_EQ(ServerVersionText(), c.expected) << c.line;
  }
  SetServerVersionText("");
}

TEST(ServiceConfiguration, DefaultsAndStackSizeBounds) {
  ServiceConfiguration defaults = Read("");
  EXPECT_TRUE(defaults.auto_start_storage);
  EXPECT_EQ(defaults.check_port, 0);
  EXPECT_EQ(defaults.thread_stack_mb, 1);
  EXPECT_FALSE(defaults.cluster);
  EXPECT_EQ(defaults.cluster_local_address, kNoClusterAddress);
  EXPECT_EQ(Read("threadstacksize=0\n").thread_stack_mb, 1);
  EXPECT_EQ(Read("threadstacksize=64\n").thread_stack_mb, 10);
  EXPECT_EQ(Read("threadstacksize=4\n").thread_stack_mb, 4);
}

TEST(MySqlSettings, ComeFromTheParametersAndTheSystemKeys) {
  for (uint32_t& value : g_parameters) value = 0;
  g_parameters[1] = 50;      // connections
  g_parameters[3] = 0x7F000001;
  g_parameters[47] = 3310;
  g_parameters[49] = 5;      // connect_timeout
  g_parameters[51] = 60;     // wait_timeout
  g_parameters[53] = 1 << 20;
  const mysql::MySqlSettings settings =
      HostSettings("DefaultDB=shop\nEnableCompress=1\nEnableSSL=1\nMaxPasswordError=3\n");
  EXPECT_EQ(settings.port, 3310);
  EXPECT_EQ(settings.listen_ipv4, 0x7F000001u);
  EXPECT_EQ(settings.connection_limit, 50);
  EXPECT_EQ(settings.pre_login_limit, 100u);  // twice the connections: the bound before login
  EXPECT_EQ(settings.max_allowed_packet, 1u << 20);
  EXPECT_EQ(settings.bounds.connect_ms, 5000u);
  EXPECT_EQ(settings.bounds.idle_ms, 60000u);
  EXPECT_EQ(settings.default_database, "shop");
  EXPECT_TRUE(settings.enable_compress);
  EXPECT_TRUE(settings.enable_ssl);
  EXPECT_EQ(settings.max_password_errors, 3u);
  EXPECT_EQ(settings.backlog, 32);
  EXPECT_EQ(HostSettings("").max_password_errors, 16u);
}

TEST(NativeSettings, ThePoolAndTheAnonymousBoundComeFromTheSystemKeys) {
  for (uint32_t& value : g_parameters) value = 0;
  g_parameters[1] = 50;  // connections
  ConfigHelper config;
  LoadConfig("", &config);
  native::NativeSettings settings = BuildNativeSettings(config, &ReadTestParameter, 7);
  EXPECT_EQ(settings.pre_login_limit, 100u);  // twice the connections, as the MySQL port's
  EXPECT_EQ(settings.anonymous_bound_s, native::kAnonymousBoundSeconds);
  ConfigHelper keyed;
  LoadConfig("PreLoginConnections=1100\nNativeAnonymousSeconds=5\n", &keyed);
  settings = BuildNativeSettings(keyed, &ReadTestParameter, 7);
  EXPECT_EQ(settings.pre_login_limit, 1100u);
  EXPECT_EQ(settings.anonymous_bound_s, 5u);
  EXPECT_EQ(HostSettings("PreLoginConnections=1100\n").pre_login_limit, 1100u);
}

TEST(MySqlService, PortZeroStartsNoListener) {
  CDictionaryManage dictionary;
  mysql::UnbuiltStatementEngine engine;
  MySqlService service(nullptr, dictionary, &engine);
  mysql::MySqlSettings settings;
  settings.port = 0;
  EXPECT_EQ(service.Start(settings), 0);
  EXPECT_FALSE(service.running());
  EXPECT_TRUE(service.StopWithin(0));
}

}  // namespace
}  // namespace trelun
