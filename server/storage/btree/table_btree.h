#pragma once
// CMemoryTableBTree: the B-link tree of an index kept in an index file. Its
// nodes live in the file's blocks and are reached only through NodeGuards;
// the object itself holds no nodes. The index file builds one tree object
// per key operation with the root block, the file, the index and the key
// class, and calls one operation.
//
// The tree has at most four levels. The top level may hold several nodes
// chained by their sibling links, the first being the root. Every node
// carries a high key; a search that reaches a node whose high key is below
// its key moves right. Leaves keep live keys in the NEWKEY AREA and keys
// deleted recently enough that a reader may still need them in the OLDKEY
// AREA.
#include <cstdint>
#include <vector>

#include "core/maps/map_int.h"
#include "server/storage/btree/btree_key_class.h"
#include "server/storage/btree/index_aggregate_call.h"
#include "server/storage/btree/index_node_file.h"
#include "server/storage/btree/key_estimate.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/btree/range_scan.h"

namespace trelun {

// Stamps of the session that runs the operation.
struct TreeContext {
  int64_t transaction_stamp = 0;     // newest-change and old-key stamps
  int64_t snapshot_stamp = 0;        // the reader's snapshot
  int64_t oldest_active_stamp = 0;   // old keys older than this are dropped
};

// What the tree reads of the index descriptor.
struct BTreeIndex {
  uint32_t index_id = 0;
  uint8_t key_type = 0;
  CMapInt* block_map = nullptr;  // leaf marks for the deferred merge pass
};

// Marks of the per-index block map.
inline constexpr int32_t kLeafEmpty = 1;
inline constexpr int32_t kLeafMergeLeft = 2;
inline constexpr int32_t kLeafMergeRight = 3;

// Search kinds.
inline constexpr uint8_t kSearchRead = 1;
inline constexpr uint8_t kSearchInsert = 2;
inline constexpr uint8_t kSearchDelete = 3;
inline constexpr uint8_t kSearchOldKey = 4;

// Match kinds: the first equal entry, the entry after the last equal one,
// or both ends of the equal run.
inline constexpr uint8_t kMatchFirst = 1;
inline constexpr uint8_t kMatchAfter = 2;
inline constexpr uint8_t kMatchBothEnds = 3;

// Results of InsertIndex besides codes.
inline constexpr int32_t kInsertRepeatOnce = -2;
inline constexpr int32_t kInsertNeedsExclusive = -3;

// The nodes and entries from the root down to a leaf. Each level's node is
// held by the path's own guard, so the path's pointers never outlive a pin.
class TreePath {
 public:
  TableBTreeNode* Node(uint8_t level) const { return guard[level].Holds() ? guard[level].node() : nullptr; }
  void Clear() {
    for (int level = 0; level <= kTopLevel; ++level) {
      guard[level].Release();
      entry[level] = -1;
    }
    old_entry = -1;
    leaf_block = 0;
    second_entry = -1;
    root_uninitialised = false;
  }

