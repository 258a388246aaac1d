#pragma once
// What the MySQL listener and its connections are configured with: the
// "System" settings of the configuration, the system parameters the host
// passes in, and the time bounds of a connection.
#include <cstddef>
#include <cstdint>
#include <string>

namespace trelun {
class ConfigHelper;
}

namespace trelun::mysql {

// The time bounds of a connection, in milliseconds (tests shorten them).
// Each is a deadline that no arrival of a byte moves.
struct ConnectionBounds {
  uint32_t connect_ms = 10000;       // accept to the result of the login, whatever arrives (connect_timeout)
  uint32_t switch_reply_ms = 3000;   // the client's answer to the method switch (within connect_ms)
  uint32_t idle_ms = 28800000;       // a logged-in client's silence between commands (wait_timeout)
  // A packet begun gets this from its first byte, plus one second for each
  // 64 KiB its header announces; also the bound of a send not taken.
  uint32_t stall_ms = 30000;
  uint32_t name_lookup_ms = 2000;    // the reverse lookup of a client's host name
};

// The default database a login without one is given, and the longest name
// "DefaultDB" may give (a name fills at most 63 bytes before its NUL).
inline constexpr const char* kDefaultDatabaseName = "Trelun";
inline constexpr size_t kDefaultDatabaseNameLimit = 63;

// MySQL's default max_connections, standing for system parameter 1 until
// the server host passes it.
inline constexpr int32_t kDefaultMaxConnections = 151;

struct MySqlSettings {
  uint16_t port = 0;                  // system parameter 47; 0: the protocol is not served
  uint32_t listen_ipv4 = 0;           // system parameter 3; 0 = every address
  uint32_t sql_mode = 0;              // the configured mode every new session starts with
  int32_t backlog = 32;               // back_log
  bool enable_ipv6 = false;           // "EnableIPv6": listen on listen_ipv6 (dual stack)
  std::string listen_ipv6 = "::";     // "listenipv6"
  bool enable_compress = false;       // "EnableCompress"
  bool enable_ssl = false;            // "EnableSSL": only logged, there is no TLS
  uint32_t max_password_errors = 16;  // "MaxPasswordError"
  bool command_timing_log = false;    // "WriteEffectLog": each command's receive and processing time logged
  std::string default_database = kDefaultDatabaseName;  // "DefaultDB"
  bool autocommit = true;
  // Look up remote clients' host names for host patterns (the system file's
  // name-resolution switch); local clients are "localhost" in any case.
  bool resolve_host_names = false;
  uint64_t max_allowed_packet = 4 * 1024 * 1024;  // system parameter 53
  int32_t connection_limit = 0;       // system parameter 1; 0 = none
  // The pool of connections between accept and the result of their login
  // (pre_login_pool.h): "PreLoginConnections" when the configuration has
  // it (pre_login_configured), else twice system parameter 1 (see
  // ApplyConnectionLimitParameter). A full pool ends its oldest connection
  // for a newcomer; past twice it the newcomer gets ERR 1040.
  uint32_t pre_login_limit = 2 * kDefaultMaxConnections;
  bool pre_login_configured = false;
  uint32_t first_connection_id = 10;
  uint32_t bind_retry_budget_s = 30;  // how long a busy port is retried
  ConnectionBounds bounds;
};

// Reads the "System" keys of the configuration into settings (keys that are
// absent keep their values): the one reader of these keys, for the server's
// listener as for any other. "DefaultDB" is taken only when it is not empty
// and at most kDefaultDatabaseNameLimit bytes long; any other value keeps
// the name the settings had (a longer name is not cut to a prefix that may
// name another database).
void ReadMySqlConfig(const ConfigHelper& config, MySqlSettings* settings);

// The connection limits from system parameter 1 (max connections; 0 or
// less keeps the defaults): the login's limit, and twice it for the
// connections still logging in unless the configuration set their pool.
void ApplyConnectionLimitParameter(int32_t max_connections, MySqlSettings* settings);

// The bounds from system parameters 49 (connect_timeout, seconds; 0 gives
// 10) and 51 (wait_timeout, seconds; 0 keeps the default).
void ApplyTimeoutParameters(uint32_t connect_timeout_s, uint32_t wait_timeout_s, ConnectionBounds* bounds);

}  // namespace trelun::mysql
