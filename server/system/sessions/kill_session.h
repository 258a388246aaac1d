#pragma once
// KILL of a client session, the one rule COM_PROCESS_KILL and the KILL
// statement share: a client may end its own account's sessions; another
// account's session needs SUPER; the server's own threads are not the
// clients' to kill.
#include <cstdint>

namespace trelun {

class CSessionManage;

// Raises the kill mark `mark` (kKillConnection, kKillStatement) of session
// `id`: kOk; kUnknownThreadId when no live client session has the id;
// kNotThreadOwner when it belongs to another account than `caller_user` and
// the caller lacks SUPER.
[[nodiscard]] int32_t KillClientSession(CSessionManage& sessions, uint32_t id, uint32_t caller_user, bool caller_super,
                                        uint8_t mark);

}  // namespace trelun
