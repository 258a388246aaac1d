/*
 * Builds the parameter values in layers: table defaults, then keyed integers, then values that
 * need their own handling, so a later layer replaces an earlier one. Keyed values pass through
 * Bounded, which applies the range rule of their row. The MySQL variables take a separate path,
 * straight into the header bytes.
 */
#include "tools/config/system_parameters.h"

#include <algorithm>
#include <string>

#include "formats/layout_field.h"
#include "formats/system_parameter_table.h"
#include "tools/config/instance_request.h"
#include "tools/config/ipv4_text.h"

namespace trelun {
namespace {

// How a key's value is held to its range.
enum class Bound : uint8_t {
  kNone,
  kAtLeast4,      // below 4 gives the default
  kUndoArea,      // outside 8 to 4096 gives the default
  kPrivateArea,   // outside 1 to 128 gives the default; then in bytes
};

struct KeyedParameter {
  // The parameter's number, counted from 1.
  int32_t n;
  const char* key;
  // Used both for a missing key and for a value outside the bound, in the unit of the key.
  int32_t fallback;
  Bound bound;
};

constexpr KeyedParameter kKeyed[] = {
    {kParamServiceProcesses, "processes", 512, Bound::kAtLeast4},
    {kParamListenPort, "listenport", kDefaultListenPort, Bound::kNone},
    {kParamCaseSensitive, "charcomparenocase", 0, Bound::kNone},
    {kParamUndoSize, "undoareasize", 256, Bound::kUndoArea},
    {kParamProcessSize, "processprivatearea", 2, Bound::kPrivateArea},
    {kParamPersistenceIntervals, "persistenceintervals", 3, Bound::kNone},
    {kParamPgaMaxSize, "pgamaxsize", 0, Bound::kNone},
    {kParamMaxAllowedPacket, "max_allowed_packet", 33554432, Bound::kNone},
};

constexpr int32_t kMiB = 1048576;

int32_t Bounded(int32_t value, const KeyedParameter& rule) {
  switch (rule.bound) {
    case Bound::kNone: return value;
    case Bound::kAtLeast4: return value < 4 ? rule.fallback : value;
    // Not clamped to the nearer end: 5000 gives the fallback 256, not 4096.
    case Bound::kUndoArea: return value < 8 || value > 4096 ? rule.fallback : value;
    // The fallback is chosen before the multiplication, so it counts MiB too: 200 gives 2, stored
    // as 2097152. The largest result, 128 MiB, still fits int32_t.
    case Bound::kPrivateArea: return (value < 1 || value > 128 ? rule.fallback : value) * kMiB;
  }
  return value;
}

// The MySQL-compatible variables, auto_increment_increment first.
constexpr int32_t kMySqlVariables[std::size(SystemFileHeader{}.mysql_variables)] = {1, 1, 256, 0, 33, 63, 33, 33, 0, 0, 2, 28800, 30, 60, 10, 1};
// lower_case_table_names is kept inverted: 1 reads as 0.
constexpr int32_t kNegatedLowerCaseTableNames = 1;

}  // namespace

int32_t ActiveLogGroups(int32_t requested) {
  // Must come before the clamp, which would turn 0 into 3.
  if (requested == 0) return 4;
  return std::clamp(requested, 3, 64);
}

void ComputeSystemParameters(const ConfigHelper& config, const ParameterInputs& inputs,
                             int32_t (&values)[kSystemParameterCount]) {
  // Parameter 4 goes to values[3]; n must lie in 1 to kSystemParameterCount.
  auto set = [&values](int32_t n, int32_t value) { values[n - 1] = value; };
  for (const SystemParameterRow& row : kSystemParameterTable) set(row.number, row.default_value);
  for (const KeyedParameter& rule : kKeyed) set(rule.n, Bounded(config.GetInt("System", rule.key, rule.fallback), rule));
  uint32_t listen_ip = 0;
  if (!ParseIpv4(config.GetText("System", "listenip", "0.0.0.0"), &listen_ip)) listen_ip = 0;
  set(kParamListenIp, static_cast<int32_t>(listen_ip));
  set(kParamRedoOnlineGroups, ActiveLogGroups(inputs.log_groups));
  set(kParamBufferCacheSize, std::max(inputs.cache_mb, 0));
  set(kParamTimeZone, inputs.time_zone_hours);
  set(kParamMySqlPort, inputs.mysql_port != 0 ? inputs.mysql_port : kDefaultMySqlPort);
}

void WriteMySqlVariables(uint8_t* header) {
  // kMySqlVariables takes its length from the header field, so the loop covers exactly that field.
  for (size_t i = 0; i < std::size(kMySqlVariables); ++i) {
    StoreUnaligned<int32_t>(header, offsetof(SystemFileHeader, mysql_variables) + 4 * i, kMySqlVariables[i]);
  }
  LAYOUT_STORE(header, SystemFileHeader, negated_lower_case_table_names, kNegatedLowerCaseTableNames);
}

}  // namespace trelun
