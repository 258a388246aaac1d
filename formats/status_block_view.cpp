/*
 * Reads and writes the shared status block in place, through a base pointer and offsets taken from
 * the packed struct. Fields that hand over a turn go through Byte and Word as atomics, the rest
 * through the memcpy pair Read and Write. A sender therefore writes its plain fields first and
 * stores the publishing byte last, and a receiver loads that byte before it reads the fields. The
 * durable redo count doubles as a futex word, so threads of several processes can sleep on it
 * until a publish or the end of the drain wakes them.
 */
#include "formats/status_block_view.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "core/text/text_field.h"
#include "formats/redo_durable_lanes.h"
#include "platform/service/process_identity.h"
#include "platform/utf8_char.h"

namespace trelun::formats {
namespace {

// Turns an offset within the command slot into a block offset: SlotCommand at 34 gives 37 + 34 =
// 71.
constexpr size_t SlotFieldOffset(size_t field) { return kSlotOffset + field; }
constexpr size_t ProgressFieldOffset(size_t field) { return kProgressOffset + field; }

constexpr size_t kCommandOffset = offsetof(StorageMemFile, FlashbackCommand);
constexpr size_t kPresenceOffset = offsetof(StorageMemFile, ServerPresence);
constexpr size_t kRedoDrainOffset = offsetof(StorageMemFile, RedoDrainRunning);
constexpr size_t kStandbyCountOffset = offsetof(StorageMemFile, StandbyTargetCount);
constexpr size_t kRedoAlarmOffset = offsetof(StorageMemFile, RedoAlarm);
constexpr size_t kRedoDurableOffset = offsetof(StorageMemFile, RedoDurableBytes);
constexpr size_t kRedoTakenOffset = offsetof(StorageMemFile, RedoTakenBytes);
constexpr size_t kRedoSleepersOffset = offsetof(StorageMemFile, RedoDurableSleepers);
constexpr size_t kRecoveryPidOffset = offsetof(StorageMemFile, RecoveryServerPid);
constexpr size_t kRecoveryDoneOffset = offsetof(StorageMemFile, RecoveryDone);
constexpr size_t kRecoveryTotalOffset = offsetof(StorageMemFile, RecoveryTotal);
constexpr size_t kRecoveryPhaseOffset = offsetof(StorageMemFile, RecoveryPhase);
static_assert(std::endian::native == std::endian::little, "the durable count's low half is its first word");
constexpr size_t kSlotCommandOffset = SlotFieldOffset(offsetof(StorageCommandSlot, SlotCommand));
constexpr size_t kSlotBusyOffset = SlotFieldOffset(offsetof(StorageCommandSlot, SlotBusy));
constexpr size_t kProgressTextBytes = sizeof(StorageProgress::ProgressText);
constexpr uint32_t kLongestWaitMillis = 60000;
// The futex wake count is a signed int, so its largest value means every sleeper.
constexpr int kWakeAll = INT_MAX;

// The longest prefix of text that fits `room` bytes without splitting a
// UTF-8 character.
size_t CutOnCharacter(std::string_view text, size_t room) {
  if (text.size() <= room) return text.size();
  // text[end] is the first byte dropped. While it is a continuation byte the cut lies inside a
  // character, so the cut moves back to that character's lead byte, which is dropped too. With
  // room 127 and a two-byte character at 126 and 127, end goes from 127 to 126. The index is in
  // range because the text is longer than room here.
  size_t end = room;
  while (end > 0 && platform::IsUtf8Continuation(static_cast<uint8_t>(text[end]))) --end;
  return end;
}

}  // namespace

std::array<std::byte, kStatusHeaderSize> NewStatusBlockImage(int32_t process_id) {
  // Value initialisation zeroes the rest, and zero is the resting value there: command slot free,
  // flashback idle, presence none, no redo alarm, both redo counts at 0.
  StorageMemFile header{};
  header.TotalSize = kStatusBlockSize;
  header.HeaderSize = kStatusHeaderSize;
  header.CopyAreaOffset = kStatusHeaderSize;
  header.WaitMillis = kDefaultWaitMillis;
  // This is the one state that must not stay zero, since 0 means the server is running.
  header.Progress.StorageState = static_cast<int32_t>(StorageState::kLoading);
  header.ProcessId = process_id;
  std::array<std::byte, kStatusHeaderSize> image;
  std::memcpy(image.data(), &header, sizeof header);
  return image;
}

int32_t ProgressMegabytes(int64_t bytes) {
  if (bytes <= 0) return 0;
  // Division drops the fraction, so 1572864 bytes give 1 and 1048575 give 0. The limit is applied
  // in 64 bits, before the narrowing cast, so a huge count cannot wrap to a negative figure.
  return static_cast<int32_t>(std::min<int64_t>(bytes / 1048576, kProgressMegabyteLimit));
}

StatusBlockView::StatusBlockView(std::byte* base, size_t size) {
  // The redo counts are atomic words only at 8-byte aligned addresses.
  const bool aligned = reinterpret_cast<uintptr_t>(base) % std::atomic_ref<uint64_t>::required_alignment == 0;
  // On refusal both members keep their defaults. The accessors use base_ without a check, so
  // callers test valid() first.
  if (base != nullptr && aligned && size >= static_cast<size_t>(kStatusHeaderSize)) {
    base_ = base;
    size_ = size;
  }
}

template <typename T>
T StatusBlockView::Read(size_t offset) const {
  // Packed fields may lie at addresses their type is not aligned for, such as the 8-byte
  // LastBackupNumber at 219. Copying bytes avoids a misaligned access, but gives no atomicity or
  // ordering.
  T value;
  std::memcpy(&value, base_ + offset, sizeof value);
  return value;
}

// Const because the view itself does not change, only the mapping it points to; the same holds for
// the public setters.
template <typename T>
void StatusBlockView::Write(size_t offset, T value) const {
  std::memcpy(base_ + offset, &value, sizeof value);
}

std::atomic_ref<uint8_t> StatusBlockView::Byte(size_t offset) const {
  return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(base_ + offset));
}

