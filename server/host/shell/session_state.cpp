/*
 * Decides whether a waiting session may go on, by tests whose order sets which reason wins: ending
 * kill marks, the final stop, the other kill marks, then the client's connection. HostSessionHooks
 * feeds it the session record behind a transaction, the stop flags and the current file time.
 */
#include "server/host/shell/session_state.h"

#include "core/common/result_codes.h"
#include "platform/clock.h"
#include "server/system/sessions/client_probe.h"

namespace trelun {

int32_t CheckSessionState(SessionInfo* session, const ServiceStopFlags& stop, uint64_t now) {
  if (session == nullptr) return kOk;
  // Changes being taken back are taken back whole, whatever ends the session.
  if (WaitsThroughStop(&session->transaction)) return kOk;
  // Read once, so that the tests below all judge the same mark.
  const uint8_t kill = session->kill_state.load(std::memory_order_acquire);
  if (EndsSession(kill)) return kSocketInterrupt;
  // System sessions leave here: of the tests in this function, just the ending kill marks above
  // can stop them.
  if (session->kind == kSessionSystem) return kOk;
  if (stop.stop_final.load(std::memory_order_acquire) != 0) return kSocketInterrupt;
  if (kill == kKillDeadlockVictim) return kDeadlock;
  if (kill == kKillStatement) return kStatementInterrupted;
  if (session->socket_fd < 0) return kOk;
  uint64_t interval = kMySqlProbeInterval;
  if (session->kind == kSessionNative) {
    if (session->activity.load(std::memory_order_relaxed) == kActivityClusterLink) return kOk;
    interval = kNativeProbeInterval;
  }
  const uint64_t last = session->last_client_message_at.load(std::memory_order_relaxed);
  // The first test keeps the unsigned difference from wrapping when the clock was set back. A
  // message 5,000,000 units (0.5 s) ago is under the 1 s interval, so no probe is made.
  if (now < last || now - last < interval) return kOk;
  return CheckConnection(*session, now);
}

int32_t HostSessionHooks::CheckSessionState(SessionTransaction* session) {
  if (session == nullptr) return kOk;
  return trelun::CheckSessionState(SessionOf(session), stop_, platform::FileTimeNow());
}

}  // namespace trelun
