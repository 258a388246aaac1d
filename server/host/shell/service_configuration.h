#pragma once
// The "TrelunConfig.ini" keys the service manager reads at start-up, with
// their defaults and the rules that decide whether a value is taken. The
// MySQL keys of section "System" (EnableCompress, EnableSSL,
// MaxPasswordError, DefaultDB, ...) have one reader, mysql::ReadMySqlConfig,
// which the host's listener settings are built with.
#include <cstdint>
#include <string>

namespace trelun {

class ConfigHelper;

inline constexpr const char* kDefaultSqlMode = "STRICT_ALL_TABLES,NO_AUTO_CREATE_USER,NO_ZERO_DATE,NO_ZERO_IN_DATE";
// The host-order address that stands for an empty or unreadable one.
inline constexpr uint32_t kNoClusterAddress = 0xFFFFFFFFu;

struct ServiceConfiguration {
  uint32_t sql_mode = 0;
  // The "Version" setting as written (the version text is chosen from it).
  std::string version;
  bool auto_start_storage = true;
  bool write_effect_log = false;
  bool write_not_using_index_log = false;
  int32_t check_port = 0;  // the HTTP status port; 0: none
  bool cluster = false;
  uint32_t cluster_local_address = kNoClusterAddress;
  // Stack size of the server's threads in MB, kept between 1 and 10.
  int32_t thread_stack_mb = 1;
};

// Reads the keys of sections "System" and "Config"; absent keys keep their
// defaults.
ServiceConfiguration ReadServiceConfiguration(const ConfigHelper& config);

}  // namespace trelun
