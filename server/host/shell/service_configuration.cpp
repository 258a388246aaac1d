/*
 * Reads the start-up keys from an already loaded configuration into a plain struct, supplying a
 * fallback for each lookup. It keeps no state, so each call reflects the configuration as it is at
 * that moment.
 */
#include "server/host/shell/service_configuration.h"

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

// Any non-zero number counts as true, so 2 and -1 switch a flag on just as 1 does.
bool Flag(const ConfigHelper& config, const char* section, const char* key, bool fallback) {
  return config.GetInt(section, key, fallback ? 1 : 0) != 0;
}

}  // namespace

ServiceConfiguration ReadServiceConfiguration(const ConfigHelper& config) {
  ServiceConfiguration result;
  result.sql_mode = ParseSqlMode(config.GetText(kSystem, "sql_mode", kDefaultSqlMode));
  result.version = config.GetText(kSystem, "Version", "");
  result.auto_start_storage = Flag(config, kSystem, "AutoStartService", true);
  result.write_effect_log = Flag(config, kSystem, "WriteEffectLog", false);
  result.write_not_using_index_log = Flag(config, kSystem, "WriteNotUsingIndexLog", false);
  result.check_port = config.GetInt(kSystem, "CheckPort", 0);
  result.cluster = Flag(config, kConfig, "cluster", false);
  uint32_t address = 0;
  // Parsed into a local first, so text that fails to parse leaves kNoClusterAddress in the result.
  if (ParseIpv4(config.GetText(kConfig, "clusterlocalip", ""), &address)) result.cluster_local_address = address;
  // Out-of-range values are pulled to the nearest bound: 0 gives 1 and 64 gives 10.
  result.thread_stack_mb =
      std::clamp(config.GetInt(kSystem, "threadstacksize", kSmallestStackMb), kSmallestStackMb, kLargestStackMb);
  return result;
}

}  // namespace trelun
