#pragma once
// What the stamps and lock queues ask of layers that come later: the
// session table (a session's state, a session by id, the oldest stamp any
// session still needs), the cluster (its node state and its word on a new
// horizon) and the cache flush queue (checkpoint stamps). Each is handed in
// when the manager is made; null means none (a stand-alone server without
// cached tables, or a test).
#include <cstdint>

namespace trelun {

struct SessionTransaction;

class ISessionHooks {
 public:
  virtual ~ISessionHooks() = default;
  // 0 while the session may go on waiting; otherwise the code it ends with
  // (killed, disconnected, service stopping).
  [[nodiscard]] virtual int32_t CheckSessionState(SessionTransaction* session) = 0;
  // The session with that id, or null. The pointer stays valid for the call.
  virtual SessionTransaction* FindSession(int32_t session_id) = 0;
  // The oldest stamp some session's snapshot still needs, given the oldest
  // open stamp; a horizon step waits until it has passed the candidate.
  virtual int64_t OldestNeededStamp(int64_t oldest_open) = 0;
};

// Node states of a cluster member as the stamps see them: 0 stand-alone, 1
// master, anything else a member that takes its stamps from the master.
class IClusterHooks {
 public:
  virtual ~IClusterHooks() = default;
  virtual uint8_t NodeState() = 0;
  // The cluster's answer to a candidate horizon: 0 and 7 accept it.
  virtual int32_t AskHorizon(int64_t candidate) = 0;
};

class ICacheFlushStamps {
 public:
  virtual ~ICacheFlushStamps() = default;
  virtual void AddFlushTimestamp(int64_t stamp) = 0;
};

}  // namespace trelun
