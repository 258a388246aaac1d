/*
 * Brings the client sessions to an end in escalating stages, each bounded by a round count or a
 * deadline. DrainSessions goes from one stage to the next only while RunningClientSessions still
 * counts something. Nothing is remembered between counts: each walks the session table afresh, so
 * a session that ends in the meantime simply drops out. The count, the socket shutdown and the
 * list of names share one test, IsRunningClient.
 */
#include "server/host/shell/session_drain.h"

#include "platform/clock.h"
#include "platform/socket_probe.h"
#include "server/system/sessions/session_table.h"

namespace trelun {
namespace {

bool IsRunningClient(const SessionInfo& session) {
  return session.kind != kSessionSystem && session.has_thread.load(std::memory_order_acquire) != 0;
}

// Without a session table the count is 0, so a drain reports its end at once.
int32_t Running(const DrainParts& parts) {
  return parts.sessions != nullptr ? RunningClientSessions(*parts.sessions) : 0;
}

// True once nothing runs; otherwise each round wakes every session.
bool DrainRounds(const DrainParts& parts, int32_t rounds, uint32_t round_ms) {
  // Counting comes before sleeping, so an idle server loses no time here. With the default 500
  // rounds of 16 ms, the first stage sleeps about 8 s at most.
  for (int32_t round = 0; round < rounds; ++round) {
    if (Running(parts) == 0) return true;
    platform::SleepMs(round_ms);
    if (parts.sessions != nullptr) parts.sessions->WakeAllSessions();
  }
  // The last round ends with a wake, so a final count is needed; with zero rounds it is the whole
  // answer.
  return Running(parts) == 0;
}

void ShutDownClientSockets(CSessionManage& sessions) {
  SessionWalk walk(sessions);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    if (IsRunningClient(*at)) platform::ShutdownBoth(at->socket_fd);
  }
}

std::vector<std::string> StillRunning(const DrainParts& parts) {
  std::vector<std::string> names;
  if (parts.sessions != nullptr) {
    SessionWalk walk(*parts.sessions);
    for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
      if (!IsRunningClient(*at)) continue;
      names.push_back(std::string(at->thread_name) + " (session " + std::to_string(at->id()) + ")");
    }
  }
  return names;
}

}  // namespace

int32_t RunningClientSessions(CSessionManage& sessions) {
  int32_t running = 0;
  SessionWalk walk(sessions);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    if (IsRunningClient(*at)) ++running;
  }
  return running;
}

DrainOutcome DrainSessions(const DrainParts& parts, const DrainSettings& settings) {
  DrainOutcome outcome;
  outcome.ended = DrainRounds(parts, settings.first_rounds, settings.round_ms);
  // Raised even when the first stage already ended everything, so the caller can count on it
  // having run.
  if (parts.raise_final) parts.raise_final();
  if (!outcome.ended) outcome.ended = DrainRounds(parts, settings.final_rounds, settings.round_ms);
  if (outcome.ended) return outcome;
  if (parts.sessions != nullptr) ShutDownClientSockets(*parts.sessions);
  // One deadline covers all the remaining sessions together, not each in turn.
  const uint64_t deadline = platform::MonotonicMs() + settings.socket_wait_ms;
  while (Running(parts) != 0 && platform::MonotonicMs() < deadline) {
    platform::SleepMs(settings.round_ms);
    if (parts.sessions != nullptr) parts.sessions->WakeAllSessions();
  }
  outcome.ended = Running(parts) == 0;
  if (!outcome.ended) outcome.still_running = StillRunning(parts);
  return outcome;
}

}  // namespace trelun
