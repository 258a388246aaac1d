#pragma once
// What the buffer cache asks of parts that are built elsewhere: the cached
// files that own blocks (letting go of a block, binding a block found at
// start, queueing a changed block for writing) and the flush half of the
// I/O manager. Each is handed in when the manager is made; tests hand in
// fakes.
#include <cstdint>

#include "formats/cached_file.h"
#include "formats/system_data_id.h"
#include "server/storage/cache/cache_block_entry.h"

namespace trelun {

class CachedBlockDescriptor;
class CMemoryBlock;
class CTableBlock;
struct BlockContext;
struct SessionTransaction;

// The cached file kinds.
inline constexpr uint8_t kCachedTableFileKind = 10;
inline constexpr uint8_t kCachedIndexFileKind = 11;

// How a file number stands with the system manager.
enum class CachedFileStanding : uint8_t { kNoEntry, kDropping, kNoObject, kOpen };

// AttachCacheBlock results.
inline constexpr int32_t kAttachedNow = 1;
inline constexpr int32_t kAttachedBefore = 0;

class ICachedFiles {
 public:
  virtual ~ICachedFiles() = default;
  // The file's standing and, when open, its kind (10, 11 or another).
  virtual CachedFileStanding Standing(uint8_t file_number, uint8_t* file_kind) = 0;
  // Asks the file to forget its descriptor's binding to the entry: 0 when
  // it did (the copy may be reused), anything else keeps the copy.
  virtual int32_t ReleaseCachedBlock(uint8_t file_number, uint32_t block_number, CacheBlockEntry* entry,
                                     uint16_t pins) = 0;
  // Offers a block found in the region at start: kAttachedNow when the
  // descriptor bound to the entry now, kAttachedBefore with the descriptor
  // when it was bound already (its holder tells to which entry).
  virtual int32_t AttachCacheBlock(uint8_t file_number, uint32_t block_number, CacheBlockEntry* entry,
                                   uint8_t* image, CachedBlockDescriptor** descriptor) = 0;
  // The same two for a block whose copy is a piece of the FIFO area (a
  // block larger than a cache block); files without such blocks keep the
  // piece and bind nothing.
  virtual int32_t ReleaseCachedPiece(uint8_t /*file_number*/, uint32_t /*block_number*/, const void* /*piece*/,
                                     uint16_t /*pins*/) {
    return 1;
  }
  virtual int32_t AttachCachePiece(uint8_t /*file_number*/, uint32_t /*block_number*/, void* /*piece*/,
                                   uint8_t* /*image*/, CachedBlockDescriptor** descriptor) {
    *descriptor = nullptr;
    return kAttachedBefore;
  }
  // Queues a changed block for writing again.
  virtual void QueueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block_number,
                               int64_t change_stamp) = 0;
  virtual void RequeueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block_number) = 0;
};

// The flush half of the I/O manager.
class IFlushPipeline {
 public:
  virtual ~IFlushPipeline() = default;
  // Raises both drain-now flags and signals both collectors.
  virtual void WakeFlushCollectors() = 0;
  // Entries waiting in the table (kind 10) or index (kind 11) pipeline.
  virtual int32_t PipelineLength(uint8_t file_kind) = 0;
  virtual bool IsBlockFlushPending(uint8_t file_kind, uint8_t file_number, uint32_t block_number) = 0;
  virtual void CancelBlockFlush(uint8_t file_kind, uint8_t file_number, uint32_t block_number,
                                int64_t cache_offset) = 0;
  // The block's copy moved in the cache: its waiting entries write the
  // copy at `to_offset`, where they wait (a stamp queued behind them still
  // covers them).
  virtual void MoveBlockFlush(uint8_t file_kind, uint8_t file_number, uint32_t block_number, int64_t from_offset,
                              int64_t to_offset) = 0;
  virtual void FlushAll() = 0;
};

// A cached table file's blocks as its record helpers reach them: the
// descriptor of a block number and the block's Map entry (the table
// manager's node holds it).
class ICachedTableBlocks {
 public:
  virtual ~ICachedTableBlocks() = default;
  // Null when the file has no such block.
  virtual CTableBlock* FindTableBlock(uint32_t block_number) = 0;
  // False when the block has no Map entry.
  virtual bool FindBlockMapEntry(uint32_t block_number, formats::MapEntry* entry) = 0;
};

// The block's check of a record against key values, which the row reads
// provide: 0 with *valid, or the check's failure.
class IRecordKeyCheck {
 public:
  virtual ~IRecordKeyCheck() = default;
  virtual int32_t CheckRecordValid(BlockContext& context, CMemoryBlock& block, DataID id, const void* columns,
                                   const void* values, int32_t mode, int32_t* valid) = 0;
};

}  // namespace trelun
