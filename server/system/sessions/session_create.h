#pragma once
// Making and ending sessions: the defaults from the system parameters, the
// session's own lists, buffer and registration. A session that cannot get
// what it needs is refused, never left half made. Making a session admits
// nothing: a connection counts against its listener's pre-login pool
// (pre_login_pool.h) until it logs in, and against the connection limit
// (login_slots.h) from then on.
#include <cstdint>

#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"

namespace trelun {

// Reads system parameter n (the system manager's reader in the server).
using SessionParameterReader = uint32_t (*)(int32_t n);

// The defaults of a new session from the parameters.
SessionSettings SessionSettingsFromParameters(SessionParameterReader read);

struct NewSession {
  uint8_t kind = kSessionMySql;
  uint32_t id = 0;            // 0: the table gives one
  const char* thread_name = nullptr;
  int socket_fd = -1;
  uint32_t client_address = 0;
  uint16_t client_port = 0;
  uint32_t sql_mode = 0;  // the configured mode the session starts with
};

// The request for the session of an accepted connection: its descriptor,
// the peer's port and, for an IPv4 peer, its address.
NewSession ConnectionSession(int socket_fd, uint8_t kind, const char* thread_name);

// Makes and registers a session bound to the calling thread: kOutOfMemory
// when the record or its parts cannot be made, else 0 with *out set.
[[nodiscard]] int32_t CreateSession(CSessionManage& table, SessionParameterReader read, const NewSession& request,
                                    SessionInfo** out);

// A system thread's session (kind 2, command 32) with the given id and at
// most 23 characters of the name.
[[nodiscard]] int32_t CreateSystemSession(CSessionManage& table, SessionParameterReader read, uint32_t id,
                                          const char* name, SessionInfo** out);

// Releases the session through the table and clears the caller's pointer.
void UnregisterSession(CSessionManage& table, SessionInfo** session);

}  // namespace trelun
