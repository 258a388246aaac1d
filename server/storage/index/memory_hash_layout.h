#pragma once
// The blocks of a memory hash index file: bucket tables and node blocks.
// Every block starts with the common block header (tag "QKDB", number,
// change stamp, size, header size, file number, changed flag); the owning
// index's id is kept where row blocks keep their lock owner, so that a node
// offset can be checked to lie in a node block of its own index. All links
// are byte offsets in the file (never pointers), 0 = none. Every block lies
// on a 262144-byte boundary, so a node's block starts at its offset rounded
// down to one.
#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr int32_t kHashBlockUnit = 0x40000;
inline constexpr int32_t kHashTableHeadSize = 88;
inline constexpr int32_t kHashNodeBlockHeadSize = 72;
inline constexpr int32_t kHashBucketSize = 12;
inline constexpr uint8_t kHashTableKind = 1;
inline constexpr uint8_t kHashNodeBlockKind = 2;
// Buckets the sweep of removed nodes visits with each change of the index
// while its table counts removed nodes.
inline constexpr int32_t kHashSweepBuckets = 8;
// A chain longer than this starts a growth to four times the table.
inline constexpr int32_t kHashChainLimit = 4;
inline constexpr int32_t kHashGrowthFactor = 4;
inline constexpr int32_t kHashIntNodeSize = 24;
// Next, value and stored length before a text key's bytes.
inline constexpr int32_t kHashCharNodeHead = 20;
// Set in a node's value while its row has lost the key but a reader or a
// unique check may still need it (the remover runs, or a snapshot older
// than its end is open); the node stays in its chain until then. No DataID
// has the top bit: block numbers are below 2^31.
inline constexpr int64_t kHashKeyRemoved = INT64_MIN;

#pragma pack(push, 1)

struct HashBlockCommon {
  char tag[4];                 // "QKDB"
  uint32_t block_number;
  int64_t change_stamp;        // shared: newest stamp that changed the block
  int32_t index_id;            // the owning index
  int32_t removed_nodes;       // table: the index's chained nodes marked removed; 0 elsewhere
  int32_t block_size;
  int32_t header_size;         // 88 table, 72 node block
  uint8_t lock_mode;           // 0
  uint8_t file_number;
  uint8_t dirty;               // shared: changed since the last save
  uint8_t share_lock_count;    // 0
  uint8_t full_flag;           // node blocks: 1 while on the full list
  uint8_t kind;                // 1 table, 2 node block
  uint8_t reserved_38[2];
};

struct HashTableHead {
  HashBlockCommon common;
  int64_t carried;             // zero at creation; carried over by a growth
  int32_t bucket_count;        // (block size - 88) / 12
  int32_t bucket_size;         // 12
  int32_t node_size;
  int64_t partial_head;        // first node block with room
  int64_t full_head;           // first full node block
  int64_t new_table;           // the table a growth moves the nodes into
  int32_t growth_position;     // during a growth the next bucket of this table to move;
                               // else the next bucket the sweep of removed nodes visits
};

struct HashBucket {
  int64_t first;               // first node of the chain
  int32_t count;               // nodes on the chain
};

struct HashNodeBlockHead {
  HashBlockCommon common;
  int32_t capacity;            // (block size - 72) / node size
  int32_t used;                // nodes handed out and not freed
  int64_t free_head;           // first freed node; its first 8 bytes link the next
  int64_t next;                // next node block on its list
  int64_t previous;            // previous node block on the full list
};

// The part every node shares; the key follows.
struct HashNodeHead {
  int64_t next;                // next node of the chain
  int64_t data_id;             // the row; kHashKeyRemoved set once the row lost the key
};

struct HashIntNode {
  HashNodeHead head;
  int64_t key;
};

struct HashCharNodeHead {
  HashNodeHead head;
  int32_t stored_length;       // text length + 1; the text and a zero byte follow
};

#pragma pack(pop)

static_assert(offsetof(HashBlockCommon, block_number) == 4);
static_assert(offsetof(HashBlockCommon, change_stamp) == 8);
static_assert(offsetof(HashBlockCommon, index_id) == 16);
static_assert(offsetof(HashBlockCommon, removed_nodes) == 20);
static_assert(offsetof(HashBlockCommon, block_size) == 24);
static_assert(offsetof(HashBlockCommon, header_size) == 28);
static_assert(offsetof(HashBlockCommon, file_number) == 33);
static_assert(offsetof(HashBlockCommon, dirty) == 34);
static_assert(offsetof(HashBlockCommon, full_flag) == 36);
static_assert(offsetof(HashBlockCommon, kind) == 37);
static_assert(sizeof(HashBlockCommon) == 40);

static_assert(offsetof(HashTableHead, carried) == 40);
static_assert(offsetof(HashTableHead, bucket_count) == 48);
static_assert(offsetof(HashTableHead, bucket_size) == 52);
static_assert(offsetof(HashTableHead, node_size) == 56);
static_assert(offsetof(HashTableHead, partial_head) == 60);
static_assert(offsetof(HashTableHead, full_head) == 68);
static_assert(offsetof(HashTableHead, new_table) == 76);
static_assert(offsetof(HashTableHead, growth_position) == 84);
static_assert(sizeof(HashTableHead) == kHashTableHeadSize);

static_assert(sizeof(HashBucket) == kHashBucketSize);

static_assert(offsetof(HashNodeBlockHead, capacity) == 40);
static_assert(offsetof(HashNodeBlockHead, used) == 44);
static_assert(offsetof(HashNodeBlockHead, free_head) == 48);
static_assert(offsetof(HashNodeBlockHead, next) == 56);
static_assert(offsetof(HashNodeBlockHead, previous) == 64);
static_assert(sizeof(HashNodeBlockHead) == kHashNodeBlockHeadSize);

static_assert(sizeof(HashIntNode) == kHashIntNodeSize);
static_assert(sizeof(HashCharNodeHead) == kHashCharNodeHead);

constexpr int32_t HashBucketCount(int64_t block_size) {
  return static_cast<int32_t>((block_size - kHashTableHeadSize) / kHashBucketSize);
}
static_assert(HashBucketCount(kHashBlockUnit) == 21838);
static_assert(HashBucketCount(4 * kHashBlockUnit) == 87374);

constexpr int64_t HashBucketOffset(int64_t table, int64_t bucket) {
  return table + kHashTableHeadSize + bucket * kHashBucketSize;
}

// A text key of `characters` declared characters: four bytes each (the
// widest UTF-8 character) and the zero byte.
constexpr int32_t HashCharNodeSize(int32_t characters) { return kHashCharNodeHead + 4 * characters + 1; }
static_assert(HashCharNodeSize(10) == 61);

}  // namespace trelun
