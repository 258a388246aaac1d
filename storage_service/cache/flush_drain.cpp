/*
 * Runs one thread per drain kind that takes flush entries from a ring in the shared cache region
 * and has each file's storage object write them. Run serves entries strictly in ring order:
 * ServeOne copies and checks an entry, WriteEntry or ConfirmStamp acts on it, and Complete stores
 * the result and moves the shared position on. Failed writes are remembered in unwritten_, and
 * while that set holds a key no stamp is confirmed. When the ring is empty, the same thread grows
 * files and writes buffers back. CreateEvents comes before Start, and Stop only ends the thread
 * once the cache is stopping.
 */
#include "storage_service/cache/flush_drain.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "formats/flush_event_names.h"
#include "formats/row_block.h"
#include "platform/clock.h"
#include "platform/system_error.h"
#include "platform/thread.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/cached_file_upkeep.h"
#include "storage_service/cache/file_storage.h"
#include "storage_service/cache_stamps.h"

namespace trelun::storage_service {

// The work buffer takes entries up to 1048576 bytes; WriteEntry uses a second buffer for larger
// ones. The codes are bases to which the methods add small offsets.
const DrainKind kTableDrainKind{formats::DataFileType::kCachedTableDataFile,
                                offsetof(formats::CacheBufferHeader, TableRingReadPos),
                                formats::kTableFlushRingOffset,
                                formats::kCacheFlushEventName,
                                formats::kStorageFlushEventName,
                                1048576,
                                "StorageFlushThread",
                                "StorageFlush",
                                60006000,
                                60002000};
// The index drain has its own ring, read position and events, so neither drain waits behind the
// other's entries. Its work buffer is 16384 bytes.
const DrainKind kIndexDrainKind{formats::DataFileType::kCachedIndexFile,
                                offsetof(formats::CacheBufferHeader, IndexRingReadPos),
                                formats::kIndexFlushRingOffset,
                                formats::kCacheIndexFlushEventName,
                                formats::kStorageIndexFlushEventName,
                                16384,
                                "StorageIndexFlushThread",
                                "StorageIndexFlush",
                                60005000,
                                6000300};

namespace {

using formats::FlushKind;
using formats::FlushQueueEntry;

// The region is shared with the server, so single bytes in it are read and written as atomics to
// avoid a data race.
std::atomic_ref<uint8_t> SharedByte(std::byte* at) { return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(at)); }

// Compares exactly four bytes, so the tag needs no terminator in the block.
bool HasTag(const std::byte* block, const char* tag) { return std::memcmp(block, tag, 4) == 0; }

// The key of what an entry writes: a later successful write of the same
// thing makes up for a failed one.
uint64_t WriteKey(const FlushQueueEntry& entry) {
  // The file number starts at bit 40, the kind at bit 32, and the block number fills the low 32
  // bits. File 3, kind 2, block 7 gives 0x030200000007; ConfirmStamp gets the file back with a
  // shift by 40.
  return (static_cast<uint64_t>(entry.FileNumber) << 40) | (static_cast<uint64_t>(entry.Kind) << 32) |
         entry.BlockNumber;
}

// The key of a file whose sync failed: no entry's kind, so no later write
// takes it away; only the file's drop does.
uint64_t SyncFailedKey(uint8_t file_number) {
  // For file 3 this is 0x03FFFFFFFFFF. The file number sits where WriteKey puts it, so
  // ConfirmStamp drops both sorts of key in the same way.
  return (static_cast<uint64_t>(file_number) << 40) | (uint64_t{0xFF} << 32) | 0xFFFFFFFFu;
}

// A cache block that still holds the block a kind-3 entry names.
std::byte* HeldBlock(const formats::CacheRegionView& region, const FlushQueueEntry& entry) {
  // The offset is used unchecked here; callers must have tested it against the region first.
  std::byte* block = region.base() + entry.CacheOffset;
  // A cache block can be reused for another block after the entry was queued. Null then keeps
  // NoteOutcome from marking the wrong block dirty.
  if (!HasTag(block, kRowBlockTag) || BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber) != entry.BlockNumber ||
      BYTE_LAYOUT_LOAD(block, BlockHeader, FileNumber) != entry.FileNumber) {
    return nullptr;
  }
  return block;
}

}  // namespace

