#pragma once
// The storage status block "Global\StorageMemFile": the one place where the
// persistence service, the server, the client libraries and the tools meet
// without a connection. It carries the state word and progress record, the
// flashback exchange with the server, the server-presence flag, the command
// slot for jobs, and the copy area that receives a file head.
//
// Little-endian, packed; the persistence service creates it. Which side may
// write which field, and how, is in status_block_view.h.
#include <cstddef>
#include <cstdint>

namespace trelun::formats {

inline constexpr const char* kStatusBlockName = "Global\\StorageMemFile";
inline constexpr const char* kFlashbackRequestEventName = "Global\\TrelunSysFlashBackEvent";
inline constexpr const char* kFlashbackAnswerEventName = "Global\\TrelunSysFlashBackEnd";

#pragma pack(push, 1)

// The 42-byte command slot: the server's arguments, then the job code that
// publishes them; the persistence service's result and done mark.
struct StorageCommandSlot {
  uint32_t PeerAddress;  // IPv4 address of the peer node, host byte order
  uint32_t PeerValue;    // second value of a job
  int64_t SlotStamp;     // stamp handed to the checkpoint save
  int64_t SlotValue2;
  int32_t SlotValue3;
  int32_t SlotValue4;
  uint16_t PeerPort;
  uint8_t SlotCommand;  // 0 free, a job code, 12 checkpoint written, 1 done
  uint8_t SlotResult;
  uint8_t SlotBusy;  // 1 while a job replaces the data: the main loop then serves only the slot
  uint8_t SlotFlag;  // job flag; backups write into it
  uint8_t SlotFile;  // file number or kind of a job
  uint8_t reserved[3];
};

// The 140-byte progress record with the state word at its end.
struct StorageProgress {
  char ProgressText[128];  // UTF-8, NUL-terminated
  int32_t ProgressTotal;   // MB or percent; -1 when the job failed
  int32_t ProgressDone;    // same unit; the error code when ProgressTotal is -1
  int32_t StorageState;    // see StorageState; only its low byte is ever written
};

// The fixed part (487 bytes); the copy area follows it.
struct StorageMemFile {
  int32_t TotalSize;        // 0x40400
  int32_t HeaderSize;       // 487
  int32_t CopyAreaOffset;   // 487
  int32_t reserved12;
  int32_t WaitMillis;       // one round of the flashback exchange, ms
  int32_t FlashbackResult;  // 0 done, 1610 unanswered, 1612 copy area too small, ...
  int64_t FlashbackStamp;   // stamp of the save that asks
  uint8_t FlashbackCommand; // 0 idle, 3 copy a file head, 32 presence ping
  uint8_t FlashbackFile;    // file number of a head-copy request (1 = system file)
  uint8_t ServerPresence;   // 0 none, 1 attached and answering, 2 did not answer
  uint8_t RedoDrainRunning; // 1 while the persistence service's redo drain runs
  uint8_t StandbyTargetCount;
  StorageCommandSlot CommandSlot;
  StorageProgress Progress;
  int64_t LastBackupNumber;  // number of the last backup file; 0 when none waits
  int32_t ProcessId;         // the persistence service's process id
  uint8_t RedoAlarm;         // RedoAlarm: why the redo log does not advance; 0 when it does
  // Redo ring bytes, counted from the ring's creation, that the persistence
  // service has written to the redo log and synced: raised only after the
  // sync returned, so a record whose end lies at or below it is on disk.
  uint64_t RedoDurableBytes;
  // Redo ring bytes, counted the same way, that the persistence service has
  // taken from the ring; stored before the read position moves past them.
  uint64_t RedoTakenBytes;
  // Threads (of any process) asleep until RedoDurableBytes changes; the
  // futex word they sleep on is the count's low half (offset 232).
  uint32_t RedoDurableSleepers;
  // The server's recovery from the redo log at its start, for a starter to
  // follow (a recovery can take minutes): the server's process id, the
  // steps done and the steps in all (0 while unknown), each an atomic
  // 64-bit word, and the phase (RecoveryPhase). The server writes them, the
  // phase last; a reader takes them for the process named.
  uint32_t RecoveryServerPid;
  uint64_t RecoveryDone;
  uint64_t RecoveryTotal;
  uint8_t RecoveryPhase;
  uint8_t reserved273[214];
};

#pragma pack(pop)

static_assert(offsetof(StorageCommandSlot, PeerAddress) == 0);
static_assert(offsetof(StorageCommandSlot, PeerValue) == 4);
static_assert(offsetof(StorageCommandSlot, SlotStamp) == 8);
static_assert(offsetof(StorageCommandSlot, SlotValue2) == 16);
static_assert(offsetof(StorageCommandSlot, SlotValue3) == 24);
static_assert(offsetof(StorageCommandSlot, SlotValue4) == 28);
static_assert(offsetof(StorageCommandSlot, PeerPort) == 32);
static_assert(offsetof(StorageCommandSlot, SlotCommand) == 34);
static_assert(offsetof(StorageCommandSlot, SlotResult) == 35);
static_assert(offsetof(StorageCommandSlot, SlotBusy) == 36);
static_assert(offsetof(StorageCommandSlot, SlotFlag) == 37);
static_assert(offsetof(StorageCommandSlot, SlotFile) == 38);
static_assert(sizeof(StorageCommandSlot) == 42);

static_assert(offsetof(StorageProgress, ProgressText) == 0);
static_assert(offsetof(StorageProgress, ProgressTotal) == 128);
static_assert(offsetof(StorageProgress, ProgressDone) == 132);
static_assert(offsetof(StorageProgress, StorageState) == 136);
static_assert(sizeof(StorageProgress) == 140);

static_assert(offsetof(StorageMemFile, TotalSize) == 0);
static_assert(offsetof(StorageMemFile, HeaderSize) == 4);
static_assert(offsetof(StorageMemFile, CopyAreaOffset) == 8);
static_assert(offsetof(StorageMemFile, reserved12) == 12);
static_assert(offsetof(StorageMemFile, WaitMillis) == 16);
static_assert(offsetof(StorageMemFile, FlashbackResult) == 20);
static_assert(offsetof(StorageMemFile, FlashbackStamp) == 24);
static_assert(offsetof(StorageMemFile, FlashbackCommand) == 32);
static_assert(offsetof(StorageMemFile, FlashbackFile) == 33);
static_assert(offsetof(StorageMemFile, ServerPresence) == 34);
static_assert(offsetof(StorageMemFile, RedoDrainRunning) == 35);
static_assert(offsetof(StorageMemFile, StandbyTargetCount) == 36);
static_assert(offsetof(StorageMemFile, CommandSlot) == 37);
static_assert(offsetof(StorageMemFile, CommandSlot) + offsetof(StorageCommandSlot, SlotCommand) == 71);
static_assert(offsetof(StorageMemFile, CommandSlot) + offsetof(StorageCommandSlot, SlotFile) == 75);
static_assert(offsetof(StorageMemFile, Progress) == 79);
static_assert(offsetof(StorageMemFile, Progress) + offsetof(StorageProgress, StorageState) == 215);
static_assert(offsetof(StorageMemFile, LastBackupNumber) == 219);
static_assert(offsetof(StorageMemFile, ProcessId) == 227);
static_assert(offsetof(StorageMemFile, RedoAlarm) == 231);
static_assert(offsetof(StorageMemFile, RedoDurableBytes) == 232);
static_assert(offsetof(StorageMemFile, RedoDurableBytes) % alignof(uint64_t) == 0, "one atomic word");
static_assert(offsetof(StorageMemFile, RedoTakenBytes) == 240);
static_assert(offsetof(StorageMemFile, RedoDurableSleepers) == 248);
static_assert(offsetof(StorageMemFile, RedoDurableSleepers) % alignof(uint32_t) == 0, "a futex word");
static_assert(offsetof(StorageMemFile, RecoveryServerPid) == 252);
static_assert(offsetof(StorageMemFile, RecoveryDone) == 256);
static_assert(offsetof(StorageMemFile, RecoveryDone) % alignof(uint64_t) == 0, "one atomic word");
static_assert(offsetof(StorageMemFile, RecoveryTotal) == 264);
static_assert(offsetof(StorageMemFile, RecoveryPhase) == 272);
static_assert(offsetof(StorageMemFile, reserved273) == 273);
static_assert(sizeof(StorageMemFile) == 487);

inline constexpr int32_t kStatusBlockSize = 0x40400;
inline constexpr int32_t kStatusHeaderSize = sizeof(StorageMemFile);
inline constexpr int32_t kDefaultWaitMillis = 100;
static_assert(kStatusBlockSize - kStatusHeaderSize == 262681, "the copy area of a file head");

// Block offsets of the fields that are read or written one at a time.
inline constexpr size_t kSlotOffset = offsetof(StorageMemFile, CommandSlot);
inline constexpr size_t kProgressOffset = offsetof(StorageMemFile, Progress);
inline constexpr size_t kStateWordOffset = kProgressOffset + offsetof(StorageProgress, StorageState);

// The state word (block offset 215).
enum class StorageState : uint8_t {
  kServerRunning = 0,    // the server has started (also: idle after a job)
  kLoading = 1,          // the persistence service loads the data, or a backup or restore runs
  kLoaded = 2,           // data loaded, persistence service running
  kServerAttaching = 3,  // the server has opened the block and is starting
};

// What the server's start-up recovery is doing (block offset 272).
enum class RecoveryPhase : uint8_t {
  kNone = 0,      // no recovery runs (or it has ended)
  kReading = 1,   // reading the redo log; done and total count its bytes
  kTakingBack = 2,  // taking statements back; done and total count them
  kApplying = 3,    // applying committed statements again
};

enum class ServerPresence : uint8_t {
  kNone = 0,        // never started, or stopped cleanly
  kAttached = 1,    // attached and answering
  kUnanswered = 2,  // did not answer a request or ping
};

enum class FlashbackCommand : uint8_t {
  kIdle = 0,
  kCopyHead = 3,  // copy file FlashbackFile's head and refresh its map pages' shadow halves
  kPing = 32,     // presence ping
};

// Why the persistence service's redo log writer cannot go on (byte 231).
enum class RedoAlarm : uint8_t {
  kNone = 0,
  kWriteFailed = 1,     // a write or sync of a group file failed; retried on every pass
  kGroupNotFree = 2,    // the next group cannot be reused yet
  kRingDamaged = 3,     // the ring held bytes that are no entry; the server restarts it
  kSyncFailed = 4,      // a sync of a group file failed: nothing more counts as durable until the service restarts
};

// SlotCommand values that are marks, not jobs.
inline constexpr uint8_t kSlotFree = 0;
inline constexpr uint8_t kSlotDone = 1;
inline constexpr uint8_t kSlotCheckpoint = 12;
inline constexpr bool IsSlotJob(uint8_t command) {
  return command != kSlotFree && command != kSlotDone && command != kSlotCheckpoint;
}

// Progress figures are whole megabytes, and never more than this.
inline constexpr int32_t kProgressMegabyteLimit = 0x40000000;

}  // namespace trelun::formats
