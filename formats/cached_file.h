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
  int64_t HandedOverStamp;       // change stamp of the last header snapshot handed to the writer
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

// One object of a table file's directory.
struct TableObjectEntry {
  int32_t ObjectId;              // 0 = free entry
  int32_t FullChainHead;
  int32_t FreeSpaceChainHead;
  int64_t CounterA;
  int64_t CounterB;
  uint8_t ObjectKind;
  uint8_t reserved29[3];
};

// One index of an index file's directory.
struct IndexObjectEntry {
  uint32_t IndexId;              // 0 = free entry
  uint32_t RootBlock;            // 0 = no tree yet
  uint32_t MetaBlock;
  uint8_t KeyColumnCount;
  uint8_t KeyTypes[9];
  uint8_t State;
  uint8_t reserved23;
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
static_assert(offsetof(CachedFileHeader, HandedOverStamp) == 114);
static_assert(sizeof(CachedFileHeader) == 122);
static_assert(offsetof(CachedFileHeader, ObjectCount) == 26);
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
static_assert(sizeof(TableObjectEntry) == 32);
static_assert(offsetof(TableObjectEntry, FullChainHead) == 4);
static_assert(offsetof(TableObjectEntry, FreeSpaceChainHead) == 8);
static_assert(offsetof(TableObjectEntry, CounterA) == 12);
static_assert(offsetof(TableObjectEntry, CounterB) == 20);
static_assert(offsetof(TableObjectEntry, ObjectKind) == 28);
static_assert(sizeof(IndexObjectEntry) == 24);
static_assert(offsetof(IndexObjectEntry, RootBlock) == 4);
static_assert(offsetof(IndexObjectEntry, MetaBlock) == 8);
static_assert(offsetof(IndexObjectEntry, KeyColumnCount) == 12);
static_assert(offsetof(IndexObjectEntry, KeyTypes) == 13);
static_assert(offsetof(IndexObjectEntry, State) == 22);

// Behind the fixed header fields: the free-chain heads (ten size classes of
// a table file, one chain of an index file), then the directory.
inline constexpr int32_t kFreeChainHeadsOffset = 122;
inline constexpr int32_t kDataFreeChainClasses = 10;
inline constexpr int32_t kDataHeaderDirectoryOffset = kFreeChainHeadsOffset + kDataFreeChainClasses * 4;  // 162
inline constexpr int32_t kIndexHeaderDirectoryOffset = kFreeChainHeadsOffset + 4;                         // 126
inline constexpr int32_t kExtensionDirectoryOffset = static_cast<int32_t>(sizeof(FileExtensionHeader));   // 26
inline constexpr int32_t kMapEntriesOffset = static_cast<int32_t>(sizeof(FileMapBlock));                  // 40
static_assert(sizeof(CachedFileHeader) == kFreeChainHeadsOffset);
static_assert(kDataHeaderDirectoryOffset == 162 && kIndexHeaderDirectoryOffset == 126);
static_assert(kDataHeaderDirectoryOffset + kDataHeaderCapacity * sizeof(TableObjectEntry) <= kCachedFileUnit);
static_assert(kIndexHeaderDirectoryOffset + kIndexHeaderCapacity * sizeof(IndexObjectEntry) <= kCachedFileUnit);
static_assert(kExtensionDirectoryOffset + kDataExtensionCapacity * sizeof(TableObjectEntry) <= kCachedFileUnit);
static_assert(kExtensionDirectoryOffset + kIndexExtensionCapacity * sizeof(IndexObjectEntry) <= kCachedFileUnit);
static_assert(kMapEntriesOffset + kMapEntriesPerBlock * kCachedMapEntrySize == 16360);

// What differs between the two kinds of cached file.
struct CachedFileKind {
  DataFileType type;
  const char* header_tag;
  const char* extension_tag;
  int32_t header_capacity;
  int32_t extension_capacity;
  int32_t header_directory_offset = 0;
  int32_t directory_entry_size = 0;
  int32_t free_chain_classes = 0;
};

inline constexpr CachedFileKind kCachedDataFileKind{DataFileType::kCachedTableDataFile, kCachedDataFileTag,
                                                    kDataExtensionTag, kDataHeaderCapacity, kDataExtensionCapacity,
                                                    kDataHeaderDirectoryOffset, sizeof(TableObjectEntry),
                                                    kDataFreeChainClasses};
inline constexpr CachedFileKind kCachedIndexFileKind{DataFileType::kCachedIndexFile, kCachedIndexFileTag,
                                                     kIndexExtensionTag, kIndexHeaderCapacity,
                                                     kIndexExtensionCapacity, kIndexHeaderDirectoryOffset,
                                                     sizeof(IndexObjectEntry), 1};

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

// Where block b's Map entry lies: entry (b - 1) mod per_block of Map block
// (b - 1) / per_block + 1. Block 0 has none (map_number 0).
struct MapPlace {
  uint32_t map_number = 0;
  int32_t entry = 0;
};
constexpr MapPlace MapPlaceOf(uint32_t block_number, int32_t per_block = kMapEntriesPerBlock) {
  if (block_number == 0 || per_block <= 0) return {};
  const auto per = static_cast<uint32_t>(per_block);
  return {(block_number - 1) / per + 1, static_cast<int32_t>((block_number - 1) % per)};
}

// Where directory entry n lies: in the header (sequence 0) or in the
// extension header of that sequence, at `index` within that block.
struct DirectoryPlace {
  int32_t sequence = 0;
  int32_t index = 0;
  int32_t byte_offset = 0;  // inside the block
};
constexpr DirectoryPlace DirectoryPlaceOf(const CachedFileKind& kind, int32_t n, int32_t header_count = 0) {
  const int32_t in_header = header_count > 0 ? header_count : kind.header_capacity;
  if (n < in_header) return {0, n, kind.header_directory_offset + n * kind.directory_entry_size};
  const int32_t beyond = n - in_header;
  const int32_t index = beyond % kind.extension_capacity;
  return {beyond / kind.extension_capacity + 1, index, kExtensionDirectoryOffset + index * kind.directory_entry_size};
}

// The free-chain class of a table-file block: the smallest i with
// 16384 x 2^i >= size, at most 9.
constexpr int32_t FreeChainClassOf(int32_t size) {
  int32_t i = 0;
  while (i < kDataFreeChainClasses - 1 && (int64_t{kCachedFileUnit} << i) < size) ++i;
  return i;
}

}  // namespace trelun::formats
