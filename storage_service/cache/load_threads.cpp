#include "storage_service/cache/load_threads.h"

#include <atomic>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/load_event_names.h"
#include "formats/load_slot_group.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "storage_service/cache/cache_entry_checks.h"
#include "storage_service/cache/cache_storage.h"

namespace trelun::storage_service {

struct CacheLoadThreads::FileThread {
  platform::NamedEvent cache_event;    // set by the server after posting
  platform::NamedEvent storage_event;  // set here after each answer
  BoundedThread thread;
};

namespace {

using formats::LoadSlot;
using formats::LoadSlotResult;
using formats::LoadSlotState;

constexpr const char* kLoadLog = "StorageLoad";

uint8_t Acquire(uint8_t& byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_acquire); }

// The slot's fields after its state was read: one copy, so that what is
// checked is what is used.
LoadSlot CopySlot(const LoadSlot& slot) {
  LoadSlot copy;
  std::memcpy(&copy, &slot, sizeof copy);
  return copy;
}

void TraceNoFile(int32_t code, uint8_t file_number) {
  Trace(kLoadLog, 1, code,
        LocalText("无法找到给定文件号%d对应的文件名",
                  "Cannot find the corresponding file name for the given file number %d"),
        file_number);
}

}  // namespace

int32_t CompleteLoadSlot(formats::FileLoadRing& ring, LoadSlot* slots, int32_t count, int32_t index, uint8_t result,
                         platform::NamedEvent& storage_event) {
  std::atomic_ref<uint8_t> consumer(ring.ConsumerPos);
  LoadSlot& slot = slots[index];
  const uint8_t position = consumer.load(std::memory_order_acquire);
  if (position == index) {
    std::atomic_ref<uint8_t>(slot.Result).store(result, std::memory_order_relaxed);
    std::atomic_ref<uint8_t>(slot.State).store(static_cast<uint8_t>(LoadSlotState::kDone), std::memory_order_release);
    consumer.store(static_cast<uint8_t>((index + 1) % count), std::memory_order_release);
  } else if (position == 0) {
    // The server reset the ring meanwhile: the slot is free again.
    std::atomic_ref<uint8_t>(slot.State).store(static_cast<uint8_t>(LoadSlotState::kFree), std::memory_order_release);
  }
  storage_event.Set();
  return consumer.load(std::memory_order_acquire);
}

int32_t CacheLoadThreads::CreateFileLoadThread(uint8_t file_number) {
  std::lock_guard<std::mutex> hold(table_lock_);
  if (threads_[file_number] != nullptr) return kFailed;
  auto thread = std::make_shared<FileThread>();
  const std::string cache_name = formats::LoadEventName(formats::kCacheLoadEventPrefix, file_number);
  const std::string storage_name = formats::LoadEventName(formats::kStorageLoadEventPrefix, file_number);
  if (thread->cache_event.CreateOrOpen(cache_name, platform::ResetMode::kAuto) != 0 ||
      thread->storage_event.CreateOrOpen(storage_name, platform::ResetMode::kAuto) != 0) {
    return kFailed;
  }
  threads_[file_number] = thread;
  // The body owns its events: a thread that outlives the stop bound never
  // touches freed memory of this table.
  thread->thread.Start([this, thread, file_number] {
    StorageThreadContext context;
    context.threadId = platform::CurrentThreadId();
    Trace("StorageLoadThread", kLogFileNumberStorageLoadThreadThreadStarted, file_number);
    (void)StorageLoad(&context, file_number, *thread);  // logs its own failure; the thread ends either way
    Trace("StorageLoadThread", kLogFileNumberStorageLoadThreadThreadClosed, file_number);
  });
  return kOk;
}

void CacheLoadThreads::Stop() {
  std::array<std::shared_ptr<FileThread>, 256> threads;
  {
    std::lock_guard<std::mutex> hold(table_lock_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) {
    if (thread != nullptr) thread->cache_event.Set();
  }
  for (auto& thread : threads) {
    // One still running after the bound is detached; its body owns what it uses.
    if (thread != nullptr) (void)thread->thread.Join(setup_.stop_wait_ms);
  }
}

int32_t CacheLoadThreads::StorageLoad(StorageThreadContext* context, uint8_t file_number, FileThread& thread) {
  CTrelunCacheStorage& cache = *setup_.cache;
  const formats::CacheRegionView& region = cache.region();
  LoadSlot* slots = nullptr;
  int32_t count = 0;
  if (formats::LoadSlotsOfFile(region, file_number, &slots, &count) != kOk) {
    Trace(kLoadLog, kLogCannotFindCorrespondingLoadSlotGiven, file_number);
    return kFailed;
  }
  formats::FileLoadRing& ring = region.header()->LoadGroups[file_number];
  int32_t retries = 0;
  while (!cache.stopping()) {
    const int32_t position = Acquire(ring.ConsumerPos) % count;
    LoadSlot& slot = slots[position];
    if (Acquire(slot.State) != static_cast<uint8_t>(LoadSlotState::kPosted)) {
      (void)thread.cache_event.Wait(kLoadWaitMs);  // the loop looks again
      continue;
    }
    const LoadSlot copy = CopySlot(slot);
    if (copy.CheckByte != formats::LoadSlotCheckByte(copy.CacheOffset) && ++retries < kCheckByteRetries) {
      // The server is still writing the slot.
      platform::SleepMs(1);
      continue;
    }
    bool later = false;
    const uint8_t result = ServeSlot(context, copy, &later);
    if (later) {
      platform::SleepMs(1);
      continue;
    }
    retries = 0;
    (void)CompleteLoadSlot(ring, slots, count, position, result, thread.storage_event);  // the answer is a position
  }
  return kOk;
}

uint8_t CacheLoadThreads::ServeSlot(StorageThreadContext* context, const LoadSlot& slot, bool* later) {
  StorageFileEntry* entry = FileEntryAt(*setup_.files, slot.FileNumber);
  if (entry == nullptr) {
    TraceNoFile(60004001, slot.FileNumber);
    return static_cast<uint8_t>(LoadSlotResult::kNoFileEntry);
  }
  if (entry->storage == nullptr) {
    TraceNoFile(60004002, slot.FileNumber);
    return static_cast<uint8_t>(LoadSlotResult::kNoStorageObject);
  }
  CTrelunCacheStorage& cache = *setup_.cache;
  if (cache.moving_file() == slot.FileNumber) {
    *later = true;
    return 0;
  }
  if (!LoadSlotAcceptable(AreasOfRegion(cache.region()), slot)) {
    Trace(kLoadLog, kLogLoadSlotOutsideCacheRefused,
          slot.FileNumber, static_cast<int>(slot.BlockNumber), static_cast<long long>(slot.CacheOffset), slot.Size);
    return static_cast<uint8_t>(LoadSlotResult::kReadFailed);
  }
  int64_t position = slot.FilePosition;
  const int32_t rc = entry->storage->LoadBlock(&context->held.locks, slot.FileNumber, slot.BlockNumber, &position,
                                               slot.Size, cache.region().base() + slot.CacheOffset);
  return static_cast<uint8_t>(rc == kOk ? LoadSlotResult::kLoaded : LoadSlotResult::kReadFailed);
}

}  // namespace trelun::storage_service
