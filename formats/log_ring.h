#pragma once
// The two shared log rings: the trace ring, into which the server copies its
// log entries, and the redo ring, into which it copies redo records. The
// persistence service creates both and empties them into files. A ring is a
// 68-byte header followed by the data area from nFileHeaderSize to
// nFileTotalSize. The server is the only writer (it alone moves nWritePos),
// the persistence service the only reader (it alone moves nReadPos); each
// copies the bytes before it stores its position, and the writer keeps 128
// bytes between its position and the reader's, so a full ring never looks
// empty. The ring is empty when the two positions are equal.
#include <cstddef>
#include <cstdint>

namespace trelun::formats {

inline constexpr const char* kTraceRingName = "Global\\TrelunSysTraceFile";
inline constexpr const char* kRedoRingName = "Global\\TrelunSysLogFile";
inline constexpr const char* kTraceEventName = "Global\\TrelunSysTraceEvent";
inline constexpr const char* kRedoDataEventName = "Global\\TrelunSysLogEvent";
inline constexpr const char* kRedoRoomEventName = "Global\\TrelunSysLogEmptyEvent";

inline constexpr char kLogRingMagic[4] = {'Q', 'K', 'M', 'T'};

#pragma pack(push, 1)
struct LogRingHeader {
  char magic[4];             // "QKMT"
  int32_t nFileTotalSize;    // size of the ring; the data area ends here
  int32_t nFileHeaderSize;   // 68; the data area starts here
  int32_t redoSkipBytes;     // redo: ring bytes the redo reader discards when it starts
  int32_t redoShortestFill;  // redo: shortest time in seconds a redo log group took to fill
  int32_t redoLongestFill;   // redo: longest such time
  uint8_t ringKind;          // RingKind
  uint8_t redoRequest;       // redo: 1 asks the reader to flush its file, 2 to seal the open group
  uint8_t redoWriting;       // redo: RedoWriting, the state of the record the server copies
  uint8_t redoNextGroupBusy; // redo: the next redo log group is not yet free
  int32_t nWritePos;         // next byte the writer fills
  int32_t nReadPos;          // next byte the reader takes
  int64_t redoHighestStamp;  // redo: highest record timestamp written so far
  uint64_t redoGroupStart;   // redo: file time at which the open group was begun
  uint32_t redoGroupNumber;  // redo: sequence number of the open group
  uint32_t redoGroupSize;    // redo: bytes in the current redo log file
  uint32_t serverProcessId;  // trace: the attached server's process id;
                             // redo: the last archived group's number
  uint8_t redoDataError;     // redo: 1 when the reader found bytes that are no record
  uint8_t padding[3];
};
#pragma pack(pop)

static_assert(offsetof(LogRingHeader, magic) == 0);
static_assert(offsetof(LogRingHeader, nFileTotalSize) == 4);
static_assert(offsetof(LogRingHeader, nFileHeaderSize) == 8);
static_assert(offsetof(LogRingHeader, redoSkipBytes) == 12);
static_assert(offsetof(LogRingHeader, redoShortestFill) == 16);
static_assert(offsetof(LogRingHeader, redoLongestFill) == 20);
static_assert(offsetof(LogRingHeader, ringKind) == 24);
static_assert(offsetof(LogRingHeader, redoRequest) == 25);
static_assert(offsetof(LogRingHeader, redoWriting) == 26);
static_assert(offsetof(LogRingHeader, redoNextGroupBusy) == 27);
static_assert(offsetof(LogRingHeader, nWritePos) == 28);
static_assert(offsetof(LogRingHeader, nReadPos) == 32);
static_assert(offsetof(LogRingHeader, redoHighestStamp) == 36);
static_assert(offsetof(LogRingHeader, redoGroupStart) == 44);
static_assert(offsetof(LogRingHeader, redoGroupNumber) == 52);
static_assert(offsetof(LogRingHeader, redoGroupSize) == 56);
static_assert(offsetof(LogRingHeader, serverProcessId) == 60);
static_assert(offsetof(LogRingHeader, redoDataError) == 64);
static_assert(sizeof(LogRingHeader) == 68);

inline constexpr int32_t kLogRingHeaderSize = sizeof(LogRingHeader);
// The gap the writer always leaves behind the reader's position.
inline constexpr int32_t kRingGap = 128;

enum class RingKind : uint8_t { kTrace = 1, kRedo = 2 };

// redoNextGroupBusy: the group after the open one is free, not yet free, or
// the redo reader waits for it to become free (it takes no ring bytes until
// it is: the writers' bytes stay in the ring).
inline constexpr uint8_t kRedoNextGroupFree = 0;
inline constexpr uint8_t kRedoNextGroupNotFree = 1;
inline constexpr uint8_t kRedoNextGroupWaitedFor = 2;

// redoWriting. The server raises it to copying before a record's first
// byte and lowers it after the last, so a 1 that outlives the server marks
// a record it did not finish. A server that finds 1 as it attaches makes it
// abandoned before it writes anything, and the persistence service then cuts
// the record off at the last whole-record boundary (of the ring, or of the
// group file when part of the record was taken already) and lowers the byte
// to idle; only then does the new server write. So no byte of a new server
// is ever taken for the rest of a dead server's record.
enum class RedoWriting : uint8_t { kIdle = 0, kCopying = 1, kAbandoned = 2 };

inline constexpr int32_t kTraceRingSize = 0x100000;
inline constexpr int32_t kRedoRingSize = 0x400000;

}  // namespace trelun::formats