FlushDrain::FlushDrain(const CacheThreadsSetup& setup, const DrainKind& kind)
    : setup_(setup), kind_(kind), work_(kind.work_bytes) {}

FlushDrain::~FlushDrain() { (void)Stop(setup_.stop_wait_ms); }  // Stop logs a drain that outlives the bound

int32_t FlushDrain::CreateEvents() {
  // Auto reset keeps a Set made while nobody waits, so an entry posted just before the drain's
  // wait still wakes it.
  if (posted_.CreateOrOpen(kind_.posted_event, platform::ResetMode::kAuto) != 0 ||
      done_.CreateOrOpen(kind_.done_event, platform::ResetMode::kAuto) != 0) {
    return kFailed;
  }
  return kOk;
}

void FlushDrain::Start() {
  // Set before the thread exists, so a HandOver called right after Start is not turned away.
  running_.store(true, std::memory_order_release);
  thread_.Start([this] {
    StorageThreadContext context;
    context.threadId = platform::CurrentThreadId();
    drain_thread_.store(std::this_thread::get_id(), std::memory_order_release);
    Trace(kind_.thread_log, 3, kind_.thread_code_base, LocalText("%s线程启动！", "%s thread started!"),
          kind_.thread_log);
    // When an object cannot be created, Run is skipped and the thread ends without serving any
    // entry.
    if (CreateStorageObjects(&context)) Run(&context);
    Trace(kind_.thread_log, 3, kind_.thread_code_base, LocalText("%s线程关闭！", "%s thread closed!"),
          kind_.thread_log);
    // Cleared only after Run's last write-back. HandOver's loops watch this flag, so they do not
    // wait for a thread that has ended.
    running_.store(false, std::memory_order_release);
  });
}

// Wakes the thread and waits, but does not itself ask it to stop: Run leaves only after
// cache.stopping() turned true. Returns true at once when the thread was never started, and false
// when the bound passes first.
bool FlushDrain::Stop(uint32_t bound_ms) {
  if (!thread_.started()) return true;
  posted_.Set();
  if (thread_.Join(bound_ms)) return true;
  Trace(kind_.thread_log, 1, kind_.thread_code_base + 3,
        LocalText("%s线程未在%u毫秒内结束", "%s thread did not end within %u ms"), kind_.thread_log, bound_ms);
  return false;
}

bool FlushDrain::CreateStorageObjects(StorageThreadContext* context) {
  CTrelunCacheStorage* cache = setup_.cache;
  bool ok = true;
  ForEachCachedFile(*setup_.files, kind_.type, false, [&](StorageFileEntry& entry) {
    // After the first failure the remaining files are passed over, and an entry that already has
    // its object keeps it.
    if (!ok || entry.storage != nullptr) return;
    // The entry holds its object before Initialize starts the file's load
    // thread, which reads it.
    entry.storage = std::make_unique<CTrelunFileStorage>(cache);
    if (entry.storage->Initialize(&context->held.locks, &entry, 0, setup_.flashback, setup_.status_block, 0,
                                  setup_.read_use_buffer) != kOk) {
      Trace(kind_.thread_log, 1, kind_.thread_code_base + 2,
            LocalText("初始化文件操作实例失败，错误码：%d",
                      "Failed to initialize file operation instance, error code: %d"),
            errno);
      entry.storage.reset();
      ok = false;
    }
  });
  if (!ok) {
    // One failed file stops the cache's threads rather than leaving a drain that serves only some
    // files.
    cache->StopThreads();
    return false;
  }
  // The release store comes after all the objects are in place, so a thread that reads true with
  // acquire also sees them.
  objects_ready_.store(true, std::memory_order_release);
  return true;
}

