#pragma once
// What the MySQL listener and its connections are configured with: the
// "System" settings of the configuration, the system parameters the host
// passes in, and the time bounds of a connection.
#include <cstdint>
#include <string>

namespace trelun {
class ConfigHelper;
}

namespace trelun::mysql {

// The time bounds of a connection, in milliseconds (tests shorten them).
struct ConnectionBounds {
  uint32_t connect_ms = 10000;       // greeting to the end of the login (connect_timeout)
  uint32_t switch_reply_ms = 3000;   // the client's answer to the method switch
  uint32_t idle_ms = 28800000;       // a logged-in client's silence between commands (wait_timeout)
  uint32_t stall_ms = 30000;         // a packet begun and not continued; a send not taken
  uint32_t name_lookup_ms = 2000;    // the reverse lookup of a client's host name
};

struct MySqlSettings {
  uint16_t port = 0;                  // system parameter 47; 0: the protocol is not served
  uint32_t listen_ipv4 = 0;           // system parameter 3; 0 = every address
  int32_t backlog = 32;               // back_log
  bool enable_ipv6 = false;           // "EnableIPv6": listen on listen_ipv6 (dual stack)
  std::string listen_ipv6 = "::";     // "listenipv6"
  bool enable_compress = false;       // "EnableCompress"
  bool enable_ssl = false;            // "EnableSSL": only logged, there is no TLS
  uint32_t max_password_errors = 16;  // "MaxPasswordError"
  std::string default_database = "Trelun";  // "DefaultDB"
  bool autocommit = true;
  // Look up remote clients' host names for host patterns (the system file's
  // name-resolution switch); local clients are "localhost" in any case.
  bool resolve_host_names = false;
  uint64_t max_allowed_packet = 4 * 1024 * 1024;  // system parameter 53
  int32_t connection_limit = 0;       // system parameter 1; 0 = none
  uint32_t first_connection_id = 10;
  uint32_t bind_retry_budget_s = 30;  // how long a busy port is retried
  ConnectionBounds bounds;
};

// Reads the "System" keys of the configuration into settings (keys that are
// absent keep their values).
void ReadMySqlConfig(const ConfigHelper& config, MySqlSettings* settings);

// The bounds from system parameters 49 (connect_timeout, seconds; 0 gives
// 10) and 51 (wait_timeout, seconds; 0 keeps the default).
void ApplyTimeoutParameters(uint32_t connect_timeout_s, uint32_t wait_timeout_s, ConnectionBounds* bounds);

}  // namespace trelun::mysql
