#include <algorithm>
#include <cstring>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/row_block.h"
#include "platform/clock.h"
#include "server/storage/cache/cache_flush_ring_class.h"
#include "server/storage/cache/flush_entry_access.h"
#include "server/system/cache_workload_counters.h"

namespace trelun {
namespace {

constexpr const char* kWriterName = "FlushThread";
constexpr int32_t kCollectTries = 3;
constexpr int64_t kCollectBudget = 4194304;
// Failures in a row reported by the service before each alarm.
constexpr int32_t kFailuresPerAlarm = 8;

std::atomic_ref<uint8_t> BlockFlag(std::byte* block, size_t offset) {
  return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(block + offset));
}

}  // namespace

std::byte* CacheFlushPipeline::HeldBlock(const formats::FlushQueueEntry& entry) const {
  const formats::CacheRegionView& region = settings_.region;
  const int64_t total = static_cast<int64_t>(region.size());
  if (entry.CacheOffset < formats::kCacheHeaderBlocksEnd || entry.Size < static_cast<int32_t>(sizeof(BlockHeader)) ||
      entry.CacheOffset > total - entry.Size) {
    return nullptr;
  }
  std::byte* block = region.base() + entry.CacheOffset;
  if (!formats::BlockHasTag(block, kRowBlockTag) ||
      BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber) != entry.BlockNumber ||
      BYTE_LAYOUT_LOAD(block, BlockHeader, FileNumber) != entry.FileNumber) {
    return nullptr;
  }
  return block;
}

// The block goes back to changed, so the cache queues it again.
void CacheFlushPipeline::RequeueBlock(const formats::FlushQueueEntry& entry) {
  std::byte* block = HeldBlock(entry);
  if (block == nullptr) return;
  BlockFlag(block, offsetof(BlockHeader, Dirty)).store(1);
  BlockFlag(block, offsetof(BlockHeader, FlushQueued)).store(0);
}

void CacheFlushPipeline::Carry(RingClass& c, const formats::FlushQueueEntry& entry) {
  RequeueBlock(entry);
  uint8_t kind = 0;
  // A block of a file that is gone, or that left its cache block, has
  // nothing left to write from here.
  if (HeldBlock(entry) == nullptr ||
      (settings_.files != nullptr && settings_.files->Lookup(entry.FileNumber, &kind) != CachedFileStanding::kOpen)) {
    return;
  }
  c.carried.push_back(entry);
}

int32_t CacheFlushPipeline::PushCarried(RingClass& c) {
  if (c.carried.empty()) return kOk;
  std::vector<formats::FlushQueueEntry> carried;
  carried.swap(c.carried);  // a failure read back while pushing carries into the emptied list
  const SharedRingWait wait = WaitOf(c);
  auto failed = [&](const formats::FlushQueueEntry& e) { OnFailedEntry(c, e); };
  int32_t rc = kOk;
  for (formats::FlushQueueEntry& entry : carried) {
    if (rc == kOk && HeldBlock(entry) == nullptr) continue;
    if (rc == kOk) rc = c.shared.WaitForFree(wait, failed);
    if (rc != kOk) {
      c.carried.push_back(entry);
      continue;
    }
    entry.StagingOrResult = 1;
    c.shared.PushFree(entry, wait);
    if (entry.FileNumber != 0) SetHeaderWork(entry.FileNumber);
  }
  return rc;
}

// A collection starts only from a changed header, so a Map block marked
// changed takes the header's flag with it.
void CacheFlushPipeline::MarkChanged(uint8_t file_number, uint32_t map_number) {
  if (settings_.files == nullptr) return;
  if (map_number != 0) settings_.files->MarkHeaderChainChanged(file_number, map_number);
  settings_.files->MarkHeaderChainChanged(file_number, 0);
}

