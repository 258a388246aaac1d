#pragma once
// The node's status word and the free-space warnings behind it. The
// warnings are only ever raised; the word is 0 until the service is ready,
// whatever the warnings say. Every native reply and the status views carry
// the word.
#include <atomic>
#include <cstdint>

namespace trelun {

inline constexpr uint16_t kStatusRedoGroupBusy = 0x01;
inline constexpr uint16_t kStatusCacheState = 0x02;
inline constexpr uint16_t kStatusSystemFileLow = 0x04;
inline constexpr uint16_t kStatusDataFileLow = 0x08;
inline constexpr uint16_t kStatusIndexFileLow = 0x10;
inline constexpr uint16_t kStatusHashFileLow = 0x20;
inline constexpr uint16_t kStatusTableDiskLow = 0x40;
inline constexpr uint16_t kStatusIndexDiskLow = 0x80;

// The system file has less than this left: status bit 0x04.
inline constexpr int64_t kSystemFileLowBytes = 0x40000;
// Parameter 55 of 0 warns below this many bytes.
inline constexpr int64_t kDefaultSpaceWarningBytes = 0x2000000;

// Memory file types of OnFileSpaceChange.
inline constexpr int32_t kSpaceDataFile = 2;
inline constexpr int32_t kSpaceIndexFile = 3;
inline constexpr int32_t kSpaceHashFile = 4;

// What the word is built from besides the manager's own bytes.
struct StatusSources {
  uint8_t* system_header = nullptr;  // the system file's header; null: not attached
  uint8_t redo_group_busy = 0;       // the redo ring header's byte 27
  bool cache_manager_flag = false;   // the buffer cache's flag, for a cache state of 255
};

class CServerStatus {
 public:
  uint16_t GetSystemStatusFlags(const StatusSources& sources) const;
  // A memory file's free space changed: below the warning size (parameter
  // 55 in MB, 32 MB when 0) the warning is logged and raised.
  void OnFileSpaceChange(const uint8_t* system_header, int32_t file_type, int64_t free_bytes,
                         uint32_t warning_megabytes);

  void SetServiceReady(bool ready) { service_ready_.store(ready ? 1 : 0, std::memory_order_release); }
  void SetCacheState(uint8_t state) { cache_state_.store(state, std::memory_order_release); }

 private:
  std::atomic<uint8_t> data_space_{0};
  std::atomic<uint8_t> index_space_{0};
  std::atomic<uint8_t> hash_space_{0};
  std::atomic<uint8_t> service_ready_{0};
  std::atomic<uint8_t> cache_state_{0};
};

}  // namespace trelun