// Gives a file entry to the drain thread to open and waits until the slot is empty again. True
// means the drain dealt with it, not that the open succeeded: TakeHandOver also empties the slot
// after a failed open.
bool FlushDrain::HandOver(StorageFileEntry* entry, uint32_t bound_ms) {
  if (!running()) return false;
  StorageFileEntry* expected = nullptr;
  // Both waits share this deadline: with a bound of 500 ms, 200 ms spent waiting for the slot
  // leave 300 ms for the open.
  const uint64_t deadline = platform::MonotonicMs() + bound_ms;
  // One hand-over at a time: a second waits for the first.
  while (!pending_.compare_exchange_weak(expected, entry, std::memory_order_acq_rel)) {
    // A failed exchange puts the value it found into expected. Without this reset the next try
    // would match, and overwrite, another caller's entry.
    expected = nullptr;
    if (platform::MonotonicMs() >= deadline || !running()) return false;
    platform::SleepMs(1);
  }
  // Cuts short the drain's idle wait, so the entry is picked up at the start of its next round.
  posted_.Set();
  while (pending_.load(std::memory_order_acquire) == entry) {
    if (platform::MonotonicMs() >= deadline || !running()) {
      // Taken back, unless the drain took it meanwhile.
      StorageFileEntry* mine = entry;
      if (pending_.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel)) return false;
    }
    platform::SleepMs(1);
  }
  return true;
}

// Runs on the drain thread between passes over the ring, so the file is not reopened in the middle
// of one of this thread's own writes.
void FlushDrain::TakeHandOver(StorageThreadContext* context) {
  StorageFileEntry* entry = pending_.load(std::memory_order_acquire);
  // An entry without a storage object stays in the slot, and its HandOver ends at the deadline.
  if (entry == nullptr || entry->storage == nullptr) return;
  if (entry->storage->OpenFile(&context->held.locks, entry, setup_.read_use_buffer) != kOk) {
    // After a failed open neither handle stays open, so later write-backs and syncs find the file
    // closed instead of half open.
    entry->read_write_file.Close();
    entry->read_only_file.Close();
  }
  // Emptied last: HandOver's acquire load then sees the handles as the open left them.
  pending_.store(nullptr, std::memory_order_release);
}

FlushQueueEntry& FlushDrain::EntryAt(uint8_t position) const {
  auto* ring = reinterpret_cast<FlushQueueEntry*>(setup_.cache->region().base() + kind_.ring_offset);
  // The modulo keeps a position byte read from shared memory inside the ring, whatever its value.
  // The reference points into the region, so the server can change what it shows.
  return ring[position % formats::kFlushRingEntries];
}

uint8_t FlushDrain::ConsumerPosition() const {
  // The position lives in the region, so a restarted service goes on where the last one stood.
  return SharedByte(setup_.cache->region().base() + kind_.consumer_offset).load(std::memory_order_acquire);
}

uint8_t FlushDrain::NextPosition(uint8_t position) {
  // In a ring of N entries, N-2 goes to N-1 and N-1 goes to 0. The >= also brings a position
  // beyond the ring back to 0.
  return position >= formats::kFlushRingEntries - 1 ? 0 : static_cast<uint8_t>(position + 1);
}

void FlushDrain::MoveConsumerPosition(uint8_t position) {
  // With release, a reader that sees the new position also sees the result and the cleared Ready
  // byte of the entry before it.
  SharedByte(setup_.cache->region().base() + kind_.consumer_offset).store(position, std::memory_order_release);
}

bool FlushDrain::Ready(const FlushQueueEntry& entry) const {
  // The acquire load keeps the reads of the entry's other fields from moving ahead of it.
  return std::atomic_ref<const uint8_t>(entry.Ready).load(std::memory_order_acquire) == 1;
}

