#include "core/sync/epoch_reclaimer.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/dcheck.h"

namespace trelun {
namespace {

constexpr uint64_t kOutside = 0;

// Readers write their records on every guard; records that shared a cache
// line would make every reader's entry miss on the others' writes.
constexpr size_t kCacheLineBytes = 64;

// One per thread that has ever read inside a guard. Records are never
// freed: a thread that ends gives its record back for the next thread.
struct alignas(kCacheLineBytes) ReaderRecord {
  std::atomic<uint64_t> epoch{kOutside};  // the epoch it entered, or kOutside
  std::atomic<bool> taken{true};
  ReaderRecord* next = nullptr;           // set before publication, then fixed
};

struct RetiredItem {
  uint64_t epoch;
  void* memory;
  RetireFunction free_memory;
};

std::atomic<uint64_t> global_epoch{1};
std::atomic<ReaderRecord*> reader_records{nullptr};

std::mutex retired_mutex;
std::vector<RetiredItem>& RetiredItems() {
  static auto* items = new std::vector<RetiredItem>();  // lives past static destruction
  return *items;
}

ReaderRecord* TakeRecord() {
  for (ReaderRecord* r = reader_records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
    bool expected = false;
    if (!r->taken.load(std::memory_order_relaxed) &&
        r->taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      return r;
    }
  }
  auto* record = new ReaderRecord();
  ReaderRecord* head = reader_records.load(std::memory_order_relaxed);
  do {
    record->next = head;
  } while (!reader_records.compare_exchange_weak(head, record, std::memory_order_release,
                                                 std::memory_order_relaxed));
  return record;
}

struct ThreadReader {
  ReaderRecord* record = nullptr;
  uint32_t depth = 0;
  ~ThreadReader() {
    if (record != nullptr) record->taken.store(false, std::memory_order_release);
  }
};

thread_local ThreadReader this_reader;

// The oldest epoch that a reader inside a guard entered; max when none.
uint64_t OldestReaderEpoch() {
  uint64_t oldest = std::numeric_limits<uint64_t>::max();
  for (ReaderRecord* r = reader_records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
    uint64_t e = r->epoch.load(std::memory_order_acquire);
    if (e != kOutside && e < oldest) oldest = e;
  }
  return oldest;
}

// Removes the items that no reader can hold and returns them.
std::vector<RetiredItem> TakeFreeable(size_t* still_waiting) {
  // Pairs with the fence of a reader's entry: either this scan sees the
  // reader's epoch, or the reader sees the unlinking of everything retired.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  uint64_t oldest = OldestReaderEpoch();
  std::vector<RetiredItem> freeable;
  std::lock_guard<std::mutex> hold(retired_mutex);
  auto& items = RetiredItems();
  size_t kept = 0;
  for (auto& item : items) {
    // A reader that entered after the item's epoch began after the unlink.
    if (item.epoch < oldest) {
      freeable.push_back(item);
    } else {
      items[kept++] = item;
    }
  }
  items.resize(kept);
  *still_waiting = kept;
  return freeable;
}

size_t FreeWhatIsSafe() {
  size_t waiting = 0;
  std::vector<RetiredItem> freeable = TakeFreeable(&waiting);
  for (auto& item : freeable) item.free_memory(item.memory);
  return waiting;
}

}  // namespace

EpochGuard::EpochGuard() {
  ThreadReader& reader = this_reader;
  if (reader.depth++ != 0) return;
  if (reader.record == nullptr) reader.record = TakeRecord();
  reader.record->epoch.store(global_epoch.load(std::memory_order_acquire), std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

EpochGuard::~EpochGuard() {
  ThreadReader& reader = this_reader;
  TRELUN_DCHECK(reader.depth > 0);
  if (--reader.depth != 0) return;
  reader.record->epoch.store(kOutside, std::memory_order_release);
}

void RetireMemory(void* memory, RetireFunction free_memory) {
  if (memory == nullptr) return;
  uint64_t epoch = global_epoch.fetch_add(1, std::memory_order_acq_rel);
  {
    std::lock_guard<std::mutex> hold(retired_mutex);
    RetiredItems().push_back(RetiredItem{epoch, memory, free_memory});
  }
  FreeWhatIsSafe();
}

size_t CollectRetired() { return FreeWhatIsSafe(); }

void DrainRetired() {
  // Inside a guard of its own the thread would wait for itself.
  TRELUN_DCHECK(this_reader.depth == 0);
  while (FreeWhatIsSafe() != 0) std::this_thread::yield();
}

}  // namespace trelun