  NodeGuard guard[kTopLevel + 1];             // [1] leaf .. [4] top level
  int32_t entry[kTopLevel + 1] = {-1, -1, -1, -1, -1};  // [1]: NEWKEY entry
  int32_t old_entry = -1;                     // entry in the OLDKEY AREA
  int32_t second_entry = -1;                  // end of an equal run
  uint32_t leaf_block = 0;
  // A root whose level byte is 0, read under a shared index lock: an empty
  // leaf that nobody has written yet.
  bool root_uninitialised = false;
};

// One binary search over one key area of one node.
struct AreaSearch {
  uint8_t search_kind = kSearchRead;
  uint8_t match_kind = kMatchFirst;
  uint8_t area = kNewKeyArea;
  uint8_t descending = 0;
  bool stay_in_node = true;
  int32_t low = 0;
  int32_t high = -1;
  int32_t last_column = 0;  // columns 0 .. last_column are compared
  int32_t result = 0;
  int32_t second_result = 0;
  bool found = false;
};

// How much of a node LoadNode checks.
enum class NodeReadCheck : uint8_t { kWhole, kShapeUntilLocked };

// One row's key leaving the tree (a delete, or the undo of an insert).
struct KeyRemoval {
  int64_t data_id = 0;             // the row, for the key class's CheckKeyTimestamp
  bool confirm_equal = false;      // equal keys may be other rows': confirm each
  int64_t allowed_base = 0;        // 0: no check; else the lowest allowed metadata position
  int32_t allowed_distance = 0;    // largest allowed distance from the base
  int64_t metadata_position = 0;   // out: the removed string key's record (kept once set)
  bool done = false;               // out: the undo removed the key
};

// Results of UndoInsertIndex besides codes: the tree is empty, nothing to
// take back.
inline constexpr int32_t kNothingToUndo = -1;

// What the uniqueness check asks of the table's data file about the row
// of an equal key (its row test).
class IUniqueRowTest {
 public:
  virtual ~IUniqueRowTest() = default;
  // Whether the row makes the key a duplicate for the checking
  // transaction (*duplicate), or which open transaction decides it
  // (*wait_stamp, 0 when none): 0, or the data file's failure. `area` is
  // kNewKeyArea for a live key, kOldKeyArea for a deleted one.
  [[nodiscard]] virtual int32_t CheckUnique(int64_t data_id, uint8_t area, bool* duplicate, int64_t* wait_stamp) = 0;
  // Whether a key the row lost (its index entry kept for the readers and
  // checks that may still need it) can go: the row is gone, or its last
  // writer ended before every open snapshot began (`horizon`). 0, or the
  // data file's failure. A test that cannot tell keeps the key.
  [[nodiscard]] virtual int32_t KeyRemovalSettled(int64_t /*data_id*/, int64_t /*horizon*/, bool* settled) {
    *settled = false;
    return 0;
  }
};

// One uniqueness check of an insert.
struct KeyUniqueCheck {
  IUniqueRowTest* rows = nullptr;
  // Every transaction below this had ended when the statement's snapshot
  // was taken: a leaf last changed below it holds only committed keys, so
  // an equal live key there is a duplicate without its row being read.
  int64_t snapshot_low_bound = 0;
  bool checks_on = true;        // the session's unique checks
  bool bypass = false;          // the session bypasses constraints
  bool first_attempt = true;    // a repeated attempt honours the two switches
  // The inserting row: an equal key of its own is no duplicate (0 none).
  int64_t own_row = 0;
  // Out: the equal key's row, the area it was found in, and the
  // transaction to wait for (with 1096).
  int64_t data_id = 0;
  uint8_t area = 0;
  int64_t wait_stamp = 0;
};

// A walk along a level stops after this many nodes: more than any file
// holds, so only a loop of links in damaged blocks reaches it.
inline constexpr uint32_t kMaxWalkedNodes = 1u << 28;

// How a walk reached a leaf: afresh (no check), or along a right or left
// link (the high keys must rise, or fall, on the way).
enum class LinkStep : uint8_t { kFresh, kRight, kLeft };

// Where a range read begins.
struct ScanStart {
  uint32_t leaf_block = 0;
  bool from_edge = false;  // at the first (last) leaf: no positioning needed
};

class CMemoryTableBTree {
 public:
  CMemoryTableBTree(IIndexNodeFile* file, const BTreeIndex& index, BTreeKeyClass* keys, uint32_t root)
      : file_(file), index_(index), keys_(keys), root_(root) {}

  uint32_t root() const { return root_; }
  IIndexNodeFile* file() const { return file_; }
  BTreeKeyClass* keys() const { return keys_; }

