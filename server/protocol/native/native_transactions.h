#pragma once
// The transaction entry points a native session calls for BEGIN, COMMIT and
// ROLLBACK and for the clean-up after a failed command. The protocol layer
// sits below the statement executors, so the host registers the
// implementation; without one, BEGIN answers "under development" and a
// session never holds a transaction.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelun {
struct SessionInfo;
}

namespace trelun::native {

// The stamps a started transaction reports to the client.
struct BeginStamps {
  int64_t transaction = 0;
  int64_t first_bound = 0;
  int64_t newest = 0;
  int64_t second_bound = 0;
};

class NativeTransactions {
 public:
  virtual ~NativeTransactions() = default;
  virtual bool HasTransaction(SessionInfo& session) = 0;
  // 0 with the stamps, or the result code.
  [[nodiscard]] virtual int32_t Begin(SessionInfo& session, BeginStamps* stamps) = 0;
  [[nodiscard]] virtual int32_t Commit(SessionInfo& session) = 0;
  [[nodiscard]] virtual int32_t Rollback(SessionInfo& session) = 0;
  // After a command ended by an exception: the session's locks released and
  // its failed statement rolled back. Must not throw.
  virtual void ReleaseAfterFailure(SessionInfo& session) noexcept = 0;

  // For a cluster peer taking over: the transaction stamps of the node's
  // client sessions that hold an open transaction, at most `limit` of them
  // appended to *stamps.
  virtual void ListOpenTransactions(size_t limit, std::vector<int64_t>* stamps) = 0;
  // Whether a client session still holds the transaction or statement
  // stamp a peer asks about (`kind` from the request): 0, or the code.
  [[nodiscard]] virtual int32_t CheckNodeSession(SessionInfo& session, uint16_t database_id, int64_t stamp,
                                                 uint8_t kind) = 0;
};

}  // namespace trelun::native
