/*
 * Enlarges a cached file's object directory by adding extension headers between the existing ones
 * and the first Map block. A growth runs under the file's lock: measure the header chain, work out
 * how many headers are missing, secure file space, build and link them, splice their blocks into
 * the file's system-block chain, and raise the object count last. Two chains are kept in step: the
 * header chain, with a file position and a cache offset per link, and the block chain, linked by
 * block index. A failure after building starts unwinds the header chain through RecycleExHead.
 */
#include "server/storage/cache/file_directory_growth.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::FileExtensionHeader;

constexpr int64_t kMiB = 1048576;
constexpr int64_t kGrowthStep = 64 * kMiB;
constexpr int64_t kBusyMargin = 256 * 1024;

// Holds the file's lock for a scope and can open a gap in it while the growth waits. With a null
// lock every step does nothing. A Release needs its Retake before the scope ends, because the
// destructor leaves the lock without asking whether it is held.
class FileLockHold {
 public:
  explicit FileLockHold(LockPair* lock) : lock_(lock) {
    if (lock_ != nullptr) EnterLockPair(*lock_);
  }
  ~FileLockHold() {
    if (lock_ != nullptr) LeaveLockPair(*lock_);
  }
  FileLockHold(const FileLockHold&) = delete;
  FileLockHold& operator=(const FileLockHold&) = delete;
  void Release() {
    if (lock_ != nullptr) LeaveLockPair(*lock_);
  }
  void Retake() {
    if (lock_ != nullptr) EnterLockPair(*lock_);
  }

 private:
  LockPair* lock_;
};

// The present directory capacity and where the header chain's extension
// part ends.
struct ChainEnd {
  int64_t capacity = 0;
  int64_t last_extension = 0;  // cache offset; 0 = none
  int64_t first_map = 0;       // cache offset that follows it
  int32_t extensions = 0;
};

ChainEnd MeasureChain(const CachedFileAccess& file, const formats::CachedFileKind& kind) {
  ChainEnd end;
  const uint16_t in_header = BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, DirectoryCapacity);
  // A header that records capacity 0 counts with the default of its file kind.
  end.capacity = in_header != 0 ? in_header : kind.header_capacity;
  int64_t at = BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, NextHeaderCacheOffset);
  const bool has_extensions = BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, FirstExtensionPosition) != 0;
  // The walk ends at the first block without the extension tag, normally the first Map block. The
  // step limit ends it even when damaged links form a loop.
  for (uint32_t steps = 0; has_extensions && at != 0 && steps <= file.region.CheckedLastBlock(); ++steps) {
    const std::byte* block = file.region.CacheBlockAt(at);
    if (block == nullptr || !formats::BlockHasTag(block, kind.extension_tag)) break;
    end.capacity += BYTE_LAYOUT_LOAD(block, FileExtensionHeader, DirectoryCapacity);
    end.last_extension = at;
    ++end.extensions;
    at = BYTE_LAYOUT_LOAD(block, FileExtensionHeader, NextCacheOffset);
  }
  // Without extensions this is the header's own next offset, so new headers still land in front of
  // the first Map block.
  end.first_map = at;
  return end;
}

int64_t FreeRoom(const std::byte* header) {
  return BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileSize) - BYTE_LAYOUT_LOAD(header, CachedFileHeader, UsedEnd);
}

bool IndexFile(const std::byte* header) {
  return BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileType) ==
         static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile);
}

enum class RoomStep { kGoOn, kRestart, kFailed };

// Step 4: extends the file when the free room does not cover the rounded
// need.
RoomStep EnsureRoom(const CachedFileAccess& file, ICachedFileSpace& space, int64_t needed) {
  // Three headers of 16384 bytes need 49152, which rounds to 1 MiB: with more than 1 MiB free the
  // file stays as it is, otherwise it is asked to grow by 64 MiB.
  const GrowthStep step = GrowthStepFor(needed);
  if (FreeRoom(file.header) > step.rounded) return RoomStep::kGoOn;
  const int64_t size = BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, FileSize);
  const int32_t rc = space.TryAlterFileSize(file.file_number, size + step.growth);
  const bool index = IndexFile(file.header);
  if (rc == kFileTableBusy) {
    // When the file table is busy, a table file may go on with the bare need plus 256 KiB free. An
    // index file must have its whole growth step plus 256 KiB, so at least 64 MiB. With less, the
    // caller pauses and starts over.
    const int64_t go_on = (index ? step.growth : needed) + kBusyMargin;
    return FreeRoom(file.header) > go_on ? RoomStep::kGoOn : RoomStep::kRestart;
  }
  // Read again because the resize changes the size in the header, and the trace reports the size
  // as it is now.
  const int64_t now = BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, FileSize);
  if (rc != kOk) {
    Trace("SetFileMaxObjectNum", index ? kLogIndexFileExtensionFailed : kLogDataFileExtensionFailed, file.file_number,
          static_cast<long long>(now), rc);
    return RoomStep::kGoOn;  // step 5 decides with the room there is
  }
  Trace("SetFileMaxObjectNum", index ? kLogIndexFileExtended : kLogDataFileExtended, file.file_number,
        static_cast<long long>(now));
  return RoomStep::kGoOn;
}