  // ---- Nodes ----
  // Pins and checks a node: 0; `missing` when it cannot be read; 1053 for
  // a level outside 1 .. 4 or, for a node other than the root, a level
  // other than the load mode (the root alone may still be at level 0); 37
  // for counts or widths that leave the block.
  // kShapeUntilLocked leaves a leaf's counts, which writers under the
  // shared index lock change, to CheckLeafCounts once the leaf is locked.
  [[nodiscard]] int32_t LoadNode(NodeGuard& guard, uint32_t block, uint8_t load_mode, int32_t missing,
                                 NodeReadCheck check = NodeReadCheck::kWhole) const;
  // 37 when a leaf's counts leave its key array.
  [[nodiscard]] int32_t CheckLeafCounts(const TableBTreeNode* leaf) const;
  // Locks the path's leaf through the lock set, then checks its counts.
  [[nodiscard]] int32_t LockAndCheckLeaf(KeyLockSet& locks, TreePath& path) const;
  // Saved flag, newest-change stamp, registration for saving.
  void MarkNode(const TreeContext& context, TableBTreeNode* node) const;
  // Removes the block from the block map and frees it.
  [[nodiscard]] int32_t FreeNodeBlock(uint32_t block) const;
  // Frees a block taken by a step that then failed: the step's failure,
  // or the freeing's own.
  [[nodiscard]] int32_t GiveBackBlock(uint32_t block, int32_t failure) const;
  // Joins the node's neighbours' links, then frees it.
  [[nodiscard]] int32_t UnlinkAndFreeNode(const TreeContext& context, uint32_t block, uint8_t level) const;

  // ---- Search and navigation ----
  [[nodiscard]] int32_t BinarySearchArea(const KeyConditionList& list, const TableBTreeNode* node,
                                         AreaSearch& search) const;
  // Picks the compared columns and the match kind for a search.
  [[nodiscard]] int32_t SetSearchKinds(const KeyConditionList& list, AreaSearch& search) const;
  // Fills the path from the root to the leaf that should hold the key.
  [[nodiscard]] int32_t DescendToLeaf(const TreeContext& context, const KeyConditionList& list, AreaSearch& search,
                                      TreePath& path, uint8_t index_mode) const;
  [[nodiscard]] int32_t LeaveNodeSearch(const KeyConditionList& list, AreaSearch& search, TreePath& path,
                                        KeyLockSet& locks) const;
  [[nodiscard]] int32_t SearchKeyArea(const TreeContext& context, const KeyConditionList& list, AreaSearch& search,
                                      TreePath& path, KeyLockSet& locks) const;
  [[nodiscard]] int32_t MoveToRightSibling(TreePath& path, uint8_t level, uint8_t area, bool keep_parent) const;
  [[nodiscard]] int32_t LeftmostPath(TreePath& path) const;
  [[nodiscard]] int32_t RightmostPath(TreePath& path) const;
  [[nodiscard]] int32_t ScanStartPath(const TreeContext& context, const KeyConditionList& list, uint8_t direction,
                                      ScanStart& start) const;
  // A point lookup: the path ends at the leaf and entry of the first key
  // that matches the list's columns; *found false when there is none.
  [[nodiscard]] int32_t FindKey(const TreeContext& context, const KeyConditionList& list, TreePath& path,
                                KeyLockSet& locks, bool* found) const;

  // ---- Insertion ----
  [[nodiscard]] int32_t InsertIndex(const TreeContext& context, const KeyConditionList& key, bool check_unique,
                                    KeyLockSet& locks, int64_t* waited);

  // ---- Uniqueness ----
  // Whether `key` (the key's values, the row reference left out) may go
  // in: 0; 1064 when an equal key is a duplicate (check.data_id and
  // check.area say which); 1096 when an open transaction decides it
  // (check.wait_stamp); the descent's, the locks' and the row test's
  // failures. Leaves past the first are locked in the lock set's second
  // holder. `leaf_path` (may be null): as IUniqueKeyCheck's.
  [[nodiscard]] int32_t CheckUniqueIndexKey(const TreeContext& context, const KeyConditionList& key,
                                            KeyLockSet& locks, KeyUniqueCheck& check, TreePath* leaf_path = nullptr);

