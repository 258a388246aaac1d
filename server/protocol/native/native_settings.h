#pragma once
// What the native listener and its sessions are configured with: the
// system parameters they read and the bounds of their waits (injectable, so
// tests need not wait the real ones).
#include <cstdint>
#include <string>

namespace trelun::native {

inline constexpr uint32_t kAnonymousIdleSeconds = 30;
// How long a connection may stay without logging in, whatever it sends
// ("NativeAnonymousSeconds").
inline constexpr uint32_t kAnonymousBoundSeconds = 30;
inline constexpr uint32_t kDefaultWaitTimeoutSeconds = 28800;

struct NativeSettings {
  uint32_t listen_ipv4 = 0;        // parameter 3; 0 = every address
  uint16_t port = 0;               // parameter 4; 0 = no listener
  bool trace_connections = false;  // parameter 7: one line per accepted connection
  uint32_t send_timeout_ms = 30000;  // parameter 5, in seconds there
  // Largest request bodies: commands 5, 6 and 10 (parameter 16), command 7
  // (parameter 17), every other command (parameter 14).
  uint32_t statement_body_limit = 64u << 20;
  uint32_t update_body_limit = 64u << 20;
  uint32_t body_limit = 4u << 20;
  // Idle limits, from the end of the last whole request.
  uint32_t anonymous_idle_s = kAnonymousIdleSeconds;
  uint32_t wait_timeout_s = kDefaultWaitTimeoutSeconds;  // parameter 51
  // From the connection's start (or its logout) to its login: past it the
  // connection ends, however often it sends a probe.
  uint32_t anonymous_bound_s = kAnonymousBoundSeconds;
  // The pool of connections not logged in (pre_login_pool.h):
  // "PreLoginConnections", else twice parameter 1, else its default.
  uint32_t pre_login_limit = 0;
  // A request, once its first byte arrived, must be whole within this.
  uint32_t request_deadline_ms = 30000;
  // Every wait looks at the stop flag and the kill mark this often.
  uint32_t slice_ms = 1000;
  // A busy port is retried this many times, this far apart.
  uint32_t bind_tries = 600;
  uint32_t bind_pause_ms = 100;
  int32_t connection_limit = 0;  // parameter 1; 0 = none
  std::string default_database;  // selected at login ("DefaultDB")
  uint16_t database_id = 0;  // this node's, in the login reply
};

}  // namespace trelun::native
