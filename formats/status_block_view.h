#pragma once
// Access to a mapped status block by the rules every process follows:
//   - each field has one writer at a time (see the protocol of each field);
//   - the bytes that hand a turn to the other side (FlashbackCommand,
//     ServerPresence, the redo-drain flag, the redo alarm, SlotCommand, SlotBusy and the
//     state word) are stored with release and loaded with acquire, so the
//     fields written before them are seen by whoever sees them;
//   - every other field is read and written whole with memcpy (many sit at
//     odd offsets) and is published by one of those bytes;
//   - the state word is written and read as its low byte (values 0 to 3);
//   - the two redo counts are 8-byte aligned words stored with release and
//     loaded with acquire, never torn (a view needs an 8-byte aligned base).
// Values that another process wrote and that steer lengths or waits
// (CopyAreaOffset, TotalSize, WaitMillis) are checked before use.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/status_block.h"
#include "platform/futex.h"

namespace trelun::formats {

// The fixed part of a new block, with the state word at "loading": the
// persistence service creates the region with these bytes in place, so no
// process ever reads a zero-filled new block as "server running".
std::array<std::byte, kStatusHeaderSize> NewStatusBlockImage(int32_t process_id);

// Whole megabytes of a byte count for the progress record, at most
// kProgressMegabyteLimit (negative counts give 0).
int32_t ProgressMegabytes(int64_t bytes);

class StatusBlockView {
 public:
  StatusBlockView() = default;
  // A view of a mapping of size bytes; it stays empty (valid() false) when
  // the mapping is too small for the fixed part or not 8-byte aligned.
  StatusBlockView(std::byte* base, size_t size);

  bool valid() const { return base_ != nullptr; }
  size_t mapping_size() const { return size_; }
  // True once TotalSize and HeaderSize hold the layout's values.
  bool HeaderWritten() const;

  // The state word; a block whose header is not written reads as loading.
  uint8_t StateByte() const;
  void SetState(StorageState state) const;

  ServerPresence Presence() const;
  void SetPresence(ServerPresence presence) const;
  // Changes the presence only from `expected`; false when it held another value.
  bool ReplacePresence(ServerPresence expected, ServerPresence desired) const;

  uint8_t FlashbackCommandByte() const;
  void SetFlashbackCommand(FlashbackCommand command) const;
  bool ReplaceFlashbackCommand(FlashbackCommand expected, FlashbackCommand desired) const;
  int32_t FlashbackResult() const;
  void SetFlashbackResult(int32_t result) const;
  uint8_t FlashbackFile() const;
  void SetFlashbackFile(uint8_t file) const;
  int64_t FlashbackStamp() const;
  void SetFlashbackStamp(int64_t stamp) const;
  // One round of the exchange in ms: the stored value when it lies within
  // 1..60000, else the default of 100.
  uint32_t WaitMillis() const;
  void SetWaitMillis(int32_t ms) const;
  // The copy area as far as both the block's fields and the mapping allow;
  // empty when the fields point outside the mapping.
  std::span<std::byte> CopyArea() const;

  bool RedoDrainRunning() const;
  void SetRedoDrainRunning(bool running) const;
  RedoAlarm RedoAlarmState() const;
  void SetRedoAlarm(RedoAlarm alarm) const;
  // Redo ring bytes synced to the redo log (see RedoDurableBytes); the
  // persistence service publishes a count only after its sync returned.
  uint64_t RedoDurableBytes() const;
  // Stores the count and wakes the threads asleep in WaitRedoDurableChange
  // and those in WaitRedoDurableReach whose end it may have passed.
  void PublishRedoDurableBytes(uint64_t count) const;
  // Sleeps while the durable count still reads `seen`, until the deadline;
  // woken by a publish or by the drain flag going down. Callers re-check
  // their condition: a wake may be spurious.
  void WaitRedoDurableChange(uint64_t seen, const platform::WaitDeadline& deadline) const;
  // The same for a waiter of the count `end` (redo_durable_lanes.h): a
  // publish that stays below `end` lets it sleep on.
  void WaitRedoDurableReach(uint64_t seen, uint64_t end, const platform::WaitDeadline& deadline) const;
  // Redo ring bytes the persistence service has taken from the ring.
  uint64_t RedoTakenBytes() const;
  void SetRedoTakenBytes(uint64_t count) const;
  uint8_t StandbyTargetCount() const;
  void SetStandbyTargetCount(uint8_t count) const;

  uint8_t SlotCommand() const;
  void SetSlotCommand(uint8_t command) const;
  bool ReplaceSlotCommand(uint8_t expected, uint8_t desired) const;
  uint8_t SlotBusy() const;
  void SetSlotBusy(bool busy) const;
  // The slot's other fields, as published by SlotCommand.
  StorageCommandSlot ReadSlot() const;
  // The fields before the command byte.
  void WriteSlotArguments(const StorageCommandSlot& slot) const;
  void SetSlotResult(uint8_t result) const;
  void SetSlotFlag(uint8_t flag) const;
  void SetSlotFile(uint8_t file) const;

  // The progress text, cut to fit on a UTF-8 character boundary.
  void SetProgressText(std::string_view text) const;
  std::string ProgressText() const;
  void SetProgressFigures(int32_t total, int32_t done) const;
  int32_t ProgressTotal() const;
  int32_t ProgressDone() const;

  // The server's start-up recovery (StorageMemFile::RecoveryPhase).
  struct RecoveryProgress {
    uint32_t server_pid = 0;
    RecoveryPhase phase = RecoveryPhase::kNone;
    uint64_t done = 0;
    uint64_t total = 0;
  };
  RecoveryProgress ReadRecoveryProgress() const;
  void PublishRecoveryProgress(const RecoveryProgress& progress) const;

  int64_t LastBackupNumber() const;
  void SetLastBackupNumber(int64_t number) const;
  int32_t ProcessId() const;
  void SetProcessId(int32_t pid) const;
  // True while the process named by ProcessId runs (a persistence service
  // that died leaves its pid behind).
  bool PersistenceServiceAlive() const;

 private:
  template <typename T>
  T Read(size_t offset) const;
  template <typename T>
  void Write(size_t offset, T value) const;
  std::atomic_ref<uint8_t> Byte(size_t offset) const;
  std::atomic_ref<uint64_t> Word(size_t offset) const;
  uint32_t* DurableWord() const;
  uint32_t* SleepersWord() const;

  std::byte* base_ = nullptr;
  size_t size_ = 0;
};

}  // namespace trelun::formats
