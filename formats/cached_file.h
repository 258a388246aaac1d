#pragma once
// The disk layout of a cached block file (table data or index): 16 KB
// units, little-endian.
//
//   position             content
//   0                    CachedFileHeader, then the object directory
//   16384 x k, k=1..n    FileExtensionHeader k, when the directory outgrows
//                        the header
//   16384 x (n + 1)      the first FileMapBlock
//   further              blocks and further Map blocks, placed by the server
//
// The header blocks also live in the block cache, where a file's header,
// extension headers and Map blocks are linked by cache offsets that are
// 0 on disk (NextHeaderCacheOffset, NextCacheOffset).
#include <cstddef>
#include <cstdint>

#include "formats/data_file_types.h"

namespace trelun::formats {

inline constexpr int32_t kCachedFileUnit = 16384;
inline constexpr char kCachedDataFileTag[4] = {'C', 'B', 'D', 'F'};
inline constexpr char kCachedIndexFileTag[4] = {'C', 'B', 'B', 'F'};
inline constexpr char kDataExtensionTag[4] = {'C', 'B', 'D', 'E'};
inline constexpr char kIndexExtensionTag[4] = {'C', 'B', 'B', 'E'};
inline constexpr char kMapBlockTag[4] = {'Q', 'K', 'D', 'M'};

inline constexpr int32_t kDataHeaderCapacity = 506;
inline constexpr int32_t kIndexHeaderCapacity = 677;
inline constexpr int32_t kDataExtensionCapacity = 511;
inline constexpr int32_t kIndexExtensionCapacity = 681;
inline constexpr int32_t kCachedMapEntrySize = 24;
inline constexpr int32_t kMapEntriesPerBlock = 680;
// The smallest cached file a command may create.
inline constexpr int64_t kMinimumCachedFileSize = 4194304;
// An extension header's sequence number is one byte.
inline constexpr int32_t kMaxExtensionHeaders = 255;

#pragma pack(push, 1)

struct CachedFileHeader {
  char Tag[4];                   // "CBDF" or "CBBF"
  int64_t NewestChange;          // newest-change stamp
  uint8_t FileNumber;
  uint8_t reserved13;
  uint8_t FileType;              // 10 or 11
  uint8_t Changed;
  uint16_t DatabaseId;
  int32_t BlockCount;
  int32_t MaxObjectCount;
  int32_t ObjectCount;
  int64_t FileSize;
  int32_t BlockSize;             // 16384
  int32_t MapEntrySize;          // 24
  int32_t MapBlockSize;          // 16384
  int32_t FirstMapPosition;      // 16384 x (n + 1)
  int32_t reserved54;
  int64_t InitialMark;           // 16384 x (n + 2)
  int32_t NextBlockNumber;       // 1 in a new file
  uint8_t reserved70[8];
  int64_t UsedEnd;               // 16384 x (n + 2) in a new file
  int32_t EntriesPerMapBlock;    // 680
  int64_t FirstExtensionPosition;  // 16384 when n > 0, else 0
  uint16_t DirectoryCapacity;    // 506 or 677
  uint8_t reserved100[6];
  int64_t NextHeaderCacheOffset; // cache copy only: first extension header or first Map block
};

struct FileExtensionHeader {
  char Tag[4];                   // "CBDE" or "CBBE"
  uint8_t FileNumber;
  uint8_t FileType;
  uint8_t Sequence;              // 1 for the first
  uint8_t reserved7;
  uint16_t DirectoryCapacity;    // 511 or 681
  int64_t NextPosition;          // next extension header; 0 for the last
  int64_t NextCacheOffset;       // cache copy only: next extension header or the first Map block
};

struct MapEntry {
  uint32_t BlockNumber;
  int32_t Size;
  uint32_t NextBlockNumber;      // on the owning table's chain
  uint32_t OwnerTableId;         // 0 = free entry
  int64_t FilePosition;
};

struct FileMapBlock {
  char Tag[4];                   // "QKDM"
  int32_t UsedEntries;
  int64_t Stamp;
  uint8_t Changed;
  uint8_t reserved17[3];
  int32_t MapBlockNumber;        // from 1
  int64_t NextPosition;          // next Map block; 0 for the last
  int64_t NextCacheOffset;       // cache copy only
};

#pragma pack(pop)

static_assert(offsetof(CachedFileHeader, Tag) == 0);
static_assert(offsetof(CachedFileHeader, NewestChange) == 4);
static_assert(offsetof(CachedFileHeader, FileNumber) == 12);
static_assert(offsetof(CachedFileHeader, FileType) == 14);
static_assert(offsetof(CachedFileHeader, Changed) == 15);
static_assert(offsetof(CachedFileHeader, DatabaseId) == 16);
static_assert(offsetof(CachedFileHeader, BlockCount) == 18);
static_assert(offsetof(CachedFileHeader, MaxObjectCount) == 22);
static_assert(offsetof(CachedFileHeader, FileSize) == 30);
static_assert(offsetof(CachedFileHeader, BlockSize) == 38);
static_assert(offsetof(CachedFileHeader, MapEntrySize) == 42);
static_assert(offsetof(CachedFileHeader, MapBlockSize) == 46);
static_assert(offsetof(CachedFileHeader, FirstMapPosition) == 50);
static_assert(offsetof(CachedFileHeader, InitialMark) == 58);
static_assert(offsetof(CachedFileHeader, NextBlockNumber) == 66);
static_assert(offsetof(CachedFileHeader, UsedEnd) == 78);
static_assert(offsetof(CachedFileHeader, EntriesPerMapBlock) == 86);
static_assert(offsetof(CachedFileHeader, FirstExtensionPosition) == 90);
static_assert(offsetof(CachedFileHeader, DirectoryCapacity) == 98);
static_assert(offsetof(CachedFileHeader, NextHeaderCacheOffset) == 106);
static_assert(sizeof(CachedFileHeader) == 114);
static_assert(offsetof(FileExtensionHeader, FileNumber) == 4);
static_assert(offsetof(FileExtensionHeader, FileType) == 5);
static_assert(offsetof(FileExtensionHeader, Sequence) == 6);
static_assert(offsetof(FileExtensionHeader, DirectoryCapacity) == 8);
static_assert(offsetof(FileExtensionHeader, NextPosition) == 10);
static_assert(offsetof(FileExtensionHeader, NextCacheOffset) == 18);
static_assert(sizeof(FileExtensionHeader) == 26);
static_assert(sizeof(MapEntry) == kCachedMapEntrySize);
static_assert(offsetof(MapEntry, Size) == 4);
static_assert(offsetof(MapEntry, NextBlockNumber) == 8);
static_assert(offsetof(MapEntry, OwnerTableId) == 12);
static_assert(offsetof(MapEntry, FilePosition) == 16);
static_assert(offsetof(FileMapBlock, UsedEntries) == 4);
static_assert(offsetof(FileMapBlock, Stamp) == 8);
static_assert(offsetof(FileMapBlock, Changed) == 16);
static_assert(offsetof(FileMapBlock, MapBlockNumber) == 20);
static_assert(offsetof(FileMapBlock, NextPosition) == 24);
static_assert(offsetof(FileMapBlock, NextCacheOffset) == 32);
static_assert(sizeof(FileMapBlock) == 40);
static_assert(sizeof(FileMapBlock) + kMapEntriesPerBlock * kCachedMapEntrySize <= kCachedFileUnit);

// What differs between the two kinds of cached file.
struct CachedFileKind {
  DataFileType type;
  const char* header_tag;
  const char* extension_tag;
  int32_t header_capacity;
  int32_t extension_capacity;
};

inline constexpr CachedFileKind kCachedDataFileKind{DataFileType::kCachedTableDataFile, kCachedDataFileTag,
                                                    kDataExtensionTag, kDataHeaderCapacity, kDataExtensionCapacity};
inline constexpr CachedFileKind kCachedIndexFileKind{DataFileType::kCachedIndexFile, kCachedIndexFileTag,
                                                     kIndexExtensionTag, kIndexHeaderCapacity,
                                                     kIndexExtensionCapacity};

// The kind of a file type; null for a type that is not a cached file.
constexpr const CachedFileKind* KindOfCachedFile(DataFileType type) {
  if (type == DataFileType::kCachedTableDataFile) return &kCachedDataFileKind;
  if (type == DataFileType::kCachedIndexFile) return &kCachedIndexFileKind;
  return nullptr;
}

// Extension headers a file of max_objects directory entries needs (more
// than kMaxExtensionHeaders cannot be made).
constexpr int32_t ExtensionHeaderCount(const CachedFileKind& kind, int64_t max_objects) {
  if (max_objects <= kind.header_capacity) return 0;
  return static_cast<int32_t>((max_objects - kind.header_capacity + kind.extension_capacity - 1) /
                              kind.extension_capacity);
}

// Bytes of the header, the n extension headers and the first Map block.
constexpr int64_t FirstBlocksSize(int32_t extension_count) {
  return static_cast<int64_t>(extension_count + 2) * kCachedFileUnit;
}

}  // namespace trelun::formats