// The offset must be a multiple of 8, as 232, 240, 256 and 264 are; together with the aligned base
// this meets the requirement of atomic_ref.
std::atomic_ref<uint64_t> StatusBlockView::Word(size_t offset) const {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(base_ + offset));
}

bool StatusBlockView::HeaderWritten() const {
  return Read<int32_t>(offsetof(StorageMemFile, TotalSize)) == kStatusBlockSize &&
         Read<int32_t>(offsetof(StorageMemFile, HeaderSize)) == kStatusHeaderSize;
}

uint8_t StatusBlockView::StateByte() const {
  // In a zero-filled block this byte is 0, which would read as a running server. The header sizes
  // are 0 as well, so the check below turns the answer into loading.
  uint8_t state = Byte(kStateWordOffset).load(std::memory_order_acquire);
  return HeaderWritten() ? state : static_cast<uint8_t>(StorageState::kLoading);
}

// Stores just the low byte at offset 215; the upper three bytes of the word stay as the creator
// left them, zero in a new image. Release makes progress fields written earlier visible to whoever
// loads the new state.
void StatusBlockView::SetState(StorageState state) const {
  Byte(kStateWordOffset).store(static_cast<uint8_t>(state), std::memory_order_release);
}

ServerPresence StatusBlockView::Presence() const {
  return static_cast<ServerPresence>(Byte(kPresenceOffset).load(std::memory_order_acquire));
}

void StatusBlockView::SetPresence(ServerPresence presence) const {
  Byte(kPresenceOffset).store(static_cast<uint8_t>(presence), std::memory_order_release);
}

bool StatusBlockView::ReplacePresence(ServerPresence expected, ServerPresence desired) const {
  auto old_value = static_cast<uint8_t>(expected);
  // The strong form does not fail spuriously, so false means that another value was found. That
  // value lands in the local old_value and is not passed on.
  return Byte(kPresenceOffset).compare_exchange_strong(old_value, static_cast<uint8_t>(desired),
                                                       std::memory_order_acq_rel);
}

uint8_t StatusBlockView::FlashbackCommandByte() const {
  return Byte(kCommandOffset).load(std::memory_order_acquire);
}

// The file number, stamp and result are plain copies, so the side that hands over writes them
// before this store. Set afterwards, they could be missed by a reader that already sees the
// command.
void StatusBlockView::SetFlashbackCommand(FlashbackCommand command) const {
  Byte(kCommandOffset).store(static_cast<uint8_t>(command), std::memory_order_release);
}

