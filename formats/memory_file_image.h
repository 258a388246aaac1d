#pragma once
// The byte layout of a memory data file image: the header, the object
// directory, the block map pages with their entries. The persistence service
// loads and saves the image unchanged and the server changes it in place, so
// both read these structs. Every reference inside the image is a byte offset
// from the start of the mapping (never a pointer): the two processes may map
// one image at different addresses. An offset below the data start, 0 in
// particular, means none.
//
//   offset        content
//   0             MemoryFileHeader (114 bytes)
//   114           object directory: capacity x ObjectDirectoryEntry
//   data start    first block map page (live half, then its shadow half)
//   ...           blocks and further map pages, taken at the allocation mark
#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr char kMemoryDataFileTag[4] = {'Q', 'K', 'D', 'F'};
inline constexpr char kMemoryBTreeFileTag[4] = {'Q', 'K', 'B', 'F'};
inline constexpr char kMemoryHashFileTag[4] = {'Q', 'K', 'H', 'F'};
inline constexpr char kBlockMapPageTag[4] = {'Q', 'K', 'M', 'B'};

// File types of memory files, as the system file's file records carry them.
inline constexpr uint8_t kMemoryDataFileType = 2;
inline constexpr uint8_t kMemoryBTreeFileType = 3;
inline constexpr uint8_t kMemoryHashFileType = 4;

inline constexpr int32_t kDefaultDirectoryCapacity = 4678;
inline constexpr int32_t kDirectoryOffset = 114;
inline constexpr int32_t kMapPageSize = 0x40000;
inline constexpr int32_t kMapPageHeadSize = 32;
inline constexpr int32_t kMapEntrySize = 20;
inline constexpr int32_t kEntriesPerMapPage = (kMapPageSize - kMapPageHeadSize) / kMapEntrySize;  // 13105
// Each page reserves its live half and, right behind it, the shadow half
// that the persistence service reads while saving.
inline constexpr int32_t kMapPageReserve = 2 * kMapPageSize;
// The data start is a whole number of these.
inline constexpr int32_t kDataStartUnit = 0x40000;
// Blocks and map pages are whole multiples of this, so every block starts
// on it: a block header's words are read and changed in place, some of them
// atomically, which needs them aligned.
inline constexpr int32_t kBlockAlignment = 8;

#pragma pack(push, 1)

struct MemoryFileHeader {
  char tag[4];                     // "QKDF", "QKBF" or "QKHF"
  int64_t newest_change;           // shared: highest stamp that changed the file
  uint8_t file_number;             // bits 24..31 of every DataID of the file
  // Index files: 1 on disk from a save's first write until its map pages
  // are written, so a save cut short (its nodes on disk, the head and map
  // of the save before) tells the start to make the file's keys again from
  // the rows; 0 in files that predate it. In the image: loaded from disk,
  // cleared by the start once it has made those keys.
  uint8_t blocks_ahead;
  uint8_t file_type;               // 2 data, 3 B-tree index, 4 hash index
  uint8_t changed;                 // shared: 1 after a change, 0 once copied for a save
  uint16_t database_id;            // written by the persistence service only
  int32_t block_count;             // blocks ever taken from free space
  int32_t directory_capacity;      // 0 in a file never initialised
  int32_t object_count;            // used directory entries
  int64_t file_size;               // size of the mapping
  int32_t data_start;              // first map page; lowest valid block or page offset
  int32_t map_entry_size;          // 20
  int32_t map_page_size;           // 262144
  int32_t first_map_page;          // 0 until the file is initialised
  int32_t directory_offset;        // 114
  int64_t initial_mark;            // the allocation mark at initialisation
  int32_t next_block_number;       // block numbers start at 1
  uint8_t reserved_70[8];
  int64_t allocation_mark;         // first byte not yet handed out; only grows
  int32_t entries_per_map_page;    // 13105
  uint8_t reserved_90[16];
  int64_t recycle_chain_head;      // first map entry of the recycle chain
};

struct ObjectDirectoryEntry {
  int32_t object_id;               // 0 = free entry
  int64_t full_chain;              // first map entry of the full-block chain
  int64_t empty_chain;             // first map entry of the blocks that take new rows
  int64_t newest_change;           // highest stamp that changed the counters
  int64_t save_stamp;              // the persistence service's
  int64_t row_counter;
  int64_t second_counter;          // not bound for companion entries
  uint8_t kind;                    // 2 has a companion next, 3 is the companion
  uint8_t changed;                 // shared: 1 after a counter update
  uint8_t reserved_54[2];
};

// The head of a block map page; kEntriesPerMapPage entries follow it.
struct BlockMapPageHead {
  char tag[4];                     // "QKMB"
  int32_t used_entries;            // highest used entry index + 1
  int64_t stamp;                   // stamp of the last change to the page
  uint8_t reserved_16[4];
  int32_t page_number;             // from 1
  int64_t next_page;               // offset of the next page; 0 ends the list
};

