#pragma once
// The records a FROM list leaves in the statement document: one TableRef per
// table reference, a JoinNode leaf per reference and join nodes for an
// explicit join tree, and the index hints of a reference. They are part of
// the document's wire format (parser, binder, executor and client parser):
// packed, every offset fixed.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trelun {

// Kinds of table references (TableRef byte 4 and the parsers' slots).
inline constexpr uint8_t kTableRefTable = 1;
inline constexpr uint8_t kTableRefNode = 2;
inline constexpr uint8_t kTableRefRelation = 3;
inline constexpr uint8_t kTableRefDerived = 6;
inline constexpr uint8_t kTableRefWith = 8;

#pragma pack(push, 1)
struct TableRef {
  uint8_t reserved0[4];
  uint8_t kind;          // kTableRef*
  uint8_t table_number;  // 1-based slot index
  uint8_t name_size;     // name token length + 1; 0 for a derived table
  uint8_t alias_size;    // alias token length + 1, low 8 bits; 0 without alias
  uint8_t reserved8[4];
  uint32_t name;         // name block; a derived table's first query block
  uint32_t alias;        // alias block, 0 none
  uint32_t schema;       // schema block, 0 none
  uint32_t hints;        // IndexHintList, 0 none
  uint32_t next;         // next TableRef of the list, 0 last
};
static_assert(sizeof(TableRef) == 32);
static_assert(offsetof(TableRef, kind) == 4);
static_assert(offsetof(TableRef, table_number) == 5);
static_assert(offsetof(TableRef, name_size) == 6);
static_assert(offsetof(TableRef, alias_size) == 7);
static_assert(offsetof(TableRef, reserved8) == 8);
static_assert(offsetof(TableRef, name) == 12);
static_assert(offsetof(TableRef, alias) == 16);
static_assert(offsetof(TableRef, schema) == 20);
static_assert(offsetof(TableRef, hints) == 24);
static_assert(offsetof(TableRef, next) == 28);

// Join kinds of a join node.
inline constexpr uint8_t kJoinInner = 1;
inline constexpr uint8_t kJoinLeft = 2;
inline constexpr uint8_t kJoinRight = 3;  // written only; a tree holds kJoinLeft with the sides swapped
inline constexpr uint8_t kJoinFull = 4;
inline constexpr uint8_t kJoinStraight = 5;

inline constexpr uint8_t kJoinNodeLeaf = 1;
inline constexpr uint8_t kJoinNodeJoin = 2;

// A node of a join tree: a table leaf or a join of two subtrees. The mask
// holds bit (n - 1) for every table number n below the node.
struct JoinNode {
  uint8_t kind;       // kJoinNodeLeaf or kJoinNodeJoin
  uint8_t straight;   // join root of a STRAIGHT_JOIN list without outer joins: keep the written order
  uint8_t reserved2[2];
  uint8_t mask[8];    // little-endian uint64 (unaligned)
  uint8_t join_kind;  // join: kJoin*; leaf: 0
  uint8_t reserved13[3];
  uint32_t condition; // join: root CondNode; leaf: byte 16 reference kind, byte 17 table number
  uint32_t left;
  uint32_t right;
};
static_assert(sizeof(JoinNode) == 28);
static_assert(offsetof(JoinNode, straight) == 1);
static_assert(offsetof(JoinNode, reserved2) == 2);
static_assert(offsetof(JoinNode, mask) == 4);
static_assert(offsetof(JoinNode, join_kind) == 12);
static_assert(offsetof(JoinNode, reserved13) == 13);
static_assert(offsetof(JoinNode, condition) == 16);
static_assert(offsetof(JoinNode, left) == 20);
static_assert(offsetof(JoinNode, right) == 24);

inline uint64_t JoinMask(const JoinNode& node) {
  uint64_t mask;
  std::memcpy(&mask, node.mask, sizeof mask);
  return mask;
}
inline void SetJoinMask(JoinNode& node, uint64_t mask) { std::memcpy(node.mask, &mask, sizeof mask); }
inline uint8_t LeafKind(const JoinNode& node) { return static_cast<uint8_t>(node.condition); }
inline uint8_t LeafTable(const JoinNode& node) { return static_cast<uint8_t>(node.condition >> 8); }
inline void SetLeaf(JoinNode& node, uint8_t kind, uint8_t table) {
  node.condition = kind | (uint32_t{table} << 8);
}

// Tables of one explicit join tree: mask bits and table numbers.
inline constexpr int32_t kMaxJoinTables = 64;

struct IndexHintList {
  uint8_t one;  // 1
  uint8_t reserved[3];
  uint32_t first;     // the entry written last
  uint32_t previous;  // the reference's hint field before
};
static_assert(sizeof(IndexHintList) == 12);
static_assert(offsetof(IndexHintList, reserved) == 1);
static_assert(offsetof(IndexHintList, first) == 4);
static_assert(offsetof(IndexHintList, previous) == 8);

inline constexpr uint8_t kHintForce = 1;
inline constexpr uint8_t kHintIgnore = 2;
inline constexpr uint8_t kHintUse = 3;

// What a hint's index choice is for (FOR JOIN, FOR ORDER BY, FOR GROUP BY);
// a hint without FOR is for all three.
inline constexpr uint8_t kHintForRows = 1;
inline constexpr uint8_t kHintForOrder = 2;
inline constexpr uint8_t kHintForGroup = 4;
inline constexpr uint8_t kHintForAll = kHintForRows | kHintForOrder | kHintForGroup;

// One index a hint names. An empty name is USE INDEX (): the hint limits
// its scopes to no index at all.
struct IndexHintEntry {
  uint8_t kind;    // kHintForce, kHintIgnore or kHintUse
  uint8_t scopes;  // kHintFor... bits
  uint8_t reserved[2];
  char name[64];
  uint32_t previous;  // the entry written before, 0 none
};
static_assert(sizeof(IndexHintEntry) == 72);
static_assert(offsetof(IndexHintEntry, scopes) == 1);
static_assert(offsetof(IndexHintEntry, reserved) == 2);
static_assert(offsetof(IndexHintEntry, name) == 4);
static_assert(offsetof(IndexHintEntry, previous) == 68);
// A column a USING or NATURAL join shows once: both sides hold a column of
// the name and the join made them equal. An unqualified name or a star
// means the kept side's column (the left side's; a RIGHT JOIN's right
// side's), so the other side's is hidden from both. The name's bytes and a
// NUL follow the record. The block's chain starts at BlockClauses
// merged_columns.
struct MergedColumn {
  uint8_t left_table;   // table numbers of the join's two sides
  uint8_t right_table;
  uint8_t kept_table;   // one of the two
  uint8_t name_size;    // name bytes + 1
  uint32_t next;        // next MergedColumn of the block, 0 last
};
static_assert(sizeof(MergedColumn) == 8);
static_assert(offsetof(MergedColumn, kept_table) == 2);
static_assert(offsetof(MergedColumn, next) == 4);

#pragma pack(pop)

}  // namespace trelun