  // ---- Split, merge and removal ----
  [[nodiscard]] int32_t SplitIndexNode(const TreeContext& context, TableBTreeNode* node, uint32_t block,
                                       bool sequential, uint32_t* new_block) const;
  // Merges the left node into its right neighbour, then frees the left
  // node (the left guard is released). 1078 when the keys do not fit: both
  // nodes are left unchanged.
  [[nodiscard]] int32_t MergeNode(const TreeContext& context, NodeGuard& left, NodeGuard& right) const;
  // 1078 when the leaf has no free entry (unchanged).
  [[nodiscard]] int32_t InsertKeyIntoOldArea(const KeyConditionList& key, TableBTreeNode* leaf) const;
  [[nodiscard]] int32_t DropExpiredOldKeys(const TreeContext& context, TableBTreeNode* leaf) const;
  [[nodiscard]] int32_t RemoveNodeEntry(const TreeContext& context, TreePath& path, uint8_t level,
                                        int32_t entry) const;
  [[nodiscard]] int32_t RemoveAndRebalance(const TreeContext& context, TreePath& path, uint8_t level);
  [[nodiscard]] int32_t TryMergeWithSibling(const TreeContext& context, TreePath& path, uint8_t level);
  // Removes a row's live key: it moves to its leaf's OLDKEY AREA, where
  // older snapshots still find it. 0 also for an empty tree (logged); 4
  // without a lock set; 1062 when no leaf holds the key; 1071 when the
  // walk over equal keys of other rows runs off the last leaf or meets an
  // empty leaf below the key; 1072 when a key's row cannot be told; the
  // search's and the rebalance's failures.
  [[nodiscard]] int32_t DeleteIndex(const TreeContext& context, const KeyConditionList& key, KeyLockSet* locks,
                                    KeyRemoval& removal);
  // Takes back a key the row's statement inserted: as DeleteIndex, but -1
  // (nothing to undo) for an empty tree, 4 when no leaf holds the key, the
  // leaves of the walk are not locked, and on success removal.done is set.
  [[nodiscard]] int32_t UndoInsertIndex(const TreeContext& context, const KeyConditionList& key, KeyLockSet* locks,
                                        KeyRemoval& removal);

  // ---- Range scans (range_scan.h) ----
  // Places the scan on its first leaf, locked through the lock set: 0,
  // 1050 for a tree without root, 1503 for an operator a scan cannot use,
  // 4 when the leaf cannot be read, the lock's failure.
  [[nodiscard]] int32_t BeginRangeScan(const TreeContext& context, KeyLockSet& locks, RangeScan& scan) const;
  // The next key of `area` (kNewKeyArea, then kOldKeyArea) of the scan's
  // leaf that passes the conditions and the row check; *key null when the
  // area holds no further one.
  [[nodiscard]] int32_t NextRangeKey(const TreeContext& context, RangeScan& scan, uint8_t area,
                                     const uint8_t** key) const;
  // The next key of the scan's leaf over both areas in key order (scan
  // order): the iterator's call. *key null when the leaf holds no further
  // one.
  [[nodiscard]] int32_t NextScanKey(const TreeContext& context, RangeScan& scan, const uint8_t** key) const;
  // Whether the range may go on past the scan's leaf.
  bool ScanGoesOn(const RangeScan& scan) const;
  // Moves to the next leaf in scan direction: 0; 1052 past the end of the
  // level; 4 when it cannot be read; then the session check (39 after a
  // kill).
  [[nodiscard]] int32_t NextScanLeaf(const TreeContext& context, KeyLockSet& locks, RangeScan& scan) const;
  // Between leaves: remembers where the scan stands and lets go of the
  // leaf, so that the caller may release its locks.
  [[nodiscard]] int32_t PauseScan(RangeScan& scan) const;
  // With the locks taken again: the scan goes on at the keys strictly
  // after (before, descending) every key it has passed. 1052 when the
  // paused scan had reached its end.
  [[nodiscard]] int32_t ResumeScan(const TreeContext& context, KeyLockSet& locks, RangeScan& scan) const;

