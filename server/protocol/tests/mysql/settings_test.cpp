/*
 * Checks how an INI file's [System] section fills the server settings, and how connection-limit
 * and timeout parameters then change them. The order matters: a pre-login limit read from the file
 * survives a later connection limit, while without one it becomes twice that limit. A zero
 * parameter stands for a value that is not set, so the defaults hold.
 */
#include "server/protocol/mysql/mysql_settings.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/config/config_helper.h"

namespace trelun::mysql {
namespace {

TEST(MySqlSettings, ReadsTheSystemSection) {
  // The process id in the name keeps test runs side by side from overwriting each other's file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("trelun-mysql-settings-" + std::to_string(getpid()) + ".ini")).string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Load opens it.
  std::ofstream(path) << "[System]\nEnableIPv6=1\nlistenipv6=::1\nEnableCompress=1\nEnableSSL=1\n"
                         "MaxPasswordError=3\nWriteEffectLog=1\nPreLoginConnections=1100\nDefaultDB="
                      << std::string(63, 'd') << "\n";
  ConfigHelper config;
  ASSERT_TRUE(config.Load(path));
  MySqlSettings settings;
  ReadMySqlConfig(config, &settings);
  std::filesystem::remove(path);
  EXPECT_TRUE(settings.enable_ipv6);
  EXPECT_EQ(settings.listen_ipv6, "::1");
  EXPECT_TRUE(settings.enable_compress);
  EXPECT_TRUE(settings.enable_ssl);
  EXPECT_EQ(settings.max_password_errors, 3u);
  EXPECT_TRUE(settings.command_timing_log);
  EXPECT_EQ(settings.default_database, std::string(63, 'd'));
  // A configured pool stays when the connection limit is applied.
  ApplyConnectionLimitParameter(40, &settings);
  EXPECT_EQ(settings.pre_login_limit, 1100u);

  // Absent keys keep the defaults; a default database name that is empty
  // or too long to be a name keeps "Trelun" rather than a cut prefix.
  ConfigHelper empty;
  MySqlSettings defaults;
  ReadMySqlConfig(empty, &defaults);
  EXPECT_FALSE(defaults.enable_compress);
  EXPECT_FALSE(defaults.command_timing_log);
  EXPECT_EQ(defaults.max_password_errors, 16u);
  EXPECT_EQ(defaults.default_database, "Trelun");
  // 64 is one past the 63 characters accepted above, so the two cases together fix the longest
  // usable name.
  for (const std::string& unusable : {std::string(), std::string(64, 'd'), std::string(80, 'd')}) {
    std::ofstream(path) << "[System]\nDefaultDB=" << unusable << "\n";
    ConfigHelper named;
    ASSERT_TRUE(named.Load(path));
    std::filesystem::remove(path);
    MySqlSettings kept;
    ReadMySqlConfig(named, &kept);
    EXPECT_EQ(kept.default_database, "Trelun") << unusable.size();
  }
}

TEST(MySqlSettings, TimeoutParametersBecomeBounds) {
  ConnectionBounds bounds;
  ApplyTimeoutParameters(0, 0, &bounds);
  EXPECT_EQ(bounds.connect_ms, 10000u);
  EXPECT_EQ(bounds.idle_ms, 28800000u);
  // The arguments are seconds and the bounds milliseconds: 5 becomes 5000 and 60 becomes 60000.
  // The zeros above gave 10 seconds and 8 hours.
  ApplyTimeoutParameters(5, 60, &bounds);
  EXPECT_EQ(bounds.connect_ms, 5000u);
  EXPECT_EQ(bounds.idle_ms, 60000u);
  ApplyTimeoutParameters(0xFFFFFFFF, 0xFFFFFFFF, &bounds);  // no overflow
  EXPECT_GE(bounds.idle_ms, 4000000000u);
}

TEST(MySqlSettings, ConnectionsLoggingInAreLimitedToTwiceTheConnectionLimit) {
  MySqlSettings settings;
  EXPECT_EQ(settings.pre_login_limit, 2u * kDefaultMaxConnections);
  ApplyConnectionLimitParameter(0, &settings);  // not set: the defaults stay
  EXPECT_EQ(settings.connection_limit, 0);
  EXPECT_EQ(settings.pre_login_limit, 2u * kDefaultMaxConnections);
  // Nothing was configured for the pool here, so it follows the limit: 2 * 40 = 80. In the first
  // test the configured 1100 stayed.
  ApplyConnectionLimitParameter(40, &settings);
  EXPECT_EQ(settings.connection_limit, 40);
  EXPECT_EQ(settings.pre_login_limit, 80u);
}

}  // namespace
}  // namespace trelun::mysql