void CacheFlushPipeline::OnFailedEntry(RingClass& c, const formats::FlushQueueEntry& entry) {
  const auto kind = static_cast<formats::FlushKind>(entry.Kind);
  if (kind == formats::FlushKind::kConfirmedStamp) {
    c.held_stamp = std::max(c.held_stamp, entry.Stamp);
  } else if (kind == formats::FlushKind::kFileHeader || kind == formats::FlushKind::kExtensionHeader ||
             kind == formats::FlushKind::kMapBlock) {
    MarkChanged(entry.FileNumber, kind == formats::FlushKind::kMapBlock ? entry.BlockNumber : 0);
    SetHeaderWork(entry.FileNumber);
  }
  // A failed block write is marked changed again by the service itself;
  // it is handed over again before the next stamp.
  if (kind == formats::FlushKind::kBlock) Carry(c, entry);
  c.failures_read.fetch_add(1);
  if (++c.failures_in_row % kFailuresPerAlarm == 0) {
    Trace(kWriterName, kLogPersistenceServiceFailedWritesRow,
          c.failures_in_row, entry.FileNumber, entry.Kind, entry.StagingOrResult);
  }
}

int32_t CacheFlushPipeline::PushBatch(RingClass& c, WriterTurn* turn) {
  const int generation = c.published.load(std::memory_order_acquire);
  FlushBatchTable& table = *c.tables[generation];
  SortFlushBatch(table.entries(), table.count(), &c.sorted);
  const SharedRingWait wait = WaitOf(c);
  auto failed = [&](const formats::FlushQueueEntry& e) { OnFailedEntry(c, e); };
  int32_t rc = kOk;
  for (formats::FlushQueueEntry* entry : c.sorted) {
    if (entry->Kind == static_cast<uint8_t>(formats::FlushKind::kConfirmedStamp)) {
      c.held_stamp = std::max(c.held_stamp, entry->Stamp);
      const formats::OpenTransactionList& list = c.lists[generation];
      if (entry->FlushCounter != 0) {
        c.held_list = list;
      } else {
        c.held_list.Count = 0;
      }
      turn->stamp = entry->Stamp;
    } else if (rc != kOk) {
      formats::FlushQueueEntry copy = *entry;
      copy.Stamp = StampOf(*entry).load();
      copy.CacheOffset = CacheOffsetOf(*entry).load(std::memory_order_acquire);
      if (copy.Stamp != 0) Carry(c, copy);
    } else {
      formats::FlushQueueEntry copy = *entry;
      copy.Stamp = StampOf(*entry).load();
      copy.CacheOffset = CacheOffsetOf(*entry).load(std::memory_order_acquire);
      if (copy.Stamp == 0 || HeldBlock(copy) == nullptr) {
        ++turn->dropped;
      } else {
        std::byte* block = HeldBlock(copy);
        const bool marked = BlockFlag(block, offsetof(BlockHeader, Dirty)).load() != 0 ||
                            BlockFlag(block, offsetof(BlockHeader, FlushQueued)).load() != 0;
        if (!marked) {
          ++turn->dropped;
        } else if ((rc = c.shared.WaitForFree(wait, failed)) == kOk) {
          copy.StagingOrResult = 1;
          c.shared.PushFree(copy, wait);
          if (copy.FileNumber != 0) SetHeaderWork(copy.FileNumber);
          ++turn->pushed_blocks;
        } else {
          Carry(c, copy);
        }
      }
    }
    ReadyOf(*entry).store(0, std::memory_order_release);
  }
  EnterLockPair(c.batch_lock);
  table.Clear();
  c.published.store(-1, std::memory_order_release);
  LeaveLockPair(c.batch_lock);
  c.batch_done.Set();
  return rc;
}

// A file's header names what its Map blocks describe (the next block
// number, roots and chain heads, the free chain's head), a Map block the
// places of its blocks and of the next Map block. The service writes the
// entries in the order they are handed over, and a kill may fall between
// any two, each of which may wait for the redo: so a collection is handed
// over last collected first (the Map blocks from the chain's end back,
// then the extension headers), and the header only after every Map block
// of the whole collection (CacheFlush). A kill in between then leaves Map
// entries the header does not count yet, which a load ignores, rather
// than a header counting blocks no Map block on disk lists.
int32_t CacheFlushPipeline::PushRecords(RingClass& c, uint8_t file_number, const formats::FlushRecord* records,
                                        int64_t stamp) {
  const SharedRingWait wait = WaitOf(c);
  auto failed = [&](const formats::FlushQueueEntry& e) { OnFailedEntry(c, e); };
  const int64_t area = slots_.CopyAreaOffset();
  int32_t count = 0;
  while (count < formats::kFlushRecordCapacity && records[count].Size != 0) ++count;
  for (int32_t i = count - 1; i >= 0; --i) {
    const formats::FlushRecord& record = records[i];
    if (c.shared.WaitForFree(wait, failed) != kOk) {
      // What was not handed over is changed again, and its slots free.
      for (int32_t j = 0; j <= i; ++j) {
        const bool map = records[j].Kind == static_cast<uint8_t>(formats::FlushKind::kMapBlock);
        MarkChanged(file_number, map ? static_cast<uint32_t>(records[j].Number) : 0);
        slots_.ReleaseCopySlot(static_cast<uint8_t>(records[j].CopyOffset / formats::kCopySlotSize));
      }
      return kFlushPushAbandoned;
    }
    formats::FlushQueueEntry entry{};
    entry.Kind = record.Kind;
    entry.StagingOrResult = static_cast<uint8_t>(record.CopyOffset / formats::kCopySlotSize);
    entry.FileNumber = file_number;
    entry.BlockNumber = static_cast<uint32_t>(record.Number);
    entry.Size = record.Size;
    entry.Stamp = stamp;
    entry.CacheOffset = area + record.CopyOffset;
    entry.FilePosition = record.FilePosition;
    c.shared.PushFree(entry, wait);
  }
  return kOk;
}

