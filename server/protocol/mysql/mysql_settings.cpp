#include "server/protocol/mysql/mysql_settings.h"

#include <limits>

#include "core/config/config_helper.h"

namespace trelun::mysql {
namespace {

constexpr const char* kSection = "System";
constexpr uint32_t kDefaultConnectSeconds = 10;
constexpr uint32_t kLongestSeconds = std::numeric_limits<uint32_t>::max() / 1000;

uint32_t SecondsToMs(uint32_t seconds) { return (seconds > kLongestSeconds ? kLongestSeconds : seconds) * 1000; }

}  // namespace

void ReadMySqlConfig(const ConfigHelper& config, MySqlSettings* settings) {
  settings->enable_ipv6 = config.GetInt(kSection, "EnableIPv6", settings->enable_ipv6 ? 1 : 0) != 0;
  settings->listen_ipv6 = config.GetText(kSection, "listenipv6", settings->listen_ipv6.c_str());
  settings->enable_compress = config.GetInt(kSection, "EnableCompress", settings->enable_compress ? 1 : 0) != 0;
  settings->enable_ssl = config.GetInt(kSection, "EnableSSL", settings->enable_ssl ? 1 : 0) != 0;
  settings->command_timing_log =
      config.GetInt(kSection, "WriteEffectLog", settings->command_timing_log ? 1 : 0) != 0;
  const int32_t errors = config.GetInt(kSection, "MaxPasswordError", static_cast<int32_t>(settings->max_password_errors));
  settings->max_password_errors = errors < 0 ? 0 : static_cast<uint32_t>(errors);
  if (const int32_t pool = config.GetInt(kSection, "PreLoginConnections", 0); pool > 0) {
    settings->pre_login_limit = static_cast<uint32_t>(pool);
    settings->pre_login_configured = true;
  }
  const std::string database = config.GetText(kSection, "DefaultDB", settings->default_database.c_str());
  if (!database.empty() && database.size() <= kDefaultDatabaseNameLimit) settings->default_database = database;
}

void ApplyConnectionLimitParameter(int32_t max_connections, MySqlSettings* settings) {
  if (max_connections <= 0) return;
  settings->connection_limit = max_connections;
  if (!settings->pre_login_configured) settings->pre_login_limit = 2 * static_cast<uint32_t>(max_connections);
}

void ApplyTimeoutParameters(uint32_t connect_timeout_s, uint32_t wait_timeout_s, ConnectionBounds* bounds) {
  bounds->connect_ms = SecondsToMs(connect_timeout_s == 0 ? kDefaultConnectSeconds : connect_timeout_s);
  if (wait_timeout_s != 0) bounds->idle_ms = SecondsToMs(wait_timeout_s);
}

}  // namespace trelun::mysql
