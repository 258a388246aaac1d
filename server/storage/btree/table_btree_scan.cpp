// Range scans leaf by leaf in both directions, reading each leaf's NEWKEY
// AREA and, for snapshots older than its deletions, its OLDKEY AREA; the
// pause between leaves that lets a waiting writer in, and the search that
// resumes strictly after the last leaf read.
#include "core/common/result_codes.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {
namespace {

bool Forward(const RangeScan& scan) { return scan.direction == kScanForward; }

// Whether the run of equal keys the scan is in has handed out the row.
bool HandedOutInRun(const RangeScan& scan, int64_t row) {
  for (int i = 0; i < scan.run_count; ++i) {
    if (scan.run_rows[i] == row) return true;
  }
  return false;
}
bool HasConditions(const RangeScan& scan) { return scan.list != nullptr && scan.list->count > 0; }

// The first operators that start a scan at the edge of every leaf.
bool StartsAtLeafEdge(const RangeScan& scan) {
  if (!HasConditions(scan)) return true;
  uint8_t first = scan.list->items[0].kind;
  if (Forward(scan)) return first == kKindLess || first == kKindLessEqual || first == kKindIsNull;
  return first == kKindGreater || first == kKindGreaterEqual || first == kKindIsNotNull;
}

}  // namespace

int32_t CMemoryTableBTree::AreaEdgeEntry(const TableBTreeNode* leaf, uint8_t area, bool forward) const {
  if (area == kNewKeyArea) return forward ? 0 : leaf->NewKeyCount - 1;
  return forward ? keys_->OldAreaLast(leaf) : keys_->OldAreaFirst(leaf);
}

bool CMemoryTableBTree::InArea(const TableBTreeNode* leaf, uint8_t area, int32_t entry) const {
  if (area == kNewKeyArea) return entry >= 0 && entry < leaf->NewKeyCount;
  return leaf->OldKeyCount > 0 && entry >= keys_->OldAreaFirst(leaf) && entry <= keys_->OldAreaLast(leaf);
}

int32_t CMemoryTableBTree::EnterScanLeaf(const TreeContext& context, KeyLockSet& locks, RangeScan& scan,
                                         uint32_t block, LinkStep step) const {
  (void)context;
  int32_t code = LoadNeighbourLeaf(locks, scan.leaf, block, step);
  if (code != kOk) {
    scan.leaf.Release();
    return code;
  }
  scan.leaf_block = block;
  scan.last_key = nullptr;
  scan.run_count = 0;
  for (int area = 0; area < 2; ++area) {
    scan.entry[area] = -1;
    scan.first_call[area] = true;
    scan.area_go_on[area] = true;
    scan.area_done[area] = false;
    scan.pending[area] = -1;
    scan.tolerate_miss[area] = false;
  }
  const TableBTreeNode* leaf = scan.leaf.node();
  // A root nobody has written yet is an empty leaf: its other fields are
  // not set up.
  if (leaf->Level == 0) {
    scan.next_leaf = false;
    scan.area_done[0] = scan.area_done[1] = true;
    return kOk;
  }
  uint32_t next = Forward(scan) ? leaf->RightLink : leaf->LeftLink;
  scan.next_leaf = next != 0 && (!HasConditions(scan) || keys_->IsContinueScan(*scan.list, leaf, scan.direction) != 0);
  if (scan.next_leaf) file_->ReadAhead(next, kLeafLevel);
  return kOk;
}

int32_t CMemoryTableBTree::BeginRangeScan(const TreeContext& context, KeyLockSet& locks, RangeScan& scan) const {
  static const KeyConditionList kEveryKey;
  const KeyConditionList& list = scan.list != nullptr ? *scan.list : kEveryKey;
  scan.search_list = list;
  scan.resume = false;
  if (!Forward(scan) && list.count > 0) {
    int32_t column = RangeColumn(list);
    if (IsTwoSidedKind(list.items[column].kind)) scan.search_list.items[column].low = list.items[column].high;
  }
  ScanStart start;
  int32_t code = ScanStartPath(context, list, scan.direction, start);
  if (code != kOk) return code;
  code = EnterScanLeaf(context, locks, scan, start.leaf_block, LinkStep::kFresh);
  if (code != kOk) return code;
  // A shared reader may reach a leaf whose high key is below its key (the
  // leaf split after the descent read its parent): the keys moved right.
  if (!start.from_edge && Forward(scan)) return MoveRightPastHighKey(context, locks, scan, scan.search_list, false);
  return kOk;
}

