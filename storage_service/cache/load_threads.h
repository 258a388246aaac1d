#pragma once
// The load threads: one per cached file number, serving the ring of load
// slots the server posts for that file. The server fills a slot, writes
// its check byte, sets the state to 1 last and sets the file's cache-load
// event; the thread reads the block into the cache, writes the result,
// sets the state to 2 last, advances the ring's consumer position and sets
// the storage-load event.
//
// A slot is checked before anything is read into the cache: a target
// outside the block region and the FIFO area, or a size that is not a
// block size, completes with 252 and the cache is left untouched. A slot
// whose check byte never matches (the server did not finish it) is served
// after 200 tries of 1 ms, checked the same way.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "formats/load_slot.h"
#include "platform/named_event.h"
#include "storage_service/bounded_thread.h"
#include "storage_service/cache/cache_threads_setup.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

inline constexpr uint32_t kLoadWaitMs = 1000;
inline constexpr int32_t kCheckByteRetries = 200;

class CacheLoadThreads {
 public:
  explicit CacheLoadThreads(const CacheThreadsSetup& setup) : setup_(setup) {}
  ~CacheLoadThreads() { Stop(); }
  CacheLoadThreads(const CacheLoadThreads&) = delete;
  CacheLoadThreads& operator=(const CacheLoadThreads&) = delete;

  // Creates the file number's two events and starts its thread: 0, or 1
  // when the number already has them or they cannot be made.
  [[nodiscard]] int32_t CreateFileLoadThread(uint8_t file_number);
  // Wakes every thread and waits for each up to the setup's bound (the
  // cache's stop flag must be set first).
  void Stop();

 private:
  struct FileThread;
  // Serves the ring until the stop flag: 0, or 1 when the file has no
  // usable ring.
  int32_t StorageLoad(StorageThreadContext* context, uint8_t file_number, FileThread& thread);
  uint8_t ServeSlot(StorageThreadContext* context, const formats::LoadSlot& slot, bool* later);

  const CacheThreadsSetup& setup_;
  std::mutex table_lock_;
  std::array<std::shared_ptr<FileThread>, 256> threads_;
};

// Completes the slot at `index`: when it is the one at the consumer
// position, result and state 2 and the position advances (wrapping at the
// slot count); when the position has meanwhile gone back to 0, state 0.
// Then the file's storage-load event is set. Returns the consumer position.
int32_t CompleteLoadSlot(formats::FileLoadRing& ring, formats::LoadSlot* slots, int32_t count, int32_t index,
                         uint8_t result, platform::NamedEvent& storage_event);

}  // namespace trelun::storage_service