bool StatusBlockView::ReplaceFlashbackCommand(FlashbackCommand expected, FlashbackCommand desired) const {
  auto old_value = static_cast<uint8_t>(expected);
  return Byte(kCommandOffset).compare_exchange_strong(old_value, static_cast<uint8_t>(desired),
                                                      std::memory_order_acq_rel);
}

int32_t StatusBlockView::FlashbackResult() const { return Read<int32_t>(offsetof(StorageMemFile, FlashbackResult)); }
void StatusBlockView::SetFlashbackResult(int32_t result) const {
  Write(offsetof(StorageMemFile, FlashbackResult), result);
}
uint8_t StatusBlockView::FlashbackFile() const { return Read<uint8_t>(offsetof(StorageMemFile, FlashbackFile)); }
void StatusBlockView::SetFlashbackFile(uint8_t file) const { Write(offsetof(StorageMemFile, FlashbackFile), file); }
int64_t StatusBlockView::FlashbackStamp() const { return Read<int64_t>(offsetof(StorageMemFile, FlashbackStamp)); }
void StatusBlockView::SetFlashbackStamp(int64_t stamp) const {
  Write(offsetof(StorageMemFile, FlashbackStamp), stamp);
}

uint32_t StatusBlockView::WaitMillis() const {
  int32_t ms = Read<int32_t>(offsetof(StorageMemFile, WaitMillis));
  // A value out of range is replaced, not clamped: 60000 stays, while 60001, 0 and -5 all give
  // 100.
  if (ms < 1 || static_cast<uint32_t>(ms) > kLongestWaitMillis) return kDefaultWaitMillis;
  return static_cast<uint32_t>(ms);
}

void StatusBlockView::SetWaitMillis(int32_t ms) const { Write(offsetof(StorageMemFile, WaitMillis), ms); }

std::span<std::byte> StatusBlockView::CopyArea() const {
  // Both fields are read once into locals, so the values checked are the values used even if
  // another process changes them meanwhile.
  int32_t offset = Read<int32_t>(offsetof(StorageMemFile, CopyAreaOffset));
  int32_t total = Read<int32_t>(offsetof(StorageMemFile, TotalSize));
  // An offset below 487 would let a file head overwrite the fixed part. Past this test both
  // numbers are positive, so the casts to size_t keep their values.
  if (offset < kStatusHeaderSize || total <= offset) return {};
  // The smaller bound wins. A full mapping gives 263168 - 487 = 262681 bytes; a mapping of 4096
  // bytes with the same fields gives 3609.
  size_t end = std::min(static_cast<size_t>(total), size_);
  if (static_cast<size_t>(offset) >= end) return {};
  return {base_ + offset, end - static_cast<size_t>(offset)};
}

bool StatusBlockView::RedoDrainRunning() const { return Byte(kRedoDrainOffset).load(std::memory_order_acquire) == 1; }
void StatusBlockView::SetRedoDrainRunning(bool running) const {
  // The flag goes down before the wake, so a woken thread that checks it finds the drain stopped.
  // The durable count does not change here, so the flag is what tells this wake from a publish.
  Byte(kRedoDrainOffset).store(running ? 1 : 0, std::memory_order_seq_cst);
  // A committer asleep on the count learns that nothing will raise it.
  if (!running) platform::FutexWake(DurableWord(), kWakeAll);
}

RedoAlarm StatusBlockView::RedoAlarmState() const {
  return static_cast<RedoAlarm>(Byte(kRedoAlarmOffset).load(std::memory_order_acquire));
}
void StatusBlockView::SetRedoAlarm(RedoAlarm alarm) const {
  Byte(kRedoAlarmOffset).store(static_cast<uint8_t>(alarm), std::memory_order_release);
}