  // ---- Row estimates (key_estimate.h) ----
  // The two estimates of the request's access path, with the leaves read
  // locked through the lock set: 0 (also with the first estimate 0 for a
  // condition the index cannot serve, the second left alone); 1503 without
  // a condition or for a kind an estimate does not know; 1050 without a
  // root; the descent's failures.
  [[nodiscard]] int32_t EstimateRangeRows(const TreeContext& context, KeyLockSet& locks,
                                          KeyEstimateRequest& request) const;

  // ---- Boundary keys and aggregates (index_aggregate_call.h) ----
  // The smallest (kScanForward) or largest (kScanBackward) non-NULL value
  // of the search's key column: NULL in `result` when there is none; 1542
  // when a column before it is not pinned by an equality (its first value
  // met would not be the boundary); 1050 without a root.
  [[nodiscard]] int32_t GetBoundaryKeyValue(const TreeContext& context, KeyLockSet& locks,
                                            const BoundaryKeySearch& search, uint8_t direction,
                                            ValueCell& result) const;
  // COUNT, MIN or MAX of the running scan from its keys: call.answered, or
  // call.fall_back to read the rows; 1542 for a MIN or MAX of a column the
  // index does not hold.
  [[nodiscard]] int32_t AggregateFromIndex(const TreeContext& context, KeyLockSet& locks, RangeScan& scan,
                                           IndexAggregateCall& call, ValueCell& result) const;

  // ---- Whole-tree walks ----
  // The leftmost node of every level (0 for levels the tree does not
  // have): 0, 1050 without a readable root, 1052 for a node on the way.
  [[nodiscard]] int32_t LeftmostNodes(uint32_t (&leftmost)[kTopLevel + 1]) const;
  // Frees every node, level by level; the root number is left to the
  // caller.
  [[nodiscard]] int32_t DropTree() const;
  // Asks the file to read the nodes below the two top levels ahead.
  void PreloadUpperLevels() const;
  // Reads every node the tree reaches from its root, for a check of stored
  // blocks: each level from its leftmost node along the right links (high
  // keys rising, the last node's the maximal key), every node read whole
  // and of its level, every child an inner node names a node of the level
  // below's chain. `visited` gets every node read (the root alone for an
  // empty root). 0; 1050 when the root cannot be read; 1052 for a node that
  // cannot be read; 1053 for a node of another level; 37 for fields that
  // leave the block, links that do not rise or a child outside the level
  // below; 3 when the walk's lists cannot be had. *bad names the block
  // that failed (0 with 0).
  [[nodiscard]] int32_t CheckTree(std::vector<uint32_t>& visited, uint32_t* bad) const;