int32_t CMemoryTableBTree::MoveRightPastHighKey(const TreeContext& context, KeyLockSet& locks, RangeScan& scan,
                                                const KeyConditionList& key, bool strictly_after) const {
  AreaSearch search;
  search.search_kind = kSearchRead;
  search.descending = Forward(scan) ? 0 : 1;
  int32_t last_column = key.count - 1;
  if (!strictly_after) {
    int32_t code = SetSearchKinds(key, search);
    if (code != kOk) return code;
    last_column = search.last_column;
  }
  for (;;) {
    const TableBTreeNode* leaf = scan.leaf.node();
    if (leaf->RightLink == 0) return kOk;
    int32_t sign = 0;
    int32_t code = keys_->CompareMaxKey(key, leaf, kSearchModeLower, &sign, last_column);
    if (code != kOk) return code;
    // sign is that of (key - high key): the leaf can hold the key when the
    // high key is not below it, or, strictly after, above it.
    if (strictly_after ? sign < 0 : sign <= 0) return kOk;
    code = EnterScanLeaf(context, locks, scan, leaf->RightLink, LinkStep::kRight);
    if (code != kOk) return code;
  }
}

int32_t CMemoryTableBTree::PositionInArea(RangeScan& scan, uint8_t area) const {
  const TableBTreeNode* leaf = scan.leaf.node();
  bool forward = Forward(scan);
  int32_t a = area - 1;
  scan.tolerate_miss[a] = false;
  if (StartsAtLeafEdge(scan)) {
    scan.entry[a] = AreaEdgeEntry(leaf, area, forward);
    return kOk;
  }
  AreaSearch search;
  search.search_kind = kSearchRead;
  search.descending = forward ? 0 : 1;
  search.area = area;
  int32_t code = SetSearchKinds(scan.search_list, search);
  if (code != kOk) return code;
  if (area == kNewKeyArea) {
    search.low = 0;
    search.high = leaf->NewKeyCount - 1;
  } else {
    search.low = keys_->OldAreaFirst(leaf);
    search.high = keys_->OldAreaLast(leaf);
  }
  code = BinarySearchArea(scan.search_list, leaf, search);
  if (code != kOk) return code;
  int32_t entry = search.result;
  if (!forward) {
    // The search answers one entry past the range's high end at most: the
    // first entry read may still be above the range.
    if (area == kNewKeyArea && entry > leaf->NewKeyCount - 1) entry = leaf->NewKeyCount - 1;
    if (area == kOldKeyArea && entry < keys_->OldAreaFirst(leaf)) entry = keys_->OldAreaFirst(leaf);
    scan.tolerate_miss[a] = true;
  }
  scan.entry[a] = entry;
  return kOk;
}

int32_t CMemoryTableBTree::CheckScanEntry(RangeScan& scan, const uint8_t* key, bool* go_on, bool* match) const {
  *go_on = true;
  *match = true;
  const TableBTreeNode* leaf = scan.leaf.node();
  if (HasConditions(scan)) {
    int32_t code = keys_->CheckRangeKey(*scan.list, leaf, key, scan.list->count - 1, go_on, match);
    if (code != kOk) return code;
    if (*match && scan.key_scan != nullptr && scan.key_scan->filter != nullptr) {
      code = keys_->CheckScanKey(*scan.key_scan, leaf, key, scan.list->count - 1, go_on, match);
      if (code != kOk) return code;
    }
  }
  if (*match && scan.resume) {
    // After a pause: only keys the scan has not passed yet.
    int32_t bound_end = 0;
    int32_t sign = 0;
    int32_t code = keys_->Compare(scan.resume_key, leaf, key, kSearchModeLower, kLeafLevel,
                                  scan.resume_key.count - 1, &bound_end, &sign);
    if (code != kOk) return code;
    if (Forward(scan) ? sign >= 0 : sign < 0) *match = false;
  }
  if (*match && scan.rows != nullptr) {
    bool visible = false;
    int32_t code = scan.rows->CheckRecordValid(keys_->GetKeyDataID(leaf, key), leaf, key, &visible);
    if (code != kOk) return code;
    *match = visible;
  }
  return kOk;
}

