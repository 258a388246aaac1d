#pragma once
// The host name of a peer's address, as a login's host patterns may name
// it. The reverse lookup is confirmed: the name found must resolve back to
// the same address, or anyone who controls the reverse records of their own
// address could claim any name. Name servers may be slow or silent, so the
// caller's wait is bounded; a lookup still running when the bound passes
// finishes on its own thread and is dropped.
#include <cstdint>
#include <string>

#include "platform/host_address.h"

namespace trelun::platform {

// The confirmed name, or false when there is none within timeout_ms.
bool ConfirmedHostName(const HostAddress& address, uint32_t timeout_ms, std::string* name);

}  // namespace trelun::platform
