#pragma once
// Epoch-based reclamation: memory that lock-free readers may still be
// walking is handed to RetireMemory instead of being freed, and is freed
// once every reader that could have reached it has left.
//
// Readers bracket each lock-free walk with an EpochGuard (cheap, nests).
// Writers first make the memory unreachable for new readers (unlink it
// under their own lock), then retire it. Retired memory carries the epoch
// of its retirement; it is freed when no reader is inside a guard that it
// entered at or before that epoch. Freeing happens in RetireMemory and
// CollectRetired, on the writer's thread, never on a reader's.
#include <cstddef>
#include <cstdint>

namespace trelun {

using RetireFunction = void (*)(void* memory);

class EpochGuard {
 public:
  EpochGuard();
  ~EpochGuard();
  EpochGuard(const EpochGuard&) = delete;
  EpochGuard& operator=(const EpochGuard&) = delete;
};

// Runs free_memory(memory) once no reader can hold it (perhaps at once).
// The memory must already be unreachable for readers that start now.
// Must not be called inside an EpochGuard of the calling thread for memory
// that the same thread could still be reading (it would wait for itself).
void RetireMemory(void* memory, RetireFunction free_memory);

// Frees what can be freed now; returns how many retired items still wait.
size_t CollectRetired();

// Waits until everything retired before the call has been freed. For
// tests and shut-down; readers must not stay inside guards meanwhile, and
// the calling thread is inside none.
void DrainRetired();

}  // namespace trelun