int32_t CMemoryTableBTree::NextRangeKey(const TreeContext& context, RangeScan& scan, uint8_t area,
                                        const uint8_t** key) const {
  *key = nullptr;
  if (!scan.leaf.Holds() || (area != kNewKeyArea && area != kOldKeyArea)) return kNullArgument;
  const TableBTreeNode* leaf = scan.leaf.node();
  const int32_t a = area - 1;
  if (scan.area_done[a] || !scan.area_go_on[a]) return kOk;
  auto finish = [&scan, a] {
    scan.area_done[a] = true;
    return kOk;
  };
  if (area == kNewKeyArea ? leaf->NewKeyCount == 0 : leaf->OldKeyCount == 0) return finish();
  // Old keys matter only to snapshots older than their deletions.
  if (area == kOldKeyArea && leaf->OldKeyStamp < context.snapshot_stamp) return finish();
  bool forward = Forward(scan);
  int32_t step = (area == kNewKeyArea) == forward ? 1 : -1;
  for (;;) {
    if (scan.first_call[a]) {
      int32_t code = PositionInArea(scan, area);
      if (code != kOk) return code;
      scan.first_call[a] = false;
    } else {
      scan.entry[a] += step;
    }
    if (!InArea(leaf, area, scan.entry[a])) return finish();
    const uint8_t* candidate = keys_->GetEntryKey(leaf->Entry(scan.entry[a]), kLeafLevel);
    bool entry_go_on = true;
    bool match = true;
    int32_t code = CheckScanEntry(scan, candidate, &entry_go_on, &match);
    if (code != kOk) return code;
    bool tolerated = scan.tolerate_miss[a];
    scan.tolerate_miss[a] = false;
    if (match) {
      *key = candidate;
      return kOk;
    }
    if (!entry_go_on && !tolerated) {
      scan.area_go_on[a] = false;
      return finish();
    }
  }
}

int32_t CMemoryTableBTree::NextScanKey(const TreeContext& context, RangeScan& scan, const uint8_t** key) const {
  *key = nullptr;
  if (!scan.leaf.Holds()) return kNullArgument;
  const TableBTreeNode* leaf = scan.leaf.node();
  for (;;) {
    const uint8_t* next[2] = {nullptr, nullptr};
    for (uint8_t area : {kNewKeyArea, kOldKeyArea}) {
      const int32_t a = area - 1;
      if (scan.pending[a] < 0) {
        int32_t code = NextRangeKey(context, scan, area, &next[a]);
        if (code != kOk) return code;
        if (next[a] != nullptr) scan.pending[a] = scan.entry[a];
      } else {
        next[a] = keys_->GetEntryKey(leaf->Entry(scan.pending[a]), kLeafLevel);
      }
    }
    // The two areas are each in key order: the smaller key (larger,
    // descending) goes first.
    int32_t take = next[0] != nullptr ? 0 : 1;
    if (next[0] != nullptr && next[1] != nullptr) {
      int32_t sign = 0;
      int32_t code = keys_->CompareLeaveKeyPtr(leaf, next[1], leaf, next[0], 0, &sign);
      if (code != kOk) return code;
      if (Forward(scan) ? sign < 0 : sign > 0) take = 1;
    }
    if (next[take] == nullptr) return kOk;
    scan.pending[take] = -1;
    // A row whose key went back to an earlier value holds the same key
    // more than once (old keys, and the live one): the row's version the
    // snapshot sees is handed out once. Equal keys lie side by side. Equal
    // keys of different rows (a unique key deleted with its row and given
    // to a new one) are each handed out: the snapshot sees one or the other.
    const int64_t row = keys_->GetKeyDataID(leaf, next[take]);
    if (scan.last_key != nullptr) {
      int32_t sign = 0;
      int32_t code = keys_->CompareLeaveKeyPtr(leaf, scan.last_key, leaf, next[take], 0, &sign);
      if (code != kOk) return code;
      if (sign != 0) scan.run_count = 0;
      if (HandedOutInRun(scan, row)) continue;
    }
    if (scan.run_count < RangeScan::kRunRows) scan.run_rows[scan.run_count++] = row;
    scan.last_key = next[take];
    *key = next[take];
    return kOk;
  }
}

