#pragma once
// The bytes of the system file that the server and the persistence service
// hand each other across the mapping: the header's loading, changed,
// forbid-save and disk-warning flags and its StorageCommand, a block's dirty
// flag, a kind's changed flag and a file record's command byte. Each is
// stored with release after the change it announces and loaded with
// acquire, so the other side that sees the flag also sees the change. The
// saver takes a dirty flag with an exchange before it copies the block: a
// change made during the copy sets the flag again and is saved next time.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "formats/system_file.h"
#include "formats/system_file_records.h"

namespace trelun {

enum class HeaderFlag : uint16_t {
  kLoading = offsetof(SystemFileHeader, loading),
  kChanged = offsetof(SystemFileHeader, changed),
  kStorageCommand = offsetof(SystemFileHeader, storage_command),
  kForbidSave = offsetof(SystemFileHeader, forbid_save),
  kTableDiskWarning = offsetof(SystemFileHeader, table_disk_warning),
  kIndexDiskWarning = offsetof(SystemFileHeader, index_disk_warning),
};

inline std::atomic_ref<uint8_t> SharedByte(uint8_t* base, size_t offset) {
  return std::atomic_ref<uint8_t>(base[offset]);
}

inline uint8_t LoadHeaderFlag(uint8_t* header, HeaderFlag flag) {
  return SharedByte(header, static_cast<size_t>(flag)).load(std::memory_order_acquire);
}
inline void PublishHeaderFlag(uint8_t* header, HeaderFlag flag, uint8_t value) {
  SharedByte(header, static_cast<size_t>(flag)).store(value, std::memory_order_release);
}
inline uint8_t ExchangeHeaderFlag(uint8_t* header, HeaderFlag flag, uint8_t value) {
  return SharedByte(header, static_cast<size_t>(flag)).exchange(value, std::memory_order_acq_rel);
}

inline bool IsBlockDirty(uint8_t* block) {
  return SharedByte(block, offsetof(SystemBlockHead, dirty)).load(std::memory_order_acquire) != 0;
}
inline void MarkBlockDirty(uint8_t* block) {
  SharedByte(block, offsetof(SystemBlockHead, dirty)).store(1, std::memory_order_release);
}
// The saver's side: true when the block was dirty; the flag is clear from
// now on, so any later change marks it again.
inline bool TakeBlockDirty(uint8_t* block) {
  return SharedByte(block, offsetof(SystemBlockHead, dirty)).exchange(0, std::memory_order_acq_rel) != 0;
}

inline std::atomic_ref<uint8_t> KindChangedFlag(uint8_t* header, OBJECTID kind) {
  return SharedByte(header, ObjectMapEntryOffset(kind) + offsetof(ObjectMapEntry, changed));
}

inline uint8_t LoadFileCommand(uint8_t* file_record) {
  return SharedByte(file_record, offsetof(QuoltFileRecord, file_command)).load(std::memory_order_acquire);
}
inline void PostFileCommand(uint8_t* file_record, uint8_t command) {
  SharedByte(file_record, offsetof(QuoltFileRecord, file_command)).store(command, std::memory_order_release);
}

}  // namespace trelun