 private:
  // The blocks of one level from `first` along the right links.
  [[nodiscard]] int32_t LevelChain(uint32_t first, uint8_t level, std::vector<uint32_t>& chain) const;
  // CheckTree's walk of one level from `first`: its chain into `chain`,
  // the children its nodes name into `children` (inner levels), the first
  // node's first child into *below.
  [[nodiscard]] int32_t CheckLevel(uint32_t first, uint8_t level, std::vector<uint32_t>& chain,
                                   std::vector<uint32_t>& children, uint32_t* below, uint32_t* bad) const;
  int32_t AreaEdgeEntry(const TableBTreeNode* leaf, uint8_t area, bool forward) const;
  bool InArea(const TableBTreeNode* leaf, uint8_t area, int32_t entry) const;
  [[nodiscard]] int32_t EnterScanLeaf(const TreeContext& context, KeyLockSet& locks, RangeScan& scan,
                                      uint32_t block, LinkStep step) const;
  [[nodiscard]] int32_t MoveRightPastHighKey(const TreeContext& context, KeyLockSet& locks, RangeScan& scan,
                                             const KeyConditionList& key, bool strictly_after) const;
  [[nodiscard]] int32_t PositionInArea(RangeScan& scan, uint8_t area) const;
  [[nodiscard]] int32_t CheckScanEntry(RangeScan& scan, const uint8_t* key, bool* go_on, bool* match) const;
  // The leaf and live-key position of one bound of an estimate (*run_end:
  // the end of the equal run), the leaf locked in the lock set; *before,
  // when given, the share of the leaf level that lies before the leaf, as
  // the descent's entries place it.
  [[nodiscard]] int32_t EstimateLeafPosition(const TreeContext& context, KeyLockSet& locks,
                                             const KeyConditionList& list, uint8_t match_kind, int32_t column,
                                             NodeGuard& leaf, int32_t* position, int32_t* run_end,
                                             double* before = nullptr) const;
  // The leaf `block` in place of `leaf`, locked through the lock set; a
  // step from `leaf` (not kFresh) must find high keys rising, else 37.
  [[nodiscard]] int32_t LoadNeighbourLeaf(KeyLockSet& locks, NodeGuard& leaf, uint32_t block,
                                          LinkStep step) const;
  [[nodiscard]] int32_t CountFromLeaf(const RangeScan& scan, IndexAggregateCall& call, ValueCell& result) const;
  // The live keys of the leaves from `from`'s neighbour on, up to
  // `stop_block` or the end of the level, at most kEstimateLeafCap read;
  // past the cap the rest of the `leaves` the walk has ahead is taken to
  // hold as many keys a leaf as those read.
  int64_t SiblingKeys(KeyLockSet& locks, const TableBTreeNode* from, bool right, uint32_t stop_block,
                      double leaves) const;
  [[nodiscard]] int32_t CountEqualKeys(const TreeContext& context, KeyLockSet& locks, const KeyConditionList& list,
                                       uint32_t index_blocks, int64_t* count) const;
  [[nodiscard]] int32_t EstimateBetween(const TreeContext& context, KeyLockSet& locks, KeyConditionList& list,
                                        uint8_t kind, uint32_t index_blocks, int64_t* counted) const;
  // A one-sided range after equalities on the key columns before it: it
  // ends where the keys of those equalities end, not at the end of the
  // level, so it is counted between two positions as a BETWEEN is.
  [[nodiscard]] int32_t EstimateWithinPrefix(const TreeContext& context, KeyLockSet& locks,
                                             const KeyConditionList& list, uint8_t kind, uint32_t index_blocks,
                                             int64_t* counted) const;
  // The live keys from entry `p` of the low leaf to entry `q` of the high
  // one (`low_block` and the high leaf held), with the leaves between
  // walked or extrapolated over the share of the level between them.
  int64_t KeysBetweenPositions(KeyLockSet& locks, uint32_t low_block, int32_t low_count, int32_t p,
                               double low_before, const NodeGuard& high_leaf, int32_t q, double high_before,
                               uint32_t index_blocks, int64_t extra) const;
  // The check's descent and its look for an equal key; *first_leaf the
  // leaf it descended to.
  [[nodiscard]] int32_t DescendAndFindDuplicate(const TreeContext& context, const KeyConditionList& key,
                                                KeyLockSet& locks, KeyUniqueCheck& check, TreePath& path,
                                                uint32_t* first_leaf);

