#pragma once
// A block reaches its file only once the redo of every change it holds is
// durable. Recovery takes back what an unfinished transaction left in a
// written block by reading that transaction's redo; a change whose redo
// was still in the ring when both services died could never be taken
// back, so the rows of a transaction that never committed, or that a
// ROLLBACK TO SAVEPOINT took back, would come back after the restart.
//
// The count of redo bytes put into the ring is read once the block's bytes
// are copied (a statement puts its redo into the ring after its changes,
// so the later the count, the more of the copy it covers), and the copy is
// written only once the durable count reaches it.
#include <cstdint>

namespace trelun::storage_service {

class RedoSaveGate;

// How long a block write waits for the redo writer before it gives up and
// leaves the block changed, to be queued again.
inline constexpr uint32_t kBlockRedoWaitMs = 30000;

// The ring count after a copy; not tracked while no redo writer is
// attached (redo off, or a service without one): nothing to wait for.
struct RedoMark {
  bool tracked = false;
  uint64_t count = 0;
};

[[nodiscard]] RedoMark MarkRedoAfterCopy(const RedoSaveGate* gate);
// True once the redo up to the mark is durable (at once when not tracked);
// false at the bound or when the redo drain stopped: the copy must not be
// written.
[[nodiscard]] bool RedoCoversCopy(const RedoSaveGate* gate, const RedoMark& mark, uint32_t bound_ms);

}  // namespace trelun::storage_service
