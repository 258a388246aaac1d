#pragma once
// What ending a transaction does to the rest of the server: undoing the
// changes its undo chain records, giving back the table locks it kept,
// handing the blocks it changed to the cache, and waking the sessions that
// wait for it. The server's implementation is HostTransactionResources;
// tests record the calls.
#include <cstdint>

namespace trelun {

struct SessionInfo;

class TransactionResources {
 public:
  virtual ~TransactionResources() = default;
  // Undoes the session's recorded changes of statements numbered
  // `position` or later (0: all), newest first. 0 or the undo's failure.
  [[nodiscard]] virtual int32_t Undo(SessionInfo& session, int64_t stamp, uint16_t position) = 0;
  // Gives back the table locks the transaction `stamp` kept.
  virtual void UnlockSessionTables(SessionInfo& session, int64_t stamp) = 0;
  // Hands the blocks the session changed to the cache and empties its list.
  virtual void ReleaseModifiedList(SessionInfo& session) = 0;
  // Wakes the sessions that wait for the end of the transaction `stamp`.
  virtual void WakeWaiters(int64_t stamp) = 0;
};

}  // namespace trelun