  // The equal-key runs of both areas, leaf by leaf from the path's leaf.
  [[nodiscard]] int32_t FindDuplicateKey(const TreeContext& context, const KeyConditionList& key, TreePath& path,
                                         KeyLockSet& locks, KeyUniqueCheck& check);
  // One area's run of keys equal to `key` in the leaf from `entry` on:
  // *open stays true when the run reaches the end of the area (it may go
  // on in the next leaf); *duplicate or check.wait_stamp report a row.
  [[nodiscard]] int32_t CheckEqualKeyRun(const KeyConditionList& key, const TableBTreeNode* leaf, uint8_t area,
                                         int32_t entry, bool trust, bool* open, bool* duplicate,
                                         KeyUniqueCheck& check) const;
  // Whether a stored key holds NULL in a column through last_column.
  [[nodiscard]] int32_t HoldsNullValue(const TableBTreeNode* leaf, const uint8_t* key, int32_t last_column,
                                       bool* holds_null) const;
  // The first entry of the area equal to `key` (-1 when none), and whether
  // the area's run can reach past this leaf.
  [[nodiscard]] int32_t FindEqualRunStart(const KeyConditionList& key, const TableBTreeNode* leaf, uint8_t area,
                                          int32_t* entry, bool* open) const;
  [[nodiscard]] int32_t RemoveRowKey(const TreeContext& context, const KeyConditionList& key, KeyLockSet* locks,
                                     KeyRemoval& removal, bool undo);
  // Moves the path from a key that is another row's to the next equal key
  // that is the row's: 0, 1071, 1072, the move's failure.
  [[nodiscard]] int32_t WalkEqualKeys(const KeyConditionList& key, TreePath& path, KeyLockSet& locks,
                                      const KeyRemoval& removal, bool undo) const;
  // The next entry of the walk, in this leaf or the next that holds keys.
  [[nodiscard]] int32_t NextEqualCandidate(const KeyConditionList& key, TreePath& path, KeyLockSet& locks,
                                           bool undo) const;
  void TakeMetadataPosition(const TreePath& path, KeyRemoval& removal, bool undo) const;
  [[nodiscard]] int32_t InsertLeaveStruct(const TreeContext& context, TreePath& path, const KeyConditionList& key,
                                          uint8_t index_mode, uint32_t* new_block);
  // The leaf insert of a class with node operations of its own: a node
  // without room splits at the new key.
  [[nodiscard]] int32_t InsertOwnLeafKey(const TreeContext& context, const BTreeNodeOperations& ops, TreePath& path,
                                         const KeyConditionList& key, int32_t entry, uint32_t* new_block);
  [[nodiscard]] int32_t InsertOwnTrunkKey(const TreeContext& context, const BTreeNodeOperations& ops,
                                          NodeGuard& parent, int32_t entry, const KeyConditionList& separator,
                                          uint32_t left, uint32_t right, uint32_t* new_block);
  // Splits the node `guard` holds, inserting the key, and marks both
  // halves.
  [[nodiscard]] int32_t SplitOwnNode(const TreeContext& context, const BTreeNodeOperations& ops, NodeGuard& guard,
                                     int32_t position, const KeyConditionList* key, uint32_t child,
                                     uint32_t* new_block) const;
  // Splits a leaf that an earlier failed split left full, then inserts.
  [[nodiscard]] int32_t InsertAfterSplit(const TreeContext& context, TreePath& path, const KeyConditionList& key,
                                         uint32_t* new_block);
  // The parent's entry `entry` points to `left`, which has split into
  // itself and `right`: the entry points to `right` and a new entry with
  // `left`'s separator goes in front of it. A full parent is split first.
  [[nodiscard]] int32_t InsertTrunkStruct(const TreeContext& context, NodeGuard& parent, int32_t entry,
                                          const KeyConditionList& separator, uint32_t left, uint32_t right,
                                          uint32_t* new_block);
  [[nodiscard]] int32_t Propagate(const TreeContext& context, TreePath& path, uint32_t split_block,
                                  uint32_t new_block);
  // The entries of a new root: one per node of the chain, a separator of
  // count 0 standing for the maximal key.
  [[nodiscard]] int32_t FillNewRoot(TableBTreeNode* root, const std::vector<uint32_t>& chain,
                                    const std::vector<KeyConditionList>& separators) const;
  [[nodiscard]] int32_t NewRoot(const TreeContext& context, uint8_t level, uint32_t left, uint32_t right);
  // The nodes of `level` from the first one, each with its separator (its
  // high key), for a new root above them.
  [[nodiscard]] int32_t CollectRootChain(uint8_t level, uint32_t left, std::vector<uint32_t>& chain,
                                         std::vector<KeyConditionList>& separators) const;

