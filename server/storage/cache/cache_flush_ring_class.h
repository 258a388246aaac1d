#pragma once
// The state of one class (table or index) of the flush pipeline; shared by
// the pipeline's files only.
#include <atomic>
#include <memory>
#include <vector>

#include "server/storage/cache/cache_flush_pipeline.h"

namespace trelun {

struct CacheFlushPipeline::RingClass {
  FlushRingClass id = FlushRingClass::kTable;
  uint8_t file_kind = kCachedTableFileKind;
  LocalFlushRing ring;
  SharedFlushRing shared;
  platform::NamedEvent freed;   // set by the service when it freed a shared entry
  platform::NamedEvent pushed;  // set here after each push
  platform::Event wake_collector{platform::ResetMode::kAuto};
  platform::Event wake_writer{platform::ResetMode::kAuto};
  platform::Event batch_done{platform::ResetMode::kAuto};

  // Two generations: one fills while the other's batch waits for the
  // writer. The batch lock guards the tables against the pending queries
  // and cancellations of other threads.
  LockPair batch_lock;
  std::unique_ptr<FlushBatchTable> tables[2];
  formats::OpenTransactionList lists[2] = {};
  int current = 0;
  std::atomic<int> published{-1};  // generation handed to the writer, -1 none

  // Collector state.
  int64_t out_stamp = 0;
  bool last_was_stamp = false;
  uint64_t last_cut_ms = 0;
  int64_t last_pending_taken = 0;
  BatchLimits limits;
  std::atomic<int64_t> pending_stamp{0};
  // A drain cuts batches until one holds every entry the ring had queued
  // when it was asked (drain_mark); cut_through is how many entries the
  // ring had handed over when its last batch was cut.
  std::atomic<bool> drain_request{false};
  std::atomic<int64_t> drain_mark{0};
  std::atomic<int64_t> cut_through{0};
  std::atomic<bool> flush_all_request{false};

  // Writer state.
  int64_t held_stamp = 0;
  formats::OpenTransactionList held_list = {};
  std::vector<formats::FlushQueueEntry*> sorted;
  int32_t failures_in_row = 0;
  // Blocks a push gave up on or the service failed to write: handed over
  // before anything else, and no stamp goes out while one is left.
  std::vector<formats::FlushQueueEntry> carried;
  // Failures read back from handled shared entries, for FlushAll.
  std::atomic<int64_t> failures_read{0};
};

}  // namespace trelun
