/*
 * Routes each call for a file number to the open cached file that holds it. The table file list is
 * asked first; only when it has no such file is the registry entry looked up and, if it gives an
 * index file, the work run inside WithIndexFile while the registry lock is held. A number that
 * matches neither leaves the result the method preset, which differs from method to method. Both
 * sources are borrowed pointers that may still be unbound, and they then count as having no file.
 */
#include "server/host/host_cached_files.h"

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "server/host/cached_index_opener.h"
#include "server/host/cached_table_opener.h"
#include "server/system/system_manage.h"

namespace trelun {

// Until Bind has supplied the parts, every number reads as no table file, so callers fall through
// to the index path.
CCacheTableFile* HostCachedFiles::FindTable(uint8_t file_number) const {
  return parts_ != nullptr ? parts_->OpenFile(file_number) : nullptr;
}

template <typename Use>
bool HostCachedFiles::WithIndexFile(uint8_t file_number, Use use) {
  if (manage_ == nullptr) return false;
  DataFileRegistry& files = manage_->data_files();
  // The lock is taken before the entry is read and held to the end of the function, so `use` works
  // on the entry that was looked up under the same lock. The reference it gets must not be kept
  // past the call.
  CSessionCriticalPtr hold(files.lock(), nullptr);
  QuoltFileEntry* entry = files.entry(file_number);
  CCacheIndexFile* index = entry == nullptr ? nullptr : CachedIndexFileOf(entry->file.get());
  // An absent entry and an entry that gives no cached index file end alike: false, with `use`
  // never called.
  if (index == nullptr) return false;
  use(*index);
  return true;
}

CachedFileStanding HostCachedFiles::Standing(uint8_t file_number, uint8_t* file_kind) {
  *file_kind = 0;
  if (FindTable(file_number) != nullptr) {
    *file_kind = kCachedTableFileKind;
    return CachedFileStanding::kOpen;
  }
  // The empty callback makes this a plain existence test. The lock is released again on return, so
  // the answer describes only the moment of the lookup.
  if (WithIndexFile(file_number, [](CCacheIndexFile&) {})) {
    *file_kind = kCachedIndexFileKind;
    return CachedFileStanding::kOpen;
  }
  return CachedFileStanding::kNoEntry;
}

int32_t HostCachedFiles::ReleaseCachedBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry,
                                            uint16_t pins) {
  // `pins` matters to index files alone; the table path passes a fixed false in that position.
  if (CCacheTableFile* table = FindTable(file_number)) return table->ReleaseCachedBlock(block, entry, false);
  // This stands when no file holds the number, so releasing such a block counts as done.
  // AttachCacheBlock starts from kNullArgument instead and so fails for the same number.
  int32_t result = kOk;
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { result = file.ReleaseCachedBlock(block, entry, pins); });
  return result;
}

int32_t HostCachedFiles::AttachCacheBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry,
                                          uint8_t* image, CachedBlockDescriptor** descriptor) {
  *descriptor = nullptr;
  if (CCacheTableFile* table = FindTable(file_number)) return table->AttachCacheBlock(block, entry, image, descriptor);
  int32_t result = kNullArgument;
  (void)WithIndexFile(file_number,
                      [&](CCacheIndexFile& file) { result = file.AttachCacheBlock(block, entry, image, descriptor); });
  return result;
}

void HostCachedFiles::QueueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block,
                                      int64_t stamp) {
  // A block that cannot be queued stays changed; the next commit queues it.
  if (CCacheTableFile* table = FindTable(file_number)) {
    (void)table->QueueBlockFlush(session, block, stamp);
    return;
  }
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { (void)file.QueueBlockFlush(session, block, stamp); });
}

void HostCachedFiles::RequeueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block) {
  if (CCacheTableFile* table = FindTable(file_number)) {
    (void)table->RequeueBlockFlush(session, block);
    return;
  }
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { (void)file.RequeueBlockFlush(session, block); });
}

CachedFileStanding HostCachedFiles::Lookup(uint8_t file_number, uint8_t* file_kind) {
  return Standing(file_number, file_kind);
}

int32_t HostCachedFiles::CollectHeaderFlush(uint8_t file_number, bool force, const SnapshotTarget& target,
                                            HeaderCollection* state) {
  if (CCacheTableFile* table = FindTable(file_number)) return table->CollectHeaderFlush(force, target, state);
  // Stands when neither kind holds the number, and `state` is then left as it came. The two kinds
  // take `force` in different positions, so the argument lists are not interchangeable.
  int32_t result = kNullArgument;
  (void)WithIndexFile(file_number,
                      [&](CCacheIndexFile& file) { result = file.CollectHeaderFlush(nullptr, target, state, force); });
  return result;
}

void HostCachedFiles::SetHeaderFlushStamp(uint8_t file_number, int64_t stamp) {
  if (CCacheTableFile* table = FindTable(file_number)) {
    table->SetHeaderFlushStamp(stamp);
    return;
  }
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { file.SetHeaderFlushStamp(stamp); });
}

void HostCachedFiles::MarkHeaderChainChanged(uint8_t file_number, uint32_t map_number) {
  if (CCacheTableFile* table = FindTable(file_number)) {
    table->MarkHeaderChainChanged(map_number);
    return;
  }
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { file.MarkHeaderChainChanged(map_number); });
}

void HostCachedFiles::ReconcileIndexFiles(SessionTransaction* session, int64_t stamp) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  // Number 0 is left out. The registry lock is taken afresh for each number, so other threads can
  // get in between two files.
  for (int file_number = 1; file_number < 256; ++file_number) {
    (void)WithIndexFile(static_cast<uint8_t>(file_number), [&](CCacheIndexFile& file) {
      // Only a positive result is traced as a count; zero or a negative value passes silently, and
      // the loop goes on to the next file.
      if (const int32_t removed = file.ReconcileDirectory(IndexFileContext{session, stamp, nullptr}); removed > 0) {
        Trace("ReconcileIndexFiles", 2, 122010001,
              LocalText("索引文件(%d)删除了%d个没有索引记录的目录项",
                        "Index file (%d) removed %d directory entries that no index record names"),
              file_number, removed);
      }
    });
  }
}

}  // namespace trelun
