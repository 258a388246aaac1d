#pragma once
// The keys a new instance writes into "TrelunConfig.ini", in this order:
//   System databasename, databasepath; Config clusterlocalip, clusterhostip;
//   System listenport, mysqlport; Config clusterhostport, cluster,
//   clusterconnectpools, clusteriplist, clusternode; System undoareasize,
//   buffercachesize; System listenip when an address is given.
// Every other line of an existing file (comments, other keys) stays as it
// was; a file that does not exist yet is built from these keys alone.
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun {

struct InstanceKeys {
  std::string_view name;
  std::string_view database_path;
  std::string_view local_ip;
  std::string_view listen_ip;  // System listenip, written only when given
  int32_t listen_port = 0;  // the native protocol's port
  int32_t mysql_port = 0;   // the MySQL protocol's port
  int32_t preset = 0;
  int32_t cache_mb = 0;     // below 0 is written as 0
};

// true with `out` the new text; false with `failed_key` the key whose line
// could not hold its value (or an empty key when the text is malformed).
bool WriteInstanceKeys(std::string_view text, const InstanceKeys& keys, std::string* out, std::string* failed_key);

}  // namespace trelun