// Points the block before the new headers (an extension header, or the
// header itself when previous is 0) at `next`.
void LinkBehind(const CachedFileAccess& file, int64_t previous, int64_t position, int64_t cache_offset) {
  if (previous == 0) {
    BYTE_LAYOUT_STORE(file.header, CachedFileHeader, FirstExtensionPosition, position);
    BYTE_LAYOUT_STORE(file.header, CachedFileHeader, NextHeaderCacheOffset, cache_offset);
    return;
  }
  std::byte* block = file.region.CacheBlockAt(previous);
  BYTE_LAYOUT_STORE(block, FileExtensionHeader, NextPosition, position);
  BYTE_LAYOUT_STORE(block, FileExtensionHeader, NextCacheOffset, cache_offset);
}

// Turns a cache offset back into the block index that the block chain and the allocator use.
uint32_t BlockIndexOf(int64_t cache_offset) { return static_cast<uint32_t>(cache_offset / formats::kCacheBlockSize); }

// Step 7: the new blocks go into the file's system-block chain behind the
// block of `after`, ahead of what followed it. False when `after` is not in
// the chain.
bool InsertIntoFileChain(const CachedFileAccess& file, int64_t after, const uint32_t* blocks, int32_t count) {
  const uint32_t anchor = BlockIndexOf(after);
  uint32_t at = file.region.header()->FileHeadBlock[file.file_number];
  // The chain ends at index 0. Walking it from the file's head proves that the anchor belongs to
  // this file before its link is changed.
  for (uint32_t steps = 0; at != 0 && at != anchor; ++steps) {
    const uint32_t* next = file.region.NextBlockEntry(at);
    if (next == nullptr || steps > file.region.CheckedLastBlock()) return false;
    at = *next;
  }
  uint32_t* link = file.region.NextBlockEntry(anchor);
  // Both failures show before a link is written, so false leaves the chain untouched.
  if (at == 0 || link == nullptr) return false;
  // Kept before the anchor's link is overwritten: anchor -> F with new blocks 5 and 6 becomes
  // anchor -> 5 -> 6 -> F.
  const uint32_t follower = *link;
  for (int32_t i = 0; i < count; ++i) {
    *link = blocks[i];
    link = file.region.NextBlockEntry(blocks[i]);
  }
  *link = follower;
  return true;
}

// Step 6: makes `count` extension headers behind the chain's end: 0 or the
// allocation's failure (nothing changed then).
int32_t MakeExtensions(const CachedFileAccess& file, ICachedFileSpace& space, const formats::CachedFileKind& kind,
                       const ChainEnd& end, int32_t count, uint32_t* made) {
  int64_t previous = end.last_extension;
  // Numbering goes on from the headers present: with two in the chain, the first new one gets 3.
  uint8_t sequence = static_cast<uint8_t>(end.extensions);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t block = 0;
    const int32_t rc = space.AllocSystemBlock(&block);
    std::byte* image = rc == kOk ? file.region.BlockAt(block) : nullptr;
    if (image == nullptr) {
      // This block is not in the header chain yet, so the recycling below would not find it and it
      // is given back here.
      if (rc == kOk) space.FreeSystemBlock(block);
      RecycleExHead(file, space, end.last_extension, end.first_map);
      return rc != kOk ? rc : kPinDataBlockFailed;
    }
    made[i] = block;
    // Each header takes one unit at the used end; the caller has already checked that all of them
    // fit below the file size.
    const int64_t position = BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, UsedEnd);
    BYTE_LAYOUT_STORE(file.header, CachedFileHeader, UsedEnd, position + formats::kCachedFileUnit);
    std::memset(image, 0, formats::kCachedFileUnit);
    std::memcpy(image, kind.extension_tag, 4);
    BYTE_LAYOUT_STORE(image, FileExtensionHeader, FileNumber, file.file_number);
    BYTE_LAYOUT_STORE(image, FileExtensionHeader, FileType, static_cast<uint8_t>(kind.type));
    BYTE_LAYOUT_STORE(image, FileExtensionHeader, Sequence, ++sequence);
    BYTE_LAYOUT_STORE(image, FileExtensionHeader, DirectoryCapacity, static_cast<uint16_t>(kind.extension_capacity));
    const int64_t offset = static_cast<int64_t>(block) * formats::kCacheBlockSize;
    LinkBehind(file, previous, position, offset);
    // The newest extension header is the last on disk: its next position
    // is 0, which ends the chain a start reads. In the cache it still leads
    // on to the first Map block.
    BYTE_LAYOUT_STORE(image, FileExtensionHeader, NextPosition, int64_t{0});
    BYTE_LAYOUT_STORE(image, FileExtensionHeader, NextCacheOffset, end.first_map);
    // The next round links behind this header, which keeps chain order and file order the same.
    previous = offset;
  }
  return kOk;
}

}  // namespace

