#include "server/host/service_configuration.h"

#include <algorithm>

#include "core/config/config_helper.h"
#include "core/text/ipv4_text.h"
#include "core/text/sql_mode.h"

namespace trelun {
namespace {

constexpr const char* kSystem = "System";
constexpr const char* kConfig = "Config";
constexpr int32_t kSmallestStackMb = 1;
constexpr int32_t kLargestStackMb = 10;

bool Flag(const ConfigHelper& config, const char* section, const char* key, bool fallback) {
  return config.GetInt(section, key, fallback ? 1 : 0) != 0;
}

}  // namespace

ServiceConfiguration ReadServiceConfiguration(const ConfigHelper& config) {
  ServiceConfiguration result;
  result.sql_mode = ParseSqlMode(config.GetText(kSystem, "sql_mode", kDefaultSqlMode));
  const std::string database = config.GetText(kSystem, "DefaultDB", kDefaultDatabaseName);
  if (!database.empty() && database.size() <= kDatabaseNameLimit) result.default_database = database;
  result.version = config.GetText(kSystem, "Version", "");
  result.enable_compress = Flag(config, kSystem, "EnableCompress", false);
  result.enable_ssl = Flag(config, kSystem, "EnableSSL", false);
  const int32_t errors = config.GetInt(kSystem, "MaxPasswordError", static_cast<int32_t>(result.max_password_errors));
  result.max_password_errors = errors < 0 ? 0 : static_cast<uint32_t>(errors);
  result.auto_start_storage = Flag(config, kSystem, "AutoStartService", true);
  result.write_effect_log = Flag(config, kSystem, "WriteEffectLog", false);
  result.write_not_using_index_log = Flag(config, kSystem, "WriteNotUsingIndexLog", false);
  result.check_port = config.GetInt(kSystem, "CheckPort", 0);
  result.cluster = Flag(config, kConfig, "cluster", false);
  uint32_t address = 0;
  if (ParseIpv4(config.GetText(kConfig, "clusterlocalip", ""), &address)) result.cluster_local_address = address;
  result.thread_stack_mb =
      std::clamp(config.GetInt(kSystem, "threadstacksize", kSmallestStackMb), kSmallestStackMb, kLargestStackMb);
  return result;
}

}  // namespace trelun