uint64_t StatusBlockView::RedoDurableBytes() const {
  return Word(kRedoDurableOffset).load(std::memory_order_acquire);
}
void StatusBlockView::PublishRedoDurableBytes(uint64_t count) const {
  // Sequentially consistent: the store comes before the sleepers are read,
  // as the counted wake needs. One thread publishes, so the count before
  // the exchange bounds the ends this publish reaches.
  const uint64_t before = Word(kRedoDurableOffset).exchange(count, std::memory_order_seq_cst);
  // The lanes must cover DurableLaneOf(end) for every end passed between the two counts. When the
  // count goes from 1000 to 5000, a waiter for 3000 has to be woken, or it would sleep on until a
  // later wake or its deadline.
  platform::CountedFutexWakeLanes(DurableWord(), SleepersWord(), kWakeAll, DurableLanesBetween(before, count));
}
// The caller loads the count, tests its condition and passes that same count as seen. If a publish
// comes in between, the word no longer matches and the wait does not sleep through it.
void StatusBlockView::WaitRedoDurableChange(uint64_t seen, const platform::WaitDeadline& deadline) const {
  // The futex compares only the low half; a publish always changes it (a
  // ring never holds 4 GiB between two publishes).
  (void)platform::CountedFutexWait(DurableWord(), static_cast<uint32_t>(seen), SleepersWord(),
                                   deadline);  // every outcome sends the caller back to its check
}
// The end chooses only the lane to sleep in; the word is still compared with seen, so seen must be
// the count the caller just tested against end.
void StatusBlockView::WaitRedoDurableReach(uint64_t seen, uint64_t end, const platform::WaitDeadline& deadline) const {
  (void)platform::CountedFutexWaitLanes(DurableWord(), static_cast<uint32_t>(seen), DurableLaneOf(end),
                                        SleepersWord(), deadline);  // every outcome sends the caller back to its check
}
// Addresses the low 32 bits of the 64-bit count, which come first in little-endian order. A futex
// works on a 32-bit word.
uint32_t* StatusBlockView::DurableWord() const { return reinterpret_cast<uint32_t*>(base_ + kRedoDurableOffset); }
uint32_t* StatusBlockView::SleepersWord() const { return reinterpret_cast<uint32_t*>(base_ + kRedoSleepersOffset); }
uint64_t StatusBlockView::RedoTakenBytes() const { return Word(kRedoTakenOffset).load(std::memory_order_acquire); }
void StatusBlockView::SetRedoTakenBytes(uint64_t count) const {
  Word(kRedoTakenOffset).store(count, std::memory_order_release);
}

StatusBlockView::RecoveryProgress StatusBlockView::ReadRecoveryProgress() const {
  RecoveryProgress progress;
  // The phase is stored last and loaded first, so the other fields are at least as new as the
  // phase returned. They may already come from a later publish, as the four loads are not one
  // snapshot.
  progress.phase = static_cast<RecoveryPhase>(Byte(kRecoveryPhaseOffset).load(std::memory_order_acquire));
  progress.server_pid = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_ + kRecoveryPidOffset))
                            .load(std::memory_order_acquire);
  progress.done = Word(kRecoveryDoneOffset).load(std::memory_order_acquire);
  progress.total = Word(kRecoveryTotalOffset).load(std::memory_order_acquire);
  return progress;
}

void StatusBlockView::PublishRecoveryProgress(const RecoveryProgress& progress) const {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_ + kRecoveryPidOffset))
      .store(progress.server_pid, std::memory_order_release);
  // Total goes before done, and the reader loads them the other way round. After 0 of 0, a publish
  // of 5 of 10 therefore cannot be read as 5 of 0.
  Word(kRecoveryTotalOffset).store(progress.total, std::memory_order_release);
  Word(kRecoveryDoneOffset).store(progress.done, std::memory_order_release);
  Byte(kRecoveryPhaseOffset).store(static_cast<uint8_t>(progress.phase), std::memory_order_release);
}

uint8_t StatusBlockView::StandbyTargetCount() const {
  return Byte(kStandbyCountOffset).load(std::memory_order_acquire);
}
void StatusBlockView::SetStandbyTargetCount(uint8_t count) const {
  Byte(kStandbyCountOffset).store(count, std::memory_order_release);
}