int32_t CMemoryTableBTree::NextScanLeaf(const TreeContext& context, KeyLockSet& locks, RangeScan& scan) const {
  if (!scan.leaf.Holds()) return kNullArgument;
  const TableBTreeNode* leaf = scan.leaf.node();
  uint32_t next = Forward(scan) ? leaf->RightLink : leaf->LeftLink;
  if (next == 0) return kBtreeNodeNumberInvalid;
  scan.resume = false;
  int32_t code = EnterScanLeaf(context, locks, scan, next, Forward(scan) ? LinkStep::kRight : LinkStep::kLeft);
  if (code != kOk) return code;
  return scan.session != nullptr ? scan.session->CheckSessionState() : kOk;
}

bool CMemoryTableBTree::ScanGoesOn(const RangeScan& scan) const {
  return scan.next_leaf && (scan.area_go_on[0] || scan.area_go_on[1]);
}

int32_t CMemoryTableBTree::PauseScan(RangeScan& scan) const {
  if (!scan.leaf.Holds()) return kNullArgument;
  const TableBTreeNode* leaf = scan.leaf.node();
  scan.resume_leaf = 0;
  if (!ScanGoesOn(scan)) {
    scan.leaf.Release();
    return kOk;
  }
  // Forward, everything up to this leaf's high key has been read; backward,
  // everything above the left neighbour's high key.
  NodeGuard left;
  const TableBTreeNode* bound_node = leaf;
  if (!Forward(scan)) {
    int32_t code = LoadNode(left, leaf->LeftLink, kLeafLevel, kBtreeNodeNumberInvalid,
                            NodeReadCheck::kShapeUntilLocked);
    if (code != kOk) return code;
    bound_node = left.node();
  }
  int32_t code = keys_->GetMultiKeyValue(bound_node, bound_node->HighKey(), kLeafLevel, scan.resume_key);
  if (code != kOk) return code;
  scan.resume_leaf = Forward(scan) ? leaf->RightLink : leaf->LeftLink;
  scan.leaf.Release();
  return kOk;
}

int32_t CMemoryTableBTree::ResumeScan(const TreeContext& context, KeyLockSet& locks, RangeScan& scan) const {
  if (scan.resume_leaf == 0) return kBtreeNodeNumberInvalid;
  TreePath path;
  AreaSearch search;
  search.search_kind = kSearchRead;
  search.last_column = scan.resume_key.count - 1;
  search.match_kind = kMatchFirst;
  int32_t code = DescendToLeaf(context, scan.resume_key, search, path, locks.index_mode);
  if (code != kOk) return code;
  uint32_t block = path.leaf_block;
  path.Clear();
  code = EnterScanLeaf(context, locks, scan, block, LinkStep::kFresh);
  if (code != kOk) return code;
  // Forward: the first leaf with keys above the bound. Backward: the leaf
  // that covers the bound.
  code = MoveRightPastHighKey(context, locks, scan, scan.resume_key, Forward(scan));
  if (code != kOk) return code;
  scan.resume = true;
  return scan.session != nullptr ? scan.session->CheckSessionState() : kOk;
}

}  // namespace trelun