int32_t CacheFlushPipeline::CacheFlush(uint8_t file_number, uint8_t file_kind, bool force) {
  if (!HeaderWork(file_number)) return 1;
  ICachedFileTable* files = settings_.files;
  uint8_t kind = 0;
  const CachedFileStanding standing = files == nullptr ? CachedFileStanding::kNoEntry : files->Lookup(file_number, &kind);
  if (standing != CachedFileStanding::kOpen) {
    // Nothing of the file is left to collect: the flag goes, or every turn
    // of the writer would log the same again.
    header_work_[file_number].store(0);
  }
  if (standing == CachedFileStanding::kNoEntry || standing == CachedFileStanding::kDropping) {
    TraceText("CacheFlush", kLogFileInformationPointerObtainedFileNumber);
    return 1;
  }
  if (standing == CachedFileStanding::kNoObject) {
    Trace("CacheFlush", kLogGetsFileInstancePointerNull, file_number);
    return 1;
  }
  if (kind != file_kind) return 1;  // the other writer's file
  RingClass& c = Of(ClassOfKind(file_kind));
  // Cleared before collecting: a change made meanwhile flags the file again.
  header_work_[file_number].store(0);
  formats::FlushRecord records[formats::kFlushRecordCapacity];
  // The newest header snapshot, handed over after the last Map block
  // (PushRecords); Size 0 while none is held.
  formats::FlushRecord header[2] = {};
  HeaderCollection state;
  const SnapshotTarget target{&slots_, records, formats::kFlushRecordCapacity, kCollectBudget};
  do {
    std::memset(records, 0, sizeof records);
    const int32_t rc = files->CollectHeaderFlush(file_number, force, target, &state);
    KeepNewestHeader(records, &header[0]);
    const int32_t pushed = PushRecords(c, file_number, records, state.stamp);
    const bool stopping =
        state.cursor != 0 && (stop_.load() || (settings_.service_alive && !settings_.service_alive()));
    if (rc != kOk || pushed != kOk || stopping) {
      if (header[0].Size != 0) {
        MarkChanged(file_number, 0);
        slots_.ReleaseCopySlot(static_cast<uint8_t>(header[0].CopyOffset / formats::kCopySlotSize));
      }
      SetHeaderWork(file_number);
      return 0;
    }
    if (state.cursor != 0) platform::SleepMs(16);
  } while (state.cursor != 0);
  if (PushRecords(c, file_number, header, state.stamp) != kOk) {
    SetHeaderWork(file_number);
    return 0;
  }
  files->SetHeaderFlushStamp(file_number, state.stamp);
  return 1;
}

void CacheFlushPipeline::KeepNewestHeader(formats::FlushRecord* records, formats::FlushRecord* header) {
  int32_t count = 0;
  while (count < formats::kFlushRecordCapacity && records[count].Size != 0) ++count;
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].Kind != static_cast<uint8_t>(formats::FlushKind::kFileHeader)) continue;
    // A later snapshot holds all an earlier one did.
    if (header->Size != 0) slots_.ReleaseCopySlot(static_cast<uint8_t>(header->CopyOffset / formats::kCopySlotSize));
    *header = records[i];
    std::memmove(&records[i], &records[i + 1], static_cast<size_t>(count - i - 1) * sizeof records[0]);
    records[count - 1] = formats::FlushRecord{};
    return;
  }
}