void FlushDrain::Run(StorageThreadContext* context) {
  CTrelunCacheStorage& cache = *setup_.cache;
  HeldLockTable* owner = &context->held.locks;
  // Worked out once; ServeOne and NoteOutcome check cache offsets against these areas.
  areas_ = AreasOfRegion(cache.region());
  bool stop_seen = false;
  for (;;) {
    // Read before the ring is looked at and kept once true. The loop thus ends only when the ring
    // is found empty after the stop was seen, and entries posted before the stop are still served.
    stop_seen = stop_seen || cache.stopping();
    TakeHandOver(context);
    SkipEntryDoneBeforeAKill();
    if (!Ready(EntryAt(ConsumerPosition()))) {
      if (stop_seen) break;
      // Growing files and writing buffers back wait for an empty ring, so they do not delay ready
      // entries.
      GrowFilesIfNeeded(owner, *setup_.files, kind_.type);
      FlushWriteBuffersOfType(owner, *setup_.files, kind_.type, false);
      (void)posted_.Wait(kFlushWaitMs);  // woken or timed out, the loop looks again
      continue;
    }
    // ServeOne returns false only for an entry of the file being moved, which stays at the head of
    // the ring.
    bool waiting = false;
    while (!waiting && Ready(EntryAt(ConsumerPosition()))) waiting = !ServeOne(context);
    // WriteEntry syncs a file when the next entry belongs to another one, so the last file of the
    // pass is still to be synced here.
    SyncLastWritten();
    if (waiting) {
      // An entry of the file being moved: served once the move is over,
      // and nothing behind it before.
      platform::SleepMs(1);
      // Going round again keeps hand-overs served during the move. A stop does not end the loop
      // here, as the entry is still ready.
      continue;
    }
    if (stop_seen && !Ready(EntryAt(ConsumerPosition()))) break;
  }
  // Comes after the last entry, so the buffers that entry filled are covered too.
  FlushWriteBuffersOfType(owner, *setup_.files, kind_.type, true);
}

// The server fills the ring's entries strictly in order, so an entry that
// is not ready with a ready one behind it was done already: a service
// killed between marking it done and moving the position on left the
// position there, and the drain would wait at it for good while the
// entries behind it are never written.
void FlushDrain::SkipEntryDoneBeforeAKill() {
  const uint8_t position = ConsumerPosition();
  const uint8_t next = NextPosition(position);
  // If position 5 is not ready but 6 is, the drain goes on at 6; if neither is ready, the ring is
  // just empty. One step is enough, because Complete moves the position after each entry.
  if (Ready(EntryAt(position)) || !Ready(EntryAt(next))) return;
  Trace(kind_.log, 2, kind_.code_base + 23,
        LocalText("位置%d的项已处理，位置未前移（上次运行被终止），从位置%d继续",
                  "The entry at position %d was done but the position was not moved on (the last run was "
                  "ended); going on at position %d"),
        position, next);
  MoveConsumerPosition(next);
}

// Tells whether the cache bytes already are what the entry names. A mismatch that outlasts
// ServeOne's retries is not refused here; the entry goes on to FlushBlock, which makes its own
// checks.
bool FlushDrain::Matches(const FlushQueueEntry& entry) const {
  const std::byte* block = setup_.cache->region().base() + entry.CacheOffset;
  const formats::CachedFileKind* kind = formats::KindOfCachedFile(kind_.type);
  switch (static_cast<FlushKind>(entry.Kind)) {
    case FlushKind::kFileHeader:
      return HasTag(block, kind->header_tag) &&
             BYTE_LAYOUT_LOAD(block, formats::CachedFileHeader, FileType) == static_cast<uint8_t>(kind_.type) &&
             BYTE_LAYOUT_LOAD(block, formats::CachedFileHeader, FileNumber) == entry.FileNumber;
    case FlushKind::kMapBlock:
      return HasTag(block, formats::kMapBlockTag) &&
             BYTE_LAYOUT_LOAD(block, formats::FileMapBlock, MapBlockNumber) == static_cast<int32_t>(entry.BlockNumber);
    case FlushKind::kBlock:
      // A block entry with stamp 0 needs no match, as FlushBlock has nothing to write for it.
      return entry.Stamp == 0 || (HeldBlock(setup_.cache->region(), entry) != nullptr &&
                                  BYTE_LAYOUT_LOAD(block, BlockHeader, BlockSize) == entry.Size);
    case FlushKind::kExtensionHeader:
      return HasTag(block, kind->extension_tag) &&
             BYTE_LAYOUT_LOAD(block, formats::FileExtensionHeader, FileNumber) == entry.FileNumber;
    case FlushKind::kConfirmedStamp:
      return true;
  }
  // A kind not listed passes as well; FlushBlock returns kOk for it without writing.
  return true;
}

