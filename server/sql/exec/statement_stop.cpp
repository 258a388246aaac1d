/*
 * Answers from the session's state and the service's stop flags, with default-made flags standing
 * in when none were given.
 */
#include "server/sql/exec/statement_stop.h"

#include "server/system/sessions/session_hooks.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

int32_t SessionStatementStop::StopCode() {
  static const ServiceStopFlags kRunning;
  return SessionStateCode(session_, stop_ != nullptr ? *stop_ : kRunning);
}

}  // namespace trelun
