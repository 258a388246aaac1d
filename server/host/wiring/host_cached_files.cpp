/*
 * Routes each call of the buffer cache and the flush threads from a file number to the open cached
 * file behind it. The block, flush and header calls try the table files first and the index files
 * only when no table file has the number; the piece calls stop at the table files. What happens
 * for an unknown number depends on the call: a release reports kOk, an attach or a header
 * collection reports a code the caller can tell from success, and the calls without a result do
 * nothing.
 */
#include "server/host/wiring/host_cached_files.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/host/wiring/cached_index_opener.h"
#include "server/host/wiring/cached_table_opener.h"

namespace trelun {

// Null before Bind as well as for a number without an open table file, so a callback that comes
// early is answered like one for an unknown number.
CCacheTableFile* HostCachedFiles::FindTable(uint8_t file_number) const {
  return parts_ != nullptr ? parts_->OpenFile(file_number) : nullptr;
}

CCacheIndexFile* HostCachedFiles::FindIndex(uint8_t file_number) const {
  return index_files_ != nullptr ? index_files_->OpenFile(file_number) : nullptr;
}

// The kind is set to 0 before the lookups, so a caller that gets kNoEntry never reads a kind left
// from an earlier call.
CachedFileStanding HostCachedFiles::Standing(uint8_t file_number, uint8_t* file_kind) {
  *file_kind = 0;
  if (FindTable(file_number) != nullptr) {
    *file_kind = kCachedTableFileKind;
    return CachedFileStanding::kOpen;
  }
  if (FindIndex(file_number) != nullptr) {
    *file_kind = kCachedIndexFileKind;
    return CachedFileStanding::kOpen;
  }
  return CachedFileStanding::kNoEntry;
}

// The pin count matters to an index file only; a table file gets a fixed false in its place.
int32_t HostCachedFiles::ReleaseCachedBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry,
                                            uint16_t pins) {
  if (CCacheTableFile* table = FindTable(file_number)) return table->ReleaseCachedBlock(block, entry, false);
  CCacheIndexFile* index = FindIndex(file_number);
  return index != nullptr ? index->ReleaseCachedBlock(block, entry, pins) : kOk;
}

// An index file's number ends in kOk here without the file being called, as only table files are
// asked about pieces.
int32_t HostCachedFiles::ReleaseCachedPiece(uint8_t file_number, uint32_t block, const void* piece,
                                            uint16_t /*pins*/) {
  CCacheTableFile* table = FindTable(file_number);
  return table != nullptr ? table->ReleaseCachedBlock(block, piece, false) : kOk;
}

// Shares AttachCacheBlock of the table file with whole blocks; kHoldFifoPiece is what marks the
// call as one for a piece. With no table file the code is kAttachedBefore, not the kNullArgument
// of the block call below, so the two are not interchangeable.
int32_t HostCachedFiles::AttachCachePiece(uint8_t file_number, uint32_t block, void* piece, uint8_t* image,
                                          CachedBlockDescriptor** descriptor) {
  *descriptor = nullptr;
  CCacheTableFile* table = FindTable(file_number);
  return table != nullptr ? table->AttachCacheBlock(block, piece, image, descriptor, kHoldFifoPiece) : kAttachedBefore;
}

int32_t HostCachedFiles::AttachCacheBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry,
                                          uint8_t* image, CachedBlockDescriptor** descriptor) {
  *descriptor = nullptr;
  if (CCacheTableFile* table = FindTable(file_number)) return table->AttachCacheBlock(block, entry, image, descriptor);
  CCacheIndexFile* index = FindIndex(file_number);
  return index != nullptr ? index->AttachCacheBlock(block, entry, image, descriptor) : kNullArgument;
}

void HostCachedFiles::QueueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block,
                                      int64_t stamp) {
  // A block that cannot be queued stays changed; the next commit queues it.
  if (CCacheTableFile* table = FindTable(file_number)) {
    (void)table->QueueBlockFlush(session, block, stamp);
    // Ends the call even when the table file could not queue the block: a number is served by one
    // file, and the index files are not tried as a fallback.
    return;
  }
  if (CCacheIndexFile* index = FindIndex(file_number)) (void)index->QueueBlockFlush(session, block, stamp);
}

void HostCachedFiles::RequeueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block) {
  if (CCacheTableFile* table = FindTable(file_number)) {
    (void)table->RequeueBlockFlush(session, block);
    return;
  }
  if (CCacheIndexFile* index = FindIndex(file_number)) (void)index->RequeueBlockFlush(session, block);
}

// Both interfaces ask for a file's standing, each under its own name; one implementation keeps
// their answers the same.
CachedFileStanding HostCachedFiles::Lookup(uint8_t file_number, uint8_t* file_kind) {
  return Standing(file_number, file_kind);
}

int32_t HostCachedFiles::CollectHeaderFlush(uint8_t file_number, bool force, const SnapshotTarget& target,
                                            HeaderCollection* state) {
  if (CCacheTableFile* table = FindTable(file_number)) return table->CollectHeaderFlush(force, target, state);
  CCacheIndexFile* index = FindIndex(file_number);
  // The index file takes `force` last and a null first, where the table file takes `force` first.
  return index != nullptr ? index->CollectHeaderFlush(nullptr, target, state, force) : kNullArgument;
}

void HostCachedFiles::SetHeaderFlushStamp(uint8_t file_number, int64_t stamp) {
  if (CCacheTableFile* table = FindTable(file_number)) {
    table->SetHeaderFlushStamp(stamp);
    return;
  }
  if (CCacheIndexFile* index = FindIndex(file_number)) index->SetHeaderFlushStamp(stamp);
}

void HostCachedFiles::MarkHeaderChainChanged(uint8_t file_number, uint32_t map_number) {
  if (CCacheTableFile* table = FindTable(file_number)) {
    table->MarkHeaderChainChanged(map_number);
    return;
  }
  if (CCacheIndexFile* index = FindIndex(file_number)) index->MarkHeaderChainChanged(map_number);
}

void HostCachedFiles::ReconcileIndexFiles(SessionTransaction* session, int64_t stamp) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  // Number 0 is not visited.
  for (int file_number = 1; file_number < 256; ++file_number) {
    CCacheIndexFile* file = FindIndex(static_cast<uint8_t>(file_number));
    if (file == nullptr) continue;
    // A result of zero or less is not logged and does not stop the loop, so the remaining index
    // files still get their turn.
    if (const int32_t removed = file->ReconcileDirectory(IndexFileContext{session, stamp, nullptr}); removed > 0) {
      Trace("ReconcileIndexFiles", kLogIndexFileRemovedDirectoryEntriesNo, file_number, removed);
    }
  }
}

}  // namespace trelun