// Serves the entry at the read position. True means it was completed, written or not; false leaves
// it ready and the position unmoved, so the next call meets it again.
bool FlushDrain::ServeOne(StorageThreadContext* context) {
  FlushQueueEntry& shared = EntryAt(ConsumerPosition());
  // One copy after Ready: what is checked is what is used.
  FlushQueueEntry entry;
  std::memcpy(&entry, &shared, sizeof entry);
  const formats::CacheRegionView& region = setup_.cache->region();
  const bool stamp = entry.Kind == static_cast<uint8_t>(FlushKind::kConfirmedStamp);
  // A stamp entry is about all files of the type, so it has no file header to check and does not
  // wait for a move.
  const std::byte* file_header = stamp ? nullptr : setup_.cache->FileHeaderBlock(entry.FileNumber);
  if (!stamp && setup_.cache->moving_file() == entry.FileNumber) {
    // Earlier writes, perhaps to this very file, are synced before the wait begins.
    SyncLastWritten();
    return false;
  }
  const bool acceptable = FlushEntryAcceptable(region, areas_, entry, file_header);
  if (acceptable && !stamp) {
    // The server may still be copying the block.
    for (int32_t retry = 0; retry < kConsistencyRetries && !Matches(entry); ++retry) platform::SleepMs(1);
  }
  // A ring that stays full never reaches the idle pass in Run, so growth is also driven by count:
  // with a limit of 100, the 101st entry triggers it.
  if (++since_growth_ > kEntriesBetweenGrowth) {
    GrowFilesIfNeeded(&context->held.locks, *setup_.files, kind_.type);
    since_growth_ = 0;
  }
  uint8_t result = 0;
  if (!acceptable) {
    Trace(kind_.log, 1, kind_.code_base + 11,
          "%s, FileNo: %d, BlockNo: %d, nCacheOffset: %lld, nBlockOffset: %lld, bStorageFlushPos: %d, BlockType: %d",
          kind_.type == formats::DataFileType::kCachedTableDataFile ? "表数据文件写盘错误" : "索引文件写盘错误",
          entry.FileNumber, static_cast<int>(entry.BlockNumber), static_cast<long long>(entry.CacheOffset),
          static_cast<long long>(entry.FilePosition), ConsumerPosition(), entry.Kind);
    // A refused entry is still completed, or it would block the ring. NoteOutcome records it as
    // unwritten, which holds back later stamps.
    result = static_cast<uint8_t>(FlushResult::kRefused);
  } else if (stamp) {
    result = ConfirmStamp(context, entry);
  } else {
    result = WriteEntry(context, entry);
  }
  if (!stamp) {
    // Works from the local copy, because Complete overwrites the staging number in the shared
    // entry with the result.
    ReleaseStaging(entry);
    NoteOutcome(entry, result);
  }
  // Comes last: once Ready is 0 the server may fill this entry again.
  Complete(shared, result);
  return true;
}

