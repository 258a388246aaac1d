#pragma once
// The byte layout of the rollback zone: a ring of old row images in shared
// memory that the persistence service creates and the server fills. The
// zone begins with a 124-byte RollbackZoneHeader; images follow, each a
// 48-byte RollbackImageHead and the row data, 4-byte aligned and linked
// oldest to newest. A rollback id names one image: its round in bits 32..63
// and its byte offset in the zone in bits 0..31; 0 names none.
#include <cstddef>
#include <cstdint>

#include "formats/row_block.h"

namespace trelun {

// The zone carries the row-block tag, so opening checks more than the tag.
inline constexpr const char (&kRollbackZoneTag)[4] = kRowBlockTag;
inline constexpr const char (&kRollbackImageTag)[4] = kRowVersionTag;
inline constexpr char kRollbackZoneName[] = "Global\\TrelunSysRollback";

inline constexpr uint32_t kRollbackDataStart = 124;
inline constexpr int32_t kRollbackEighths = 8;
inline constexpr uint32_t kRollbackImageHeadSize = 48;

// A round counts seconds since the stamp of 2018-08-29 07:06:40 UTC.
inline constexpr int64_t kRollbackRoundEpochStamp = 4217600000000000000;
inline constexpr int64_t kStampsPerSecond = 320000000;

#pragma pack(push, 1)

struct RollbackZoneHeader {
  char Tag[4];                   // "QKDB"
  uint32_t ZoneSize;             // bytes of the whole zone
  uint32_t DataStart;            // 124
  uint32_t WritePosition;        // where the next image goes
  uint32_t NewestImage;          // 0 none
  uint32_t OldestImage;          // 0 none; images from here on may still be needed
  uint32_t CurrentRound;
  uint32_t PreviousRound;
  uint32_t CopyCursor;           // the persistence service's undo-cache cursor
  int32_t ShortestRoundSeconds;  // 0 unknown
  int32_t LongestRoundSeconds;
  int32_t LastRoundSeconds;
  uint8_t SpillFlag;             // 1: the next eighth still holds images above the horizon
  uint8_t CopyRequest;           // set for the persistence service
  uint8_t Reserved50[2];
  int64_t NewestStamp;           // newest transaction stamp stored
  int64_t EighthStamps[kRollbackEighths];  // newest stamp when writing left each eighth
};

struct RollbackImageHead {
  char Tag[4];                   // "QKBV"
  uint32_t NextImage;            // the next newer image's offset, 0 for the newest
  uint32_t DataLength;           // 0: the version carries no data of its own
  int64_t RowDataID;
  int64_t OlderRollbackId;       // the next older image of the same row, 0 none
  int64_t VersionStamp;          // the stamp the saved version carried
  int64_t SavingStamp;           // the transaction that replaced the version
  uint16_t CheckValue;           // copied from the record slot
  uint16_t StatementStep;        // the saving session's step
};

#pragma pack(pop)

static_assert(offsetof(RollbackZoneHeader, Tag) == 0);
static_assert(offsetof(RollbackZoneHeader, ZoneSize) == 4);
static_assert(offsetof(RollbackZoneHeader, DataStart) == 8);
static_assert(offsetof(RollbackZoneHeader, WritePosition) == 12);
static_assert(offsetof(RollbackZoneHeader, NewestImage) == 16);
static_assert(offsetof(RollbackZoneHeader, OldestImage) == 20);
static_assert(offsetof(RollbackZoneHeader, CurrentRound) == 24);
static_assert(offsetof(RollbackZoneHeader, PreviousRound) == 28);
static_assert(offsetof(RollbackZoneHeader, CopyCursor) == 32);
static_assert(offsetof(RollbackZoneHeader, ShortestRoundSeconds) == 36);
static_assert(offsetof(RollbackZoneHeader, LongestRoundSeconds) == 40);
static_assert(offsetof(RollbackZoneHeader, LastRoundSeconds) == 44);
static_assert(offsetof(RollbackZoneHeader, SpillFlag) == 48);
static_assert(offsetof(RollbackZoneHeader, CopyRequest) == 49);
static_assert(offsetof(RollbackZoneHeader, Reserved50) == 50);
static_assert(offsetof(RollbackZoneHeader, NewestStamp) == 52);
static_assert(offsetof(RollbackZoneHeader, EighthStamps) == 60);
static_assert(sizeof(RollbackZoneHeader) == kRollbackDataStart);

static_assert(offsetof(RollbackImageHead, Tag) == 0);
static_assert(offsetof(RollbackImageHead, NextImage) == 4);
static_assert(offsetof(RollbackImageHead, DataLength) == 8);
static_assert(offsetof(RollbackImageHead, RowDataID) == 12);
static_assert(offsetof(RollbackImageHead, OlderRollbackId) == 20);
static_assert(offsetof(RollbackImageHead, VersionStamp) == 28);
static_assert(offsetof(RollbackImageHead, SavingStamp) == 36);
static_assert(offsetof(RollbackImageHead, CheckValue) == 44);
static_assert(offsetof(RollbackImageHead, StatementStep) == 46);
static_assert(sizeof(RollbackImageHead) == kRollbackImageHeadSize);

// Bytes an image of n data bytes occupies: the head and the data rounded up
// to the next multiple of 4 (one more word when n already is one).
constexpr uint32_t RollbackImageSize(uint32_t n) { return kRollbackImageHeadSize + (n | 3) + 1; }
static_assert(RollbackImageSize(8) == 60 && RollbackImageSize(5) == 56);

constexpr int64_t MakeRollbackId(uint32_t round, uint32_t offset) {
  return static_cast<int64_t>((static_cast<uint64_t>(round) << 32) | offset);
}
constexpr uint32_t RollbackIdRound(int64_t id) { return static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32); }
constexpr uint32_t RollbackIdOffset(int64_t id) { return static_cast<uint32_t>(id); }

constexpr uint32_t RollbackRoundOfStamp(int64_t stamp) {
  return static_cast<uint32_t>((stamp - kRollbackRoundEpochStamp) / kStampsPerSecond);
}

// What opening requires of a zone mapped over `mapped` bytes: the tag, a
// size equal to the mapping, the data start 124, and write, newest and
// oldest offsets inside the data area on the 4-byte grid. 0 when they
// hold, else 6.
[[nodiscard]] int32_t CheckRollbackZoneHeader(const uint8_t* zone, uint64_t mapped);

// The header the persistence service writes into a new zone of `size`
// bytes: tag, size, data start and write position 124, all else 0.
void WriteNewRollbackZoneHeader(uint8_t* zone, uint32_t size);

}  // namespace trelun