uint8_t StatusBlockView::SlotCommand() const { return Byte(kSlotCommandOffset).load(std::memory_order_acquire); }
void StatusBlockView::SetSlotCommand(uint8_t command) const {
  Byte(kSlotCommandOffset).store(command, std::memory_order_release);
}
// On success the release half publishes the arguments written before, and the acquire half shows
// the fields the other side left. A failed exchange alters just the local copy of expected.
bool StatusBlockView::ReplaceSlotCommand(uint8_t expected, uint8_t desired) const {
  return Byte(kSlotCommandOffset).compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
}
uint8_t StatusBlockView::SlotBusy() const { return Byte(kSlotBusyOffset).load(std::memory_order_acquire); }
void StatusBlockView::SetSlotBusy(bool busy) const {
  Byte(kSlotBusyOffset).store(busy ? 1 : 0, std::memory_order_release);
}

// Copies all 42 bytes without ordering, so load SlotCommand first and act on that value; the
// command byte inside the copy gives no guarantee for the fields around it.
StorageCommandSlot StatusBlockView::ReadSlot() const { return Read<StorageCommandSlot>(kSlotOffset); }

void StatusBlockView::WriteSlotArguments(const StorageCommandSlot& slot) const {
  // The marks after the command byte belong to their own writers.
  std::memcpy(base_ + kSlotOffset, &slot, offsetof(StorageCommandSlot, SlotCommand));
}

void StatusBlockView::SetSlotResult(uint8_t result) const {
  Write(SlotFieldOffset(offsetof(StorageCommandSlot, SlotResult)), result);
}
void StatusBlockView::SetSlotFlag(uint8_t flag) const {
  Write(SlotFieldOffset(offsetof(StorageCommandSlot, SlotFlag)), flag);
}
void StatusBlockView::SetSlotFile(uint8_t file) const {
  Write(SlotFieldOffset(offsetof(StorageCommandSlot, SlotFile)), file);
}

void StatusBlockView::SetProgressText(std::string_view text) const {
  char field[kProgressTextBytes] = {};
  // One byte is kept back for the terminating NUL, so at most 127 bytes of text are stored.
  size_t length = CutOnCharacter(text, kProgressTextBytes - 1);
  std::memcpy(field, text.data(), length);
  // The whole zero-padded field is written, so a shorter text leaves no tail of a longer one
  // behind.
  std::memcpy(base_ + ProgressFieldOffset(offsetof(StorageProgress, ProgressText)), field, sizeof field);
}

std::string StatusBlockView::ProgressText() const {
  char field[kProgressTextBytes];
  // The text is parsed from a private copy, so its length cannot change under the parser when
  // another process writes a new text.
  std::memcpy(field, base_ + ProgressFieldOffset(offsetof(StorageProgress, ProgressText)), sizeof field);
  return std::string(ReadTextField(field));
}

// A failed job passes -1 as total and its error code as done, so readers look at the total before
// they take done as an amount.
void StatusBlockView::SetProgressFigures(int32_t total, int32_t done) const {
  Write(ProgressFieldOffset(offsetof(StorageProgress, ProgressTotal)), total);
  Write(ProgressFieldOffset(offsetof(StorageProgress, ProgressDone)), done);
}
int32_t StatusBlockView::ProgressTotal() const {
  return Read<int32_t>(ProgressFieldOffset(offsetof(StorageProgress, ProgressTotal)));
}
int32_t StatusBlockView::ProgressDone() const {
  return Read<int32_t>(ProgressFieldOffset(offsetof(StorageProgress, ProgressDone)));
}

int64_t StatusBlockView::LastBackupNumber() const { return Read<int64_t>(offsetof(StorageMemFile, LastBackupNumber)); }
void StatusBlockView::SetLastBackupNumber(int64_t number) const {
  Write(offsetof(StorageMemFile, LastBackupNumber), number);
}
int32_t StatusBlockView::ProcessId() const { return Read<int32_t>(offsetof(StorageMemFile, ProcessId)); }
void StatusBlockView::SetProcessId(int32_t pid) const { Write(offsetof(StorageMemFile, ProcessId), pid); }

bool StatusBlockView::PersistenceServiceAlive() const {
  int32_t pid = ProcessId();
  platform::ProcessIdentity identity;
  // The pid of a block never filled in is 0 and is refused before the lookup. Only the success of
  // the lookup counts; the identity it fills is not compared with anything.
  return pid > 0 && platform::ReadProcessIdentity(pid, &identity);
}

}  // namespace trelun::formats