uint8_t FlushDrain::WriteEntry(StorageThreadContext* context, const FlushQueueEntry& entry) {
  StorageFileEntry* file = FileEntryAt(*setup_.files, entry.FileNumber);
  if (file == nullptr) {
    Trace(kind_.log, 1, kind_.code_base + 1,
          LocalText("无法找到给定文件号%d对应的文件名",
                    "Cannot find the corresponding file name for given file number %d"),
          entry.FileNumber);
    return static_cast<uint8_t>(FlushResult::kNoFileEntry);
  }
  if (file->storage == nullptr) {
    Trace(kind_.log, 1, kind_.code_base + 2,
          LocalText("文件对象指针为空，文件号：%d", "The file object pointer is empty, file number: %d"),
          entry.FileNumber);
    return static_cast<uint8_t>(FlushResult::kNoStorageObject);
  }
  // A file given up is not tried again (it said so when it was).
  if (failures_.GivenUp(entry.FileNumber, file)) return static_cast<uint8_t>(FlushResult::kWriteFailed);
  // For entries of files 3, 3 and 4, file 3 is synced once, just before the write to file 4.
  if (file != last_written_) SyncLastWritten();
  std::span<std::byte> work(work_);
  // An index entry of 65536 bytes exceeds the 16384-byte buffer, and FlushBlock fails an entry
  // larger than the span it gets.
  if (static_cast<size_t>(entry.Size) > work_.size()) {
    // A large block gets a buffer of its own size.
    large_work_.resize(static_cast<size_t>(entry.Size));
    work = std::span<std::byte>(large_work_);
  }
  // FlushBlock takes a pointer it may write through; the caller still needs the entry unchanged
  // for its bookkeeping.
  FlushQueueEntry copy = entry;
  // Set before the call, because a flush that fails can already have written older buffers of the
  // file.
  last_written_ = file;
  if (const int32_t rc = file->storage->FlushBlock(&context->held.locks, &copy, work); rc != kOk) {
    // The failure that makes the file be given up gets its own message, and earlier ones get the
    // ordinary one. Later entries return before this point, so the log is not flooded.
    if (failures_.Failed(entry.FileNumber, file, rc)) {
      Trace("FlushDrain", kLogCachedFileWritesGivenUp, file->path.c_str(), static_cast<long long>(entry.FilePosition),
            failures_.Count(entry.FileNumber), rc);
    } else if (!failures_.GivenUp(entry.FileNumber, file)) {
      Trace(kind_.log, 1, kind_.code_base + 4,
            LocalText("刷新物理文件失败，文件号%d，块号：%d，数据块类型：%d",
                      "Failed to flush physical file, file number %d, block number: %d, data block type: %d"),
            entry.FileNumber, static_cast<int>(entry.BlockNumber), entry.Kind);
    }
    return static_cast<uint8_t>(FlushResult::kWriteFailed);
  }
  // Also reached when FlushBlock found nothing left to write, which counts as written.
  failures_.Written(entry.FileNumber, file);
  return static_cast<uint8_t>(FlushResult::kWritten);
}

// Records a stamp only when no write is outstanding and the files of this type are written back
// and synced. In any other case rc stays kFailed, and the server gets kWriteFailed.
uint8_t FlushDrain::ConfirmStamp(StorageThreadContext* context, const FlushQueueEntry& entry) {
  const bool table = kind_.type == formats::DataFileType::kCachedTableDataFile;
  int32_t rc = kFailed;
  // What was left unwritten of a file that is gone no longer has to reach
  // the disk.
  std::erase_if(unwritten_, [&](uint64_t key) {
    // This removes a failed-sync key as well, once its file has no entry any more.
    return FileEntryAt(*setup_.files, static_cast<uint8_t>(key >> 40)) == nullptr;
  });
  // One failed block is enough: if block 7 of file 3 is outstanding, stamps wait until that block
  // is written or the file is gone.
  if (!unwritten_.empty()) {
    Trace(kind_.log, 1, kind_.code_base + 20,
          LocalText("有%d个数据块尚未写盘，时间戳%lld未确认",
                    "%d blocks are not written yet, timestamp %lld is not confirmed"),
          static_cast<int>(unwritten_.size()), static_cast<long long>(entry.Stamp));
  } else if (WriteBackAndSyncType(&context->held.locks, *setup_.files, kind_.type) != kOk) {
    Trace(
        kind_.log, 1, kind_.code_base + 21,
        LocalText("文件写回失败，时间戳%lld未确认", "Files could not be written back, timestamp %lld is not confirmed"),
        static_cast<long long>(entry.Stamp));
  } else if (setup_.stamps != nullptr) {
    // Offset 0 stands for an entry without a list, which is passed on as null.
    const std::byte* list = entry.CacheOffset == 0 ? nullptr : setup_.cache->region().base() + entry.CacheOffset;
    rc = table ? setup_.stamps->WriteCacheTableTimestamp(context, entry.Stamp, list, entry.Size)
               : setup_.stamps->WriteCacheIndexTimestamp(context, entry.Stamp, list, entry.Size);
  }
  // The record is freed on failure too, or it would stay busy for good. It must come after the
  // stamp write, which reads the list from the region.
  if (entry.CacheOffset != 0 && entry.StagingOrResult < formats::kStampStagingRecords) {
    auto* staging =
        reinterpret_cast<formats::StagingRecord*>(setup_.cache->region().base() + formats::kStampStagingOffset);
    std::atomic_ref<uint8_t>(staging[entry.StagingOrResult].Busy).store(0, std::memory_order_release);
  }
  return static_cast<uint8_t>(rc == kOk ? FlushResult::kWritten : FlushResult::kWriteFailed);
}

