#pragma once
// The FIFO area of the block cache region: a ring of variable-size pieces
// that hold the copies of blocks larger than one 16 KiB cache block. The
// area begins with its header; each piece is a 32-byte head followed by
// the block image. Offsets are relative to the start of the area.
#include <cstddef>
#include <cstdint>

namespace trelun::formats {

inline constexpr char kFifoAreaTag[4] = {'Q', 'K', 'T', 'M'};
inline constexpr char kFifoPieceTag[4] = {'F', 'I', 'F', 'O'};
inline constexpr int64_t kFifoHeaderSize = 40;
inline constexpr int64_t kFifoPieceHeadSize = 32;
// A gap below this cannot hold a filler piece: the write position wraps.
inline constexpr int64_t kFifoSmallestGap = 33;
// A piece used this often survives one more reclaim round.
inline constexpr uint16_t kFifoBusyAccessCount = 800;

#pragma pack(push, 1)

struct FifoAreaHeader {
  char Tag[4];            // "QKTM", written last when formatted
  uint16_t FirstPiece;    // 40, the end of this header
  uint8_t SkipFlag;       // 1 after the scan passed a piece it could not reclaim
  uint8_t Reserved7;
  int64_t AreaSize;
  int64_t LastPiece;      // the newest piece carved, 0 = none
  int64_t ScanPosition;   // the oldest piece not yet reclaimed (0 = the first piece)
  int64_t WritePosition;  // where the next piece is carved
};

struct FifoPiece {
  char Tag[4];            // "FIFO"
  uint32_t DataSize;      // piece size - 32; 0 for a filler
  int64_t Next;           // the next piece in carving order, 0 for the newest
  uint32_t BlockNumber;   // 0 for a free or filler piece
  uint8_t FileNumber;     // 0 for a free or filler piece
  uint8_t LoadState;      // 0 being loaded, 1 loaded, 2 free
  uint8_t WrapFlag;       // 1 after the access count overflowed
  uint8_t ReadsInFlight;  // the server's reads posted into the piece and not yet ended
  uint16_t Pins;
  uint16_t AccessCount;
  uint32_t LoadTime;      // seconds since the area was bound
};

#pragma pack(pop)

static_assert(sizeof(FifoAreaHeader) == kFifoHeaderSize);
static_assert(offsetof(FifoAreaHeader, FirstPiece) == 4);
static_assert(offsetof(FifoAreaHeader, SkipFlag) == 6);
static_assert(offsetof(FifoAreaHeader, AreaSize) == 8);
static_assert(offsetof(FifoAreaHeader, LastPiece) == 16);
static_assert(offsetof(FifoAreaHeader, ScanPosition) == 24);
static_assert(offsetof(FifoAreaHeader, WritePosition) == 32);
static_assert(sizeof(FifoPiece) == kFifoPieceHeadSize);
static_assert(offsetof(FifoPiece, DataSize) == 4);
static_assert(offsetof(FifoPiece, Next) == 8);
static_assert(offsetof(FifoPiece, BlockNumber) == 16);
static_assert(offsetof(FifoPiece, FileNumber) == 20);
static_assert(offsetof(FifoPiece, LoadState) == 21);
static_assert(offsetof(FifoPiece, WrapFlag) == 22);
static_assert(offsetof(FifoPiece, ReadsInFlight) == 23);
static_assert(offsetof(FifoPiece, Pins) == 24);
static_assert(offsetof(FifoPiece, AccessCount) == 26);
static_assert(offsetof(FifoPiece, LoadTime) == 28);

// The piece size a request of n image bytes takes: the head, the image and
// up to 4 spare bytes, a multiple of 4.
constexpr int64_t FifoPieceSize(int64_t n) { return (n + 36) & ~int64_t{3}; }

}  // namespace trelun::formats