struct BlockMapEntry {
  int32_t block_number;            // 0 = unused
  int64_t block_offset;            // below the data start = no block
  int64_t next;                    // next map entry of the chain; 0 ends it
};

#pragma pack(pop)

static_assert(offsetof(MemoryFileHeader, tag) == 0);
static_assert(offsetof(MemoryFileHeader, newest_change) == 4);
static_assert(offsetof(MemoryFileHeader, file_number) == 12);
static_assert(offsetof(MemoryFileHeader, blocks_ahead) == 13);
static_assert(offsetof(MemoryFileHeader, file_type) == 14);
static_assert(offsetof(MemoryFileHeader, changed) == 15);
static_assert(offsetof(MemoryFileHeader, database_id) == 16);
static_assert(offsetof(MemoryFileHeader, block_count) == 18);
static_assert(offsetof(MemoryFileHeader, directory_capacity) == 22);
static_assert(offsetof(MemoryFileHeader, object_count) == 26);
static_assert(offsetof(MemoryFileHeader, file_size) == 30);
static_assert(offsetof(MemoryFileHeader, data_start) == 38);
static_assert(offsetof(MemoryFileHeader, map_entry_size) == 42);
static_assert(offsetof(MemoryFileHeader, map_page_size) == 46);
static_assert(offsetof(MemoryFileHeader, first_map_page) == 50);
static_assert(offsetof(MemoryFileHeader, directory_offset) == 54);
static_assert(offsetof(MemoryFileHeader, initial_mark) == 58);
static_assert(offsetof(MemoryFileHeader, next_block_number) == 66);
static_assert(offsetof(MemoryFileHeader, reserved_70) == 70);
static_assert(offsetof(MemoryFileHeader, allocation_mark) == 78);
static_assert(offsetof(MemoryFileHeader, entries_per_map_page) == 86);
static_assert(offsetof(MemoryFileHeader, reserved_90) == 90);
static_assert(offsetof(MemoryFileHeader, recycle_chain_head) == 106);
static_assert(sizeof(MemoryFileHeader) == 114);
static_assert(sizeof(MemoryFileHeader) == kDirectoryOffset);

static_assert(offsetof(ObjectDirectoryEntry, object_id) == 0);
static_assert(offsetof(ObjectDirectoryEntry, full_chain) == 4);
static_assert(offsetof(ObjectDirectoryEntry, empty_chain) == 12);
static_assert(offsetof(ObjectDirectoryEntry, newest_change) == 20);
static_assert(offsetof(ObjectDirectoryEntry, save_stamp) == 28);
static_assert(offsetof(ObjectDirectoryEntry, row_counter) == 36);
static_assert(offsetof(ObjectDirectoryEntry, second_counter) == 44);
static_assert(offsetof(ObjectDirectoryEntry, kind) == 52);
static_assert(offsetof(ObjectDirectoryEntry, changed) == 53);
static_assert(offsetof(ObjectDirectoryEntry, reserved_54) == 54);
static_assert(sizeof(ObjectDirectoryEntry) == 56);

static_assert(offsetof(BlockMapPageHead, tag) == 0);
static_assert(offsetof(BlockMapPageHead, used_entries) == 4);
static_assert(offsetof(BlockMapPageHead, stamp) == 8);
static_assert(offsetof(BlockMapPageHead, reserved_16) == 16);
static_assert(offsetof(BlockMapPageHead, page_number) == 20);
static_assert(offsetof(BlockMapPageHead, next_page) == 24);
static_assert(sizeof(BlockMapPageHead) == kMapPageHeadSize);

static_assert(offsetof(BlockMapEntry, block_number) == 0);
static_assert(offsetof(BlockMapEntry, block_offset) == 4);
static_assert(offsetof(BlockMapEntry, next) == 12);
static_assert(sizeof(BlockMapEntry) == kMapEntrySize);

static_assert(kEntriesPerMapPage == 13105);

// Directory entry kinds with a meaning of their own.
inline constexpr uint8_t kObjectWithCompanion = 2;
inline constexpr uint8_t kCompanionObject = 3;

// Header and directory, rounded up to whole units, always one unit more.
constexpr int64_t DataStartFor(int64_t capacity) {
  return ((capacity * int64_t{sizeof(ObjectDirectoryEntry)} + kDirectoryOffset) / kDataStartUnit + 1) *
         kDataStartUnit;
}
static_assert(DataStartFor(kDefaultDirectoryCapacity) == 262144);
static_assert(DataStartFor(4680) == 524288);