void FlushDrain::ReleaseStaging(const FlushQueueEntry& entry) {
  const auto kind = static_cast<FlushKind>(entry.Kind);
  // Entries for ordinary blocks hold no header staging record, so there is nothing to free.
  if (kind != FlushKind::kFileHeader && kind != FlushKind::kMapBlock && kind != FlushKind::kExtensionHeader) return;
  // A number past the last record names none, and using it would write outside the staging array.
  if (entry.StagingOrResult >= formats::kHeaderStagingRecords) return;
  auto* staging =
      reinterpret_cast<formats::StagingRecord*>(setup_.cache->region().base() + formats::kHeaderStagingOffset);
  std::atomic_ref<uint8_t>(staging[entry.StagingOrResult].Busy).store(0, std::memory_order_release);
}

// Keeps unwritten_ in step with the result and, for a block that was not written, gets the server
// to queue it again.
void FlushDrain::NoteOutcome(const FlushQueueEntry& entry, uint8_t result) {
  const uint64_t key = WriteKey(entry);
  if (result == static_cast<uint8_t>(FlushResult::kWritten)) {
    unwritten_.erase(key);
    return;
  }
  // The set holds a key once however often the write fails, so one later success clears it.
  unwritten_.insert(key);
  // Other kinds have no block to mark dirty; their key alone holds stamps back.
  if (entry.Kind != static_cast<uint8_t>(FlushKind::kBlock)) return;
  // A file given up does not get its blocks queued again.
  if (const StorageFileEntry* file = FileEntryAt(*setup_.files, entry.FileNumber);
      file != nullptr && failures_.GivenUp(entry.FileNumber, file)) {
    return;
  }
  // Not written, for whatever reason: the block stays dirty when the cache
  // still holds it where the entry says, so that the server queues it
  // again.
  if (entry.CacheOffset % formats::kCachedFileUnit != 0 ||
      !InBlockAreas(areas_, entry.CacheOffset, formats::kCachedFileUnit)) {
    // Refused entries come here too, with an offset that may point anywhere, so HeldBlock runs
    // only for an aligned offset inside the block areas.
    return;
  }
  if (std::byte* block = HeldBlock(setup_.cache->region(), entry); block != nullptr) {
    // Dirty is set before FlushQueued is cleared. The other order would leave a moment in which
    // the block looks clean and unqueued.
    SharedByte(block + offsetof(BlockHeader, Dirty)).store(1, std::memory_order_release);
    SharedByte(block + offsetof(BlockHeader, FlushQueued)).store(0, std::memory_order_release);
  }
}

void FlushDrain::SyncLastWritten() {
  StorageFileEntry* file = last_written_;
  // Cleared first, so a second call without a write in between does nothing.
  last_written_ = nullptr;
  // A file whose reopening failed has a closed handle, and there is nothing to sync through it.
  if (file == nullptr || !file->read_write_file.is_open()) return;
  const int rc = file->read_write_file.SyncData();
  if (rc == 0) return;
  // What was written since the file's last sync may not be on disk, and a
  // later sync of the same file need not say so again: no stamp is
  // confirmed while the file stays.
  Trace(kind_.log, 1, kind_.code_base + 22,
        LocalText("同步文件失败，错误码：%d，文件号：%d，此后的时间戳不再确认",
                  "Syncing the file failed, error code: %d, file number: %d; later timestamps are not confirmed"),
        rc, file->file_number);
  unwritten_.insert(SyncFailedKey(file->file_number));
}

// The entry must be the one at the read position, since the position moves on by one here.
void FlushDrain::Complete(FlushQueueEntry& entry, uint8_t result) {
  std::atomic_ref<uint8_t>(entry.StagingOrResult).store(result, std::memory_order_relaxed);
  // The result is stored before this release, so a server that sees Ready at 0 with acquire reads
  // the finished result.
  std::atomic_ref<uint8_t>(entry.Ready).store(0, std::memory_order_release);
  // A kill just before this line leaves a done entry at the position, which
  // SkipEntryDoneBeforeAKill steps over on the next run.
  MoveConsumerPosition(NextPosition(ConsumerPosition()));
  done_.Set();
}

}  // namespace trelun::storage_service
