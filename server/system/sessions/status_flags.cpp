/*
 * Builds the node's status word on demand from the atomic flags kept here and the sources the
 * caller passes in, and raises the free-space flags. OnFileSpaceChange stores a flag with release
 * order and GetSystemStatusFlags later loads it with acquire order, so reporters and readers share
 * no lock.
 */
#include "server/system/sessions/status_flags.h"

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"

namespace trelun {
namespace {

constexpr const char* kLogName = "OnFileSpaceChange";
constexpr uint8_t kCacheStateFromManager = 255;

uint16_t Bit(bool on, uint16_t bit) { return on ? bit : 0; }

bool Raised(const std::atomic<uint8_t>& flag) { return flag.load(std::memory_order_acquire) != 0; }

}  // namespace

uint16_t CServerStatus::GetSystemStatusFlags(const StatusSources& sources) const {
  if (!Raised(service_ready_)) return 0;
  uint16_t word = Bit(sources.redo_group_busy != 0, kStatusRedoGroupBusy);
  uint8_t cache = cache_state_.load(std::memory_order_acquire);
  // State 255 defers to the buffer cache's flag; of the other states, 0 leaves the bit clear and
  // any non-zero one sets it.
  word |= Bit(cache == kCacheStateFromManager ? sources.cache_manager_flag : cache != 0, kStatusCacheState);
  if (uint8_t* header = sources.system_header; header != nullptr) {
    int64_t size = LAYOUT_LOAD(header, SystemFileHeader, file_size);
    int64_t used = LAYOUT_LOAD(header, SystemFileHeader, next_block_position);
    // With size 0x100000 and next position 0xD0000, 0x30000 bytes remain and the bit is set;
    // exactly 0x40000 remaining leaves it clear.
    word |= Bit(size - used < kSystemFileLowBytes, kStatusSystemFileLow);
    word |= Bit(LoadHeaderFlag(header, HeaderFlag::kTableDiskWarning) != 0, kStatusTableDiskLow);
    word |= Bit(LoadHeaderFlag(header, HeaderFlag::kIndexDiskWarning) != 0, kStatusIndexDiskLow);
  }
  word |= Bit(Raised(data_space_), kStatusDataFileLow);
  word |= Bit(Raised(index_space_), kStatusIndexFileLow);
  word |= Bit(Raised(hash_space_), kStatusHashFileLow);
  return word;
}

void CServerStatus::OnFileSpaceChange(const uint8_t* system_header, int32_t file_type, int64_t free_bytes,
                                      uint32_t warning_megabytes) {
  // The header is only tested for presence; nothing is read from it.
  if (system_header == nullptr) return;
  // Widening before the multiplication matters: 4096 MB is 4294967296 bytes, which would wrap to 0
  // in 32 bits.
  int64_t limit =
      warning_megabytes == 0 ? kDefaultSpaceWarningBytes : static_cast<int64_t>(warning_megabytes) * 1024 * 1024;
  if (free_bytes >= limit) return;
  const long long shown = free_bytes;
  switch (file_type) {
    case kSpaceDataFile:
      Trace(kLogName, kLogRemainingMemoryDataFileSpaceAlready, shown);
      data_space_.store(1, std::memory_order_release);
      break;
    case kSpaceIndexFile:
      Trace(kLogName, kLogRemainingMemoryIndexFileSpaceAlready, shown);
      index_space_.store(1, std::memory_order_release);
      break;
    case kSpaceHashFile:
      Trace(kLogName, kLogRemainingMemoryHashFileSpaceAlready, shown);
      hash_space_.store(1, std::memory_order_release);
      break;
    default:
      break;
  }
}

}  // namespace trelun