constexpr int64_t DirectoryEntryOffset(int64_t index) {
  return kDirectoryOffset + index * int64_t{sizeof(ObjectDirectoryEntry)};
}

// Where block number n (from 1) is described: page (n - 1) / 13105 + 1 at
// index (n - 1) mod 13105.
constexpr int32_t MapPageOfBlock(int64_t block_number) {
  return static_cast<int32_t>((block_number - 1) / kEntriesPerMapPage + 1);
}
constexpr int32_t MapIndexOfBlock(int64_t block_number) {
  return static_cast<int32_t>((block_number - 1) % kEntriesPerMapPage);
}
constexpr int64_t MapEntryOffset(int64_t page_offset, int64_t index) {
  return page_offset + kMapPageHeadSize + index * kMapEntrySize;
}
static_assert(MapPageOfBlock(13105) == 1 && MapIndexOfBlock(13105) == 13104);
static_assert(MapPageOfBlock(13106) == 2 && MapIndexOfBlock(13106) == 0);


// ---- Memory B-tree index files ("QKBF", type 3) ----
// The same image with an index directory of 24-byte entries at offset 114
// instead of the object directory; the header's object count counts the
// entries in use and its directory offset is not written.

inline constexpr int32_t kDefaultIndexDirectoryCapacity = 10916;
inline constexpr int32_t kIndexSignatureBytes = 11;

#pragma pack(push, 1)
struct IndexDirectoryEntry {
  int32_t index_id;                // 0 = free entry
  int32_t root_block;              // 0 = empty index
  int32_t recycle_map_block;       // 0 = none
  uint8_t signature_length;
  uint8_t signature[kIndexSignatureBytes];  // one value type per key column, then 2
};
#pragma pack(pop)

static_assert(offsetof(IndexDirectoryEntry, index_id) == 0);
static_assert(offsetof(IndexDirectoryEntry, root_block) == 4);
static_assert(offsetof(IndexDirectoryEntry, recycle_map_block) == 8);
static_assert(offsetof(IndexDirectoryEntry, signature_length) == 12);
static_assert(offsetof(IndexDirectoryEntry, signature) == 13);
static_assert(sizeof(IndexDirectoryEntry) == 24);

// The index directory rounded up to whole units, always one unit more; it
// counts one entry beyond the capacity.
constexpr int64_t IndexDataStartFor(int64_t capacity) {
  return ((capacity * int64_t{sizeof(IndexDirectoryEntry)} + kDirectoryOffset + int64_t{sizeof(IndexDirectoryEntry)}) /
              kDataStartUnit +
          1) *
         kDataStartUnit;
}
static_assert(IndexDataStartFor(kDefaultIndexDirectoryCapacity) == 262144);
static_assert(IndexDataStartFor(10922) == 524288);

constexpr int64_t IndexDirectoryEntryOffset(int64_t index) {
  return kDirectoryOffset + index * int64_t{sizeof(IndexDirectoryEntry)};
}

// ---- Memory hash index files ("QKHF", type 4) ----
// The same image with an index directory of 8-byte entries at offset 114:
// the index and the block number of its current bucket table. The header's
// object count counts the entries in use.

inline constexpr int32_t kDefaultHashDirectoryCapacity = 32752;

#pragma pack(push, 1)
struct HashIndexEntry {
  int32_t index_id;                // 0 = free entry
  int32_t table_block;             // 0 = the index has no blocks
};
#pragma pack(pop)

static_assert(offsetof(HashIndexEntry, index_id) == 0);
static_assert(offsetof(HashIndexEntry, table_block) == 4);
static_assert(sizeof(HashIndexEntry) == 8);

// Header and directory rounded up to whole units, always one unit more.
constexpr int64_t HashDataStartFor(int64_t capacity) {
  return ((capacity * int64_t{sizeof(HashIndexEntry)} + kDirectoryOffset) / kDataStartUnit + 1) * kDataStartUnit;
}
static_assert(HashDataStartFor(kDefaultHashDirectoryCapacity) == 262144);
static_assert(HashDataStartFor(32754) == 524288);

constexpr int64_t HashIndexEntryOffset(int64_t index) {
  return kDirectoryOffset + index * int64_t{sizeof(HashIndexEntry)};
}

// The directory geometry of an image, by its file type.
struct DirectoryGeometry {
  int32_t default_capacity;
  int64_t (*data_start_for)(int64_t capacity);
};

inline DirectoryGeometry DirectoryGeometryOf(uint8_t file_type) {
  if (file_type == kMemoryBTreeFileType) return {kDefaultIndexDirectoryCapacity, &IndexDataStartFor};
  if (file_type == kMemoryHashFileType) return {kDefaultHashDirectoryCapacity, &HashDataStartFor};
  return {kDefaultDirectoryCapacity, &DataStartFor};
}

}  // namespace trelun