GrowthStep GrowthStepFor(int64_t needed) {
  GrowthStep step;
  // A whole MiB is added even to an exact multiple, so the result is above the need: 1 MiB gives 2
  // MiB. A rounded need of 64 MiB still grows the file by 64 MiB, one of 65 MiB by 130 MiB.
  step.rounded = (needed / kMiB + 1) * kMiB;
  step.growth = step.rounded > kGrowthStep ? 2 * step.rounded : kGrowthStep;
  return step;
}

int32_t SetFileMaxObjectNum(const CachedFileAccess& file, ICachedFileSpace& space, int32_t n) {
  const auto type = static_cast<formats::DataFileType>(BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, FileType));
  const formats::CachedFileKind* kind = formats::KindOfCachedFile(type);
  if (kind == nullptr) return kBadArgument;
  FileLockHold hold(file.file_lock);
  // Each pass reads the header and chain afresh, since another thread may have grown the directory
  // while the lock was released for the pause.
  for (;;) {
    if (BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, MaxObjectCount) >= n) return kOk;
    const ChainEnd end = MeasureChain(file, *kind);
    int32_t count = 0;
    // When the chain already has the capacity, only the object count in the header is raised.
    if (end.capacity < n) {
      // Rounds up: 100 entries short at 60 per header would give 159 / 60 = 2 headers.
      count = static_cast<int32_t>((n - end.capacity + kind->extension_capacity - 1) / kind->extension_capacity);
      if (end.extensions + count > formats::kMaxExtensionHeaders) return kBtreeFileFull;
      const int64_t needed = int64_t{count} * formats::kCachedFileUnit;
      const RoomStep room = EnsureRoom(file, space, needed);
      if (room == RoomStep::kRestart) {
        // The pause runs without the file's lock, so other threads can work on the file meanwhile.
        hold.Release();
        space.PauseBeforeRetry();
        hold.Retake();
        continue;
      }
      // The room decides here, whatever the extension returned. No block has been allocated yet,
      // so there is nothing to give back.
      if (BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, UsedEnd) + needed >
          BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, FileSize)) {
        return kBtreeFileFull;
      }
      uint32_t made[formats::kMaxExtensionHeaders] = {};
      const int32_t rc = MakeExtensions(file, space, *kind, end, count, made);
      if (rc != kOk) return rc;
      // Without earlier extensions the new blocks follow the block of the file header, whose cache
      // offset is its distance from the region's base.
      const int64_t anchor =
          end.last_extension != 0 ? end.last_extension : file.header - file.region.base();
      if (!InsertIntoFileChain(file, anchor, made, count)) {
        // The new headers hang in the header chain but not in the block chain, so they are taken
        // out again.
        RecycleExHead(file, space, end.last_extension, end.first_map);
        return kPinDataBlockFailed;
      }
    }
    // Raised only after both chains hold the new headers, so the count does not promise entries
    // without a place.
    BYTE_LAYOUT_STORE(file.header, CachedFileHeader, MaxObjectCount, n);
    return kOk;
  }
}

void RecycleExHead(const CachedFileAccess& file, ICachedFileSpace& space, int64_t previous, int64_t first_map) {
  const auto type = static_cast<formats::DataFileType>(BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, FileType));
  const formats::CachedFileKind* kind = formats::KindOfCachedFile(type);
  if (kind == nullptr) return;
  const std::byte* before = previous != 0 ? file.region.CacheBlockAt(previous) : nullptr;
  int64_t at = before != nullptr ? BYTE_LAYOUT_LOAD(before, FileExtensionHeader, NextCacheOffset)
                                 : BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, NextHeaderCacheOffset);
  for (uint32_t steps = 0; at != 0 && at != first_map && steps <= file.region.CheckedLastBlock(); ++steps) {
    std::byte* block = file.region.CacheBlockAt(at);
    if (block == nullptr || !formats::BlockHasTag(block, kind->extension_tag)) break;
    // Read before the block is freed, because its content cannot be relied on afterwards.
    const int64_t next = BYTE_LAYOUT_LOAD(block, FileExtensionHeader, NextCacheOffset);
    std::memset(block, 0, 4);  // no longer an extension header of the file
    space.FreeSystemBlock(BlockIndexOf(at));
    at = next;
  }
  if (before != nullptr) {
    LinkBehind(file, previous, 0, first_map);  // the last extension header again
    return;
  }
  // Position 0 is what MeasureChain reads as no extensions; the cache offset still leads to the
  // first Map block.
  BYTE_LAYOUT_STORE(file.header, CachedFileHeader, FirstExtensionPosition, int64_t{0});
  BYTE_LAYOUT_STORE(file.header, CachedFileHeader, NextHeaderCacheOffset, first_map);
}

}  // namespace trelun
