#pragma once
// The 59 system parameters and the MySQL-compatible variables of a new
// system file. Most parameters are fixed; some come from integer keys of
// section "System" of "TrelunConfig.ini" (with their defaults and bounds),
// and the cache size, log groups, time zone and MySQL port from the
// creation itself.
#include <cstdint>

#include "core/config/config_helper.h"
#include "formats/system_file.h"

namespace trelun {

struct ParameterInputs {
  int32_t cache_mb = 0;
  int32_t log_groups = 0;
  int32_t time_zone_hours = 0;
  int32_t mysql_port = 0;  // 0: the default 3306 (a creation always gives one)
};

// values[n - 1] is parameter n. The configuration may be empty (no file):
// every key then takes its default.
void ComputeSystemParameters(const ConfigHelper& config, const ParameterInputs& inputs,
                             int32_t (&values)[kSystemParameterCount]);

// Parameter 20 from the requested log groups: 0 gives 4, fewer than 3 give
// 3, more than 64 give 64.
int32_t ActiveLogGroups(int32_t requested);

// Writes the MySQL-compatible variables of a new file into its header.
void WriteMySqlVariables(uint8_t* header);

}  // namespace trelun