bool CacheFlushPipeline::CollectFlaggedFiles(RingClass& c, bool force) {
  bool all = true;
  for (int file = 0; file < 256; ++file) {
    const auto number = static_cast<uint8_t>(file);
    if (!HeaderWork(number)) continue;
    bool done = false;
    for (int32_t attempt = 0; attempt < (force ? 1 : kCollectTries) && !done; ++attempt) {
      done = CacheFlush(number, c.file_kind, force) == 1;
      if (!done) platform::SleepMs(1);
    }
    all = all && done;
  }
  return all;
}

int32_t CacheFlushPipeline::PushHeldStamp(RingClass& c) {
  if (c.held_stamp == 0) return kOk;
  const SharedRingWait wait = WaitOf(c);
  auto failed = [&](const formats::FlushQueueEntry& e) { OnFailedEntry(c, e); };
  if (c.shared.WaitForFree(wait, failed) != kOk) return kFlushPushAbandoned;
  // A failure read back just now is carried: the stamp waits for it.
  if (!c.carried.empty()) return kFlushPushAbandoned;
  formats::FlushQueueEntry entry{};
  entry.Kind = static_cast<uint8_t>(formats::FlushKind::kConfirmedStamp);
  entry.Stamp = c.held_stamp;
  const int32_t count = std::min<int32_t>(c.held_list.Count, formats::kOpenTransactionCapacity);
  if (count > 0) {
    uint8_t slot = 0;
    while (slots_.AllocListSlot(c.id, &slot) != kOk) {
      if (stop_.load() || (settings_.service_alive && !settings_.service_alive())) return kFlushPushAbandoned;
      (void)c.freed.Wait(16);  // the loop tries again
    }
    std::memcpy(slots_.ListSlot(slot), c.held_list.Stamps, static_cast<size_t>(count) * 8);
    entry.StagingOrResult = slot;
    entry.Size = count;
    entry.CacheOffset = slots_.CopyAreaOffset() + formats::kListSlotAreaStart + slot * formats::kListSlotSize;
  }
  c.shared.PushFree(entry, wait);
  c.held_stamp = 0;
  c.held_list.Count = 0;
  return kOk;
}

WriterTurn CacheFlushPipeline::WriteTurn(FlushRingClass ring) {
  RingClass& c = Of(ring);
  WriterTurn turn;
  c.shared.CollectResults([&](const formats::FlushQueueEntry& e) { OnFailedEntry(c, e); });
  // What an earlier turn could not hand over, or the service could not
  // write, goes first; a failure keeps it and the turn's stamp.
  const bool carried_out = PushCarried(c) == kOk;
  if (c.published.load(std::memory_order_acquire) >= 0) {
    const int32_t rc = PushBatch(c, &turn);
    CountCacheWorkload(ring == FlushRingClass::kIndex ? CacheWorkload::kIndexWrite : CacheWorkload::kPhysicalWrite,
                       static_cast<uint32_t>(turn.pushed_blocks));
    // A stamp goes out only after every flagged file of its class was
    // collected: the header chains it covers are queued ahead of it.
    if (rc == kOk && carried_out && CollectFlaggedFiles(c, false) && PushHeldStamp(c) == kOk) {
      turn.stamp_pushed = turn.stamp != 0;
      c.flush_all_request.store(false);
    }
    return turn;
  }
  const bool collected = CollectFlaggedFiles(c, true);
  if (collected && carried_out && PushHeldStamp(c) == kOk) {
    turn.stamp_pushed = turn.stamp != 0;
    c.flush_all_request.store(false);
  }
  return turn;
}

void CacheFlushPipeline::WriterLoop(FlushRingClass ring) {
  RingClass& c = Of(ring);
  for (;;) {
    if (c.published.load() < 0 && !stop_.load() && !c.flush_all_request.load()) {
      (void)c.wake_writer.Wait(settings_.idle_wait_ms);  // woken or timed out, a turn follows
    }
    if (!stop_.load() && settings_.writer_paused && settings_.writer_paused()) {
      platform::SleepMs(1);
      continue;
    }
    (void)WriteTurn(ring);  // its report is for checks; the loop reads the state itself
    if (stop_.load() && c.published.load() < 0) break;
  }
}

}  // namespace trelun