  // What a split moves to the new node.
  struct SplitPlan {
    int32_t live_kept = 0;    // live entries 0 .. live_kept - 1 stay
    int32_t old_first = 0;    // old entries old_first .. old_first + old_moved - 1 move
    int32_t old_moved = 0;
    int32_t split_entry = 0;  // its key becomes the split node's high key
  };
  [[nodiscard]] int32_t PlanSplit(const TableBTreeNode* node, bool sequential, SplitPlan& plan) const;
  // SplitIndexNode, with the new node left pinned in `right`.
  [[nodiscard]] int32_t SplitIntoNewNode(const TreeContext& context, TableBTreeNode* node, uint32_t block,
                                         bool sequential, NodeGuard& right) const;
  void MoveSplitEntries(TableBTreeNode* node, TableBTreeNode* right, const SplitPlan& plan) const;
  // Pins the neighbour a link names; nothing for link 0.
  [[nodiscard]] int32_t LoadNeighbour(NodeGuard& guard, uint32_t block, uint8_t level) const;
  // The first entry of the area that is not before the search value;
  // *equal_at_first when that entry equals it.
  [[nodiscard]] int32_t FindRunStart(const KeyConditionList& list, const TableBTreeNode* node,
                                     const AreaSearch& search, int32_t* first, bool* equal_at_first) const;
  // DescendToLeaf by `list` as it is, and by a copy whose range column
  // starts at its upper bound.
  [[nodiscard]] int32_t DescendByList(const TreeContext& context, const KeyConditionList& list, AreaSearch& search,
                                      TreePath& path, uint8_t index_mode) const;
  [[nodiscard]] int32_t DescendFromUpperBound(const TreeContext& context, const KeyConditionList& list,
                                              int32_t column, AreaSearch& search, TreePath& path,
                                              uint8_t index_mode) const;
  [[nodiscard]] int32_t SearchTopLevel(const KeyConditionList& list, AreaSearch& search, TreePath& path) const;
  [[nodiscard]] int32_t EdgePath(TreePath& path, bool rightmost) const;
  [[nodiscard]] int32_t HighKeySign(const KeyConditionList& list, const TableBTreeNode* node, uint8_t mode,
                                    int32_t last_column, int32_t* sign) const;
  [[nodiscard]] int32_t EmptiedInnerNode(const TreeContext& context, TreePath& path, uint8_t level);
  int32_t LiveOrUnexpiredKeys(const TreeContext& context, const TableBTreeNode* node) const;
  void MarkUnderfilledLeaf(const TreeContext& context, TreePath& path) const;
  // Whether two neighbouring leaves fit the merge bound, `left_keys` and
  // `right_keys` counting the keys that would move.
  bool LeavesMerge(const TableBTreeNode* left, int32_t left_keys, const TableBTreeNode* right,
                   int32_t right_keys) const;
  // The entry moves of MergeNode: 1078 when the keys do not fit.
  [[nodiscard]] int32_t MoveKeysIntoRight(TableBTreeNode* left, TableBTreeNode* right) const;
  bool OldKeysExpired(const TreeContext& context, const TableBTreeNode* node) const {
    return node->OldKeyStamp < context.oldest_active_stamp;
  }
  void MoveEntries(TableBTreeNode* node, int32_t from, int32_t to, int32_t count) const;
  void ClearEntries(TableBTreeNode* node, int32_t from, int32_t count) const;
  bool InMap(uint32_t block) const;

  IIndexNodeFile* file_;
  BTreeIndex index_;
  BTreeKeyClass* keys_;
  uint32_t root_;
};

}  // namespace trelun
