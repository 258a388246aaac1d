// Reading nodes and finding keys: the binary search over one key area, the
// descent from the root with its move to the right, and the edge paths.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

int32_t CMemoryTableBTree::LoadNode(NodeGuard& guard, uint32_t block, uint8_t load_mode, int32_t missing,
                                    NodeReadCheck check) const {
  if (block == 0) return missing;
  if (guard.Pin(file_, block, load_mode) != kOk) return missing;
  const TableBTreeNode* node = guard.node();
  // Only the root is read without knowing its level; level 0 is a root
  // nobody has set up yet. Any other node must be of the level asked for.
  bool root = block == root_;
  if (root && node->Level == 0) return kOk;
  if (node->Level == 0 || node->Level > kTopLevel || (!root && node->Level != load_mode)) {
    guard.Release();
    return kBtreeNodeTypeInvalid;
  }
  bool shape_only = node->IsLeaf() && check == NodeReadCheck::kShapeUntilLocked;
  bool sound = keys_->NodeIsSound(node, file_->BlockSize(), !shape_only);
  // The high key and every entry must hold what the key class reads there.
  int32_t entry_size = node->IsLeaf() ? keys_->GetLeaveKeySize() : keys_->GetTrunkKeySize();
  if (node->KeyArrayOffset < kNodeHighKeyOffset + keys_->KeyWidth() || node->EntryWidth < entry_size) sound = false;
  if (!sound) {
    guard.Release();
    return kInternalDataIncorrect;
  }
  return kOk;
}

int32_t CMemoryTableBTree::LockAndCheckLeaf(KeyLockSet& locks, TreePath& path) const {
  int32_t code = locks.LockLeafBlock(path.guard[kLeafLevel].block, kLeafLevel);
  if (code != kOk) return code;
  return CheckLeafCounts(path.Node(kLeafLevel));
}

int32_t CMemoryTableBTree::CheckLeafCounts(const TableBTreeNode* leaf) const {
  if (leaf->Level != 0 && !keys_->NodeIsSound(leaf, file_->BlockSize(), true)) return kInternalDataIncorrect;
  return kOk;
}

void CMemoryTableBTree::MarkNode(const TreeContext& context, TableBTreeNode* node) const {
  node->Saved = 1;
  if (context.transaction_stamp > node->ChangeStamp) node->ChangeStamp = context.transaction_stamp;
  file_->AddModifiedBlock(node->FileNumber, node->BlockNumber);
}

void CMemoryTableBTree::MoveEntries(TableBTreeNode* node, int32_t from, int32_t to, int32_t count) const {
  if (count <= 0) return;
  std::memmove(node->Entry(to), node->Entry(from), static_cast<size_t>(count) * node->EntryWidth);
}

void CMemoryTableBTree::ClearEntries(TableBTreeNode* node, int32_t from, int32_t count) const {
  if (count <= 0) return;
  std::memset(node->Entry(from), 0, static_cast<size_t>(count) * node->EntryWidth);
}

int32_t CMemoryTableBTree::HighKeySign(const KeyConditionList& list, const TableBTreeNode* node, uint8_t mode,
                                       int32_t last_column, int32_t* sign) const {
  int32_t bound_end = 0;
  return keys_->Compare(list, node, node->HighKey(), mode, node->Level, last_column, &bound_end, sign);
}

static uint8_t ModeOf(const AreaSearch& search) {
  return search.search_kind == kSearchInsert ? kSearchModeUpper : kSearchModeLower;
}

int32_t CMemoryTableBTree::BinarySearchArea(const KeyConditionList& list, const TableBTreeNode* node,
                                            AreaSearch& search) const {
  uint8_t mode = ModeOf(search);
  uint8_t level = node->Level;
  bool new_area = search.area == kNewKeyArea;
  // Both areas hold a run of entries below the search value (area 1) or
  // above it (area 2, whose keys fall as the entry number rises), then the
  // run of equal entries, then the rest. The match kind decides on which
  // side of the equal run the answer falls.
  auto sign_at = [&](int32_t entry, int32_t* sign) {
    int32_t bound_end = 0;
    return keys_->Compare(list, node, keys_->GetEntryKey(node->Entry(entry), level), mode, level, search.last_column,
                          &bound_end, sign);
  };
  auto before = [new_area](int32_t sign) { return new_area ? sign > 0 : sign < 0; };
  int32_t end = search.high + 1;
  int32_t first = end;
  bool equal_at_first = false;
  // An insert into the last node of its level most often goes past its
  // largest key (keys that keep rising): one comparison decides that.
  bool right_edge =
      new_area && search.search_kind == kSearchInsert && node->RightLink == 0 && search.high >= search.low;
  int32_t sign = 0;
  if (right_edge) {
    // The last entry of an inner node at the right edge holds the maximal
    // key, which nothing passes: its neighbour is compared instead.
    int32_t last = search.high;
    if (last > search.low && keys_->IsMaxKey(keys_->GetEntryKey(node->Entry(last), level))) --last;
    int32_t code = sign_at(last, &sign);
    if (code != kOk) return code;
    right_edge = before(sign);
    if (right_edge) first = last + 1;
  }
  if (!right_edge) {
    int32_t code = FindRunStart(list, node, search, &first, &equal_at_first);
    if (code != kOk) return code;
  }
  // The equal run is usually one entry or none: it is measured from its
  // start by doubling steps rather than by a second search of the area.
  int32_t after = first;
  if (equal_at_first) {
    int32_t known = first;  // the last entry known to be equal
    int32_t step = 1;
    int32_t limit = end;    // the first entry known not to be equal
    while (known + step < end) {
      int32_t code = sign_at(known + step, &sign);
      if (code != kOk) return code;
      if (sign != 0) {
        limit = known + step;
        break;
      }
      known += step;
      step *= 2;
    }
    int32_t low = known + 1;
    while (low < limit) {
      int32_t mid = low + (limit - low) / 2;
      int32_t code = sign_at(mid, &sign);
      if (code != kOk) return code;
      if (sign == 0) {
        low = mid + 1;
      } else {
        limit = mid;
      }
    }
    after = low;
  }
  search.found = after > first;
  if (new_area) {
    search.result = search.match_kind == kMatchAfter ? after : first;
    search.second_result = after;
  } else {
    // Area 2 answers with the entry of the smallest key above (match 2) or
    // the last equal entry in entry order, the smallest (match 1).
    search.result = search.match_kind == kMatchAfter ? first - 1 : after - 1;
    search.second_result = first - 1;
  }
  return kOk;
}

// Entries a search still has to choose among below which the next probes
// are likely in cache lines already read.
inline constexpr int32_t kPrefetchSpan = 8;
// The probes of the first four steps of a search: sixteenths of its area.
inline constexpr int32_t kFetchedTogether = 16;

int32_t CMemoryTableBTree::FindRunStart(const KeyConditionList& list, const TableBTreeNode* node,
                                        const AreaSearch& search, int32_t* first, bool* equal_at_first) const {
  uint8_t mode = ModeOf(search);
  uint8_t level = node->Level;
  bool new_area = search.area == kNewKeyArea;
  int32_t low = search.low;
  int32_t high = search.high + 1;
  int32_t sign_at_high = 1;
  if (high - low > kPrefetchSpan * kFetchedTogether) {
    // The first probes of a search fall near fixed fractions of the area,
    // whatever the key: they are fetched together, so a search of a large
    // node waits on memory once for its first four steps.
    int64_t span = high - low;
    for (int32_t part = 1; part < kFetchedTogether; ++part) {
      __builtin_prefetch(node->Entry(low + static_cast<int32_t>(span * part / kFetchedTogether)));
    }
  }
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    if (high - low > kPrefetchSpan) {
      // The next probe is one of the two middles of the halves: both are
      // fetched while this entry is compared, so a search of a large node
      // waits on memory about half as often.
      __builtin_prefetch(node->Entry(low + (mid - low) / 2));
      __builtin_prefetch(node->Entry(mid + 1 + (high - mid - 1) / 2));
    }
    int32_t bound_end = 0;
    int32_t sign = 0;
    int32_t code = keys_->Compare(list, node, keys_->GetEntryKey(node->Entry(mid), level), mode, level,
                                  search.last_column, &bound_end, &sign);
    if (code != kOk) return code;
    if (new_area ? sign > 0 : sign < 0) {
      low = mid + 1;
    } else {
      high = mid;
      sign_at_high = sign;
    }
  }
  *first = low;
  // The last probe that moved the upper end was at `low` itself.
  *equal_at_first = low <= search.high && sign_at_high == 0;
  return kOk;
}

int32_t CMemoryTableBTree::SetSearchKinds(const KeyConditionList& list, AreaSearch& search) const {
  int32_t column = list.count - 1;
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.items[i].kind != kKindEqual) {
      column = i;
      break;
    }
  }
  if (column < 0) column = 0;
  search.last_column = column;
  search.match_kind = kMatchFirst;
  if (search.search_kind != kSearchRead || list.count == 0) return kOk;
  uint8_t kind = list.items[column].kind;
  bool step_back = false;
  if (search.descending == 0) {
    if (kind == kKindBetween || kind == kKindBetweenOpenHigh) kind = kKindGreaterEqual;
    if (kind == kKindBetweenOpenLow || kind == kKindBetweenOpen) kind = kKindGreater;
    switch (kind) {
      case kKindLikePrefix: case kKindEqual: case kKindGreaterEqual: search.match_kind = kMatchFirst; break;
      case kKindGreater: case kKindIsNotNull: search.match_kind = kMatchAfter; break;
      case kKindLess: case kKindLessEqual: case kKindIsNull: search.match_kind = kMatchFirst; step_back = true; break;
      default: return kInvalidOperator;
    }
  } else {
    if (kind == kKindBetween || kind == kKindBetweenOpenLow) kind = kKindLessEqual;
    if (kind == kKindBetweenOpenHigh || kind == kKindBetweenOpen) kind = kKindLess;
    switch (kind) {
      case kKindLikePrefix: case kKindEqual: case kKindLessEqual: case kKindIsNull: search.match_kind = kMatchAfter; break;
      case kKindGreater: case kKindGreaterEqual: case kKindIsNotNull: search.match_kind = kMatchAfter; step_back = true; break;
      case kKindLess: search.match_kind = kMatchFirst; break;
      default: return kInvalidOperator;
    }
  }
  if (step_back) {
    if (column < 1) return kInvalidOperator;
    search.last_column = column - 1;
  }
  return kOk;
}

int32_t CMemoryTableBTree::SearchTopLevel(const KeyConditionList& list, AreaSearch& search, TreePath& path) const {
  for (;;) {
    const TableBTreeNode* node = path.Node(kTopLevel);
    int32_t sign = 0;
    int32_t code = HighKeySign(list, node, ModeOf(search), search.last_column, &sign);
    if (code != kOk) return code;
    if (sign <= 0) break;
    if (node->RightLink == 0) {
      path.guard[kTopLevel].Release();
      return kBtreeNullPointer;
    }
    NodeGuard next;
    code = LoadNode(next, node->RightLink, kTopLevel, kBtreeNodeNumberInvalid);
    if (code != kOk) return code;
    if (!keys_->HighKeyRises(node, next.node())) return kInternalDataIncorrect;
    next.MoveTo(path.guard[kTopLevel]);
  }
  return kOk;
}

// Searches an inner node for the child that covers the key; when every
// separator is below the key the last child is taken.
static int32_t ChooseChild(const CMemoryTableBTree& tree, const KeyConditionList& list, const TableBTreeNode* node,
                           AreaSearch& search, int32_t* entry) {
  if (node->NewKeyCount <= 0) return kBtreeNodeNumberInvalid;
  search.area = kNewKeyArea;
  search.low = 0;
  search.high = node->NewKeyCount - 1;
  int32_t code = tree.BinarySearchArea(list, node, search);
  if (code != kOk) return code;
  *entry = search.result >= node->NewKeyCount ? node->NewKeyCount - 1 : search.result;
  return kOk;
}

int32_t CMemoryTableBTree::DescendToLeaf(const TreeContext& context, const KeyConditionList& list,
                                         AreaSearch& search, TreePath& path, uint8_t index_mode) const {
  // A descending range starts from its upper bound.
  if (search.search_kind == kSearchRead && search.descending != 0 && list.count > 0) {
    int32_t column = search.last_column < list.count ? search.last_column : list.count - 1;
    for (int32_t i = column; i < list.count; ++i) {
      if (IsTwoSidedKind(list.items[i].kind)) return DescendFromUpperBound(context, list, i, search, path, index_mode);
    }
  }
  return DescendByList(context, list, search, path, index_mode);
}

int32_t CMemoryTableBTree::DescendFromUpperBound(const TreeContext& context, const KeyConditionList& list,
                                                 int32_t column, AreaSearch& search, TreePath& path,
                                                 uint8_t index_mode) const {
  // A list is too large to copy on every descent: only these make one.
  KeyConditionList upper = list;
  upper.items[column].low = upper.items[column].high;
  return DescendByList(context, upper, search, path, index_mode);
}

int32_t CMemoryTableBTree::DescendByList(const TreeContext& context, const KeyConditionList& list,
                                         AreaSearch& search, TreePath& path, uint8_t index_mode) const {
  if (root_ == 0) return kBtreeRootNodeInvalid;
  NodeGuard root;
  int32_t code = LoadNode(root, root_, kTopLevel, kBtreeRootNodeInvalid, NodeReadCheck::kShapeUntilLocked);
  if (code != kOk) return code;
  TableBTreeNode* node = root.node();
  if (node->Level == 0) {
    // Only the exclusive index lock may write the first node; a reader
    // under a shared lock sees an empty leaf.
    if (index_mode == kIndexExclusive) {
      int32_t offset = keys_->GetKeyAreaOffset(kLeafLevel);
      if (node->BlockSize <= offset || node->BlockSize > file_->BlockSize()) return kInternalDataIncorrect;
      keys_->InitNode(node, static_cast<uint16_t>(keys_->GetLeaveKeySize()), keys_->GetKeyAreaOffset(kLeafLevel),
                      kLeafLevel);
      MarkNode(context, node);
    } else {
      path.root_uninitialised = true;
    }
    path.leaf_block = root_;
    root.MoveTo(path.guard[kLeafLevel]);
    return kOk;
  }
  uint8_t level = node->Level;
  root.MoveTo(path.guard[level]);
  if (level == kTopLevel) {
    code = SearchTopLevel(list, search, path);
    if (code != kOk) return code;
  }
  while (level > kLeafLevel) {
    const TableBTreeNode* inner = path.Node(level);
    int32_t entry = 0;
    code = ChooseChild(*this, list, inner, search, &entry);
    if (code != kOk) return code;
    path.entry[level] = entry;
    uint32_t child = keys_->GetChildNode(inner->Entry(entry));
    uint8_t below = static_cast<uint8_t>(level - 1);
    code = LoadNode(path.guard[below], child, below, kBtreeNodeNumberInvalid, NodeReadCheck::kShapeUntilLocked);
    if (code != kOk) return code;
    if (path.Node(below)->Level != below) return kBtreeNodeTypeInvalid;
    level = below;
  }
  path.leaf_block = path.guard[kLeafLevel].block;
  return kOk;
}

int32_t CMemoryTableBTree::MoveToRightSibling(TreePath& path, uint8_t level, uint8_t area, bool keep_parent) const {
  if (level < kLeafLevel || level > kTopLevel) return kInternalDataIncorrect;
  const TableBTreeNode* node = path.Node(level);
  if (node == nullptr) return kInternalDataIncorrect;
  uint32_t right = node->RightLink;
  if (right == 0) {
    path.guard[level].Release();
    path.entry[level] = -1;
    if (level == kLeafLevel) {
      path.leaf_block = 0;
      path.old_entry = -1;
    }
    return kOk;
  }
  NodeGuard next;
  int32_t code = LoadNode(next, right, level, kNullArgument, NodeReadCheck::kShapeUntilLocked);
  if (code != kOk) return code;
  if (!keys_->HighKeyRises(node, next.node())) return kInternalDataIncorrect;
  next.MoveTo(path.guard[level]);
  const TableBTreeNode* moved = path.Node(level);
  if (level == kLeafLevel) {
    path.leaf_block = right;
    if (area == kOldKeyArea) {
      path.old_entry = keys_->OldAreaLast(moved);
    } else {
      path.entry[level] = 0;
    }
  } else {
    path.entry[level] = 0;
  }
  if (!keep_parent || level == kTopLevel) return kOk;
  uint8_t up = static_cast<uint8_t>(level + 1);
  const TableBTreeNode* parent = path.Node(up);
  if (parent == nullptr) {
    // The top of the path has no parent to keep in step: a level whose
    // root split could not be finished is a chain under no root yet.
    for (uint8_t above = up; above <= kTopLevel; ++above) {
      if (path.Node(above) != nullptr) return kBtreeNextNodeParentError;
    }
    return kOk;
  }
  if (path.entry[up] >= parent->NewKeyCount - 1) {
    // Past the last child of the last parent lies a node whose split never
    // reached the parent (its separator's insert failed): the parent stays
    // in the path, so a split of that node finds no entry for it there
    // instead of taking the path for the top of the tree.
    if (parent->RightLink == 0) return kOk;
    return MoveToRightSibling(path, up, kNewKeyArea, true);
  }
  ++path.entry[up];
  return kOk;
}

static bool AreaEmpty(const TableBTreeNode* leaf, uint8_t area) {
  return area == kNewKeyArea ? leaf->NewKeyCount == 0 : leaf->OldKeyCount == 0;
}

static void SetAreaBounds(const BTreeKeyClass& keys, const TableBTreeNode* leaf, AreaSearch& search) {
  if (search.area == kNewKeyArea) {
    search.low = 0;
    search.high = leaf->NewKeyCount - 1;
  } else {
    search.low = keys.OldAreaFirst(leaf);
    search.high = keys.OldAreaLast(leaf);
  }
}

static bool ResultBeyondArea(const BTreeKeyClass& keys, const TableBTreeNode* leaf, const AreaSearch& search) {
  return search.area == kNewKeyArea ? search.result >= leaf->NewKeyCount : search.result < keys.OldAreaFirst(leaf);
}

int32_t CMemoryTableBTree::SearchKeyArea(const TreeContext& context, const KeyConditionList& list,
                                         AreaSearch& search, TreePath& path, KeyLockSet& locks) const {
  if (path.Node(kLeafLevel) == nullptr) return kNullArgument;
  bool changing = search.search_kind == kSearchInsert || search.search_kind == kSearchDelete;
  if (changing && locks.leaf_mode != 0) locks.leaf_mode = kIndexExclusive;
  int32_t code = LockAndCheckLeaf(locks, path);
  if (code != kOk) return code;
  search.found = false;
  // A reader skips leaves whose area is empty or, for old keys, whose
  // deletions its snapshot no longer needs.
  auto skip = [&](const TableBTreeNode* leaf) {
    if (AreaEmpty(leaf, search.area)) return true;
    return search.area == kOldKeyArea && search.search_kind == kSearchRead &&
           leaf->OldKeyStamp < context.snapshot_stamp;
  };
  if (!changing) {
    for (;;) {
      const TableBTreeNode* leaf = path.Node(kLeafLevel);
      if (leaf->Level == 0 || !AreaEmpty(leaf, search.area)) break;
      int32_t sign = 0;
      code = HighKeySign(list, leaf, ModeOf(search), search.last_column, &sign);
      if (code != kOk) return code;
      if (sign < 0 || leaf->RightLink == 0) {
        path.guard[kLeafLevel].Release();
        path.leaf_block = 0;
        return kOk;
      }
      code = MoveToRightSibling(path, kLeafLevel, search.area, true);
      if (code == kOk) code = LockAndCheckLeaf(locks, path);
      if (code != kOk) return code;
    }
  }
  const TableBTreeNode* leaf = path.Node(kLeafLevel);
  if (leaf->Level == 0) {
    search.result = 0;
    return kOk;
  }
  SetAreaBounds(*keys_, leaf, search);
  code = BinarySearchArea(list, leaf, search);
  if (code != kOk) return code;
  if (changing || search.found || search.stay_in_node || !ResultBeyondArea(*keys_, leaf, search)) return kOk;
  for (;;) {
    leaf = path.Node(kLeafLevel);
    int32_t sign = 0;
    code = HighKeySign(list, leaf, ModeOf(search), search.last_column, &sign);
    if (code != kOk) return code;
    if (sign < 0 || leaf->RightLink == 0) return kOk;
    code = MoveToRightSibling(path, kLeafLevel, search.area, true);
    if (code == kOk) code = LockAndCheckLeaf(locks, path);
    if (code != kOk) return code;
    leaf = path.Node(kLeafLevel);
    if (skip(leaf)) continue;
    SetAreaBounds(*keys_, leaf, search);
    code = BinarySearchArea(list, leaf, search);
    if (code != kOk) return code;
    if (search.found || !ResultBeyondArea(*keys_, leaf, search)) return kOk;
  }
}

int32_t CMemoryTableBTree::LeaveNodeSearch(const KeyConditionList& list, AreaSearch& search, TreePath& path,
                                           KeyLockSet& locks) const {
  if (path.Node(kLeafLevel) == nullptr) return kNullArgument;
  int32_t code = LockAndCheckLeaf(locks, path);
  if (code != kOk) return code;
  if (path.root_uninitialised) {
    // An empty leaf with the maximal high key.
    path.entry[kLeafLevel] = 0;
    path.old_entry = -1;
    if (search.search_kind == kSearchInsert) return kBtreeNoEqualKey;
    return search.search_kind == kSearchRead ? kOk : kBtreeNoKeyMatched;
  }
  uint8_t mode = ModeOf(search);
  for (;;) {
    int32_t sign = 0;
    // Only the columns the search positions by decide: a range on a later
    // column starts at the first key of its equal prefix.
    code = keys_->CompareMaxKey(list, path.Node(kLeafLevel), mode, &sign, search.last_column);
    if (code != kOk) return code;
    if (sign <= 0) break;
    if (path.Node(kLeafLevel)->RightLink == 0) return kBtreeNoKeyMatched;
    code = MoveToRightSibling(path, kLeafLevel, kNewKeyArea, true);
    if (code == kOk) code = LockAndCheckLeaf(locks, path);
    if (code != kOk) return code;
  }
  switch (search.search_kind) {
    case kSearchInsert:
    case kSearchDelete: {
      search.area = kNewKeyArea;
      code = SearchKeyArea(TreeContext{}, list, search, path, locks);
      if (code != kOk) return code;
      const TableBTreeNode* leaf = path.Node(kLeafLevel);
      if (search.result > leaf->NewKeyCount || search.result > keys_->OldAreaFirst(leaf)) {
        bool insert = search.search_kind == kSearchInsert;
        Trace("LeaveNodeSearch",
              insert ? kLogSearchingNEWKEYAreaDichotomyWhenInsert : kLogSearchingNewKeyAreaDichotomyWhenSearch,
              search.low, search.high, search.result);
        return kBtreeSearchPosition;
      }
      path.entry[kLeafLevel] = search.result;
      path.old_entry = -1;
      if (search.search_kind == kSearchDelete) return search.found ? kOk : kBtreeNoKeyMatched;
      return search.found ? kOk : kBtreeNoEqualKey;
    }
    case kSearchOldKey: {
      search.area = kOldKeyArea;
      search.match_kind = kMatchFirst;
      code = SearchKeyArea(TreeContext{}, list, search, path, locks);
      if (code != kOk) return code;
      if (!search.found || path.Node(kLeafLevel) == nullptr) return kBtreeNoKeyMatched;
      if (search.result < path.Node(kLeafLevel)->NewKeyCount) {
        Trace("LeaveNodeSearch", kLogLocationOLDKEYAreaOutBoundsSearchingInLeaveNodeSearch,
              search.low, search.high, search.result);
        return kBtreeSearchPosition;
      }
      path.old_entry = search.result;
      path.entry[kLeafLevel] = -1;
      return kOk;
    }
    default:
      return kOk;
  }
}

int32_t CMemoryTableBTree::EdgePath(TreePath& path, bool rightmost) const {
  if (root_ == 0) return kBtreeRootNodeInvalid;
  NodeGuard root;
  int32_t code = LoadNode(root, root_, kTopLevel, kBtreeRootNodeInvalid, NodeReadCheck::kShapeUntilLocked);
  if (code != kOk) return code;
  uint8_t level = root.node()->Level;
  if (level == 0) {
    path.root_uninitialised = true;
    level = kLeafLevel;
  }
  root.MoveTo(path.guard[level]);
  if (rightmost && level == kTopLevel) {
    // The top level is a chain: its last node holds the largest keys.
    while (path.Node(kTopLevel)->RightLink != 0) {
      NodeGuard next;
      code = LoadNode(next, path.Node(kTopLevel)->RightLink, kTopLevel, kBtreeNodeNumberInvalid);
      if (code != kOk) return code;
      if (!keys_->HighKeyRises(path.Node(kTopLevel), next.node())) return kInternalDataIncorrect;
      next.MoveTo(path.guard[kTopLevel]);
    }
  }
  while (level > kLeafLevel) {
    const TableBTreeNode* inner = path.Node(level);
    if (inner->NewKeyCount <= 0) return kBtreeNodeNumberInvalid;
    int32_t entry = rightmost ? inner->NewKeyCount - 1 : 0;
    path.entry[level] = entry;
    uint8_t below = static_cast<uint8_t>(level - 1);
    code = LoadNode(path.guard[below], keys_->GetChildNode(inner->Entry(entry)), below, kBtreeNodeNumberInvalid,
                    NodeReadCheck::kShapeUntilLocked);
    if (code != kOk) return code;
    if (path.Node(below)->Level != below) return kBtreeNodeTypeInvalid;
    level = below;
  }
  path.leaf_block = path.guard[kLeafLevel].block;
  return kOk;
}

int32_t CMemoryTableBTree::LeftmostPath(TreePath& path) const { return EdgePath(path, false); }
int32_t CMemoryTableBTree::RightmostPath(TreePath& path) const { return EdgePath(path, true); }

int32_t CMemoryTableBTree::ScanStartPath(const TreeContext& context, const KeyConditionList& list, uint8_t direction,
                                         ScanStart& start) const {
  TreePath path;
  uint8_t first = list.count > 0 ? list.items[0].kind : 0;
  bool forward = direction == kScanForward;
  bool from_left = forward && (list.count == 0 || first == kKindLess || first == kKindLessEqual || first == kKindIsNull);
  bool from_right = !forward && (list.count == 0 || first == kKindGreater || first == kKindGreaterEqual ||
                                 first == kKindIsNotNull);
  int32_t code;
  if (from_left || from_right) {
    code = EdgePath(path, from_right);
    start.from_edge = true;
  } else {
    AreaSearch search;
    search.search_kind = kSearchRead;
    search.descending = forward ? 0 : 1;
    code = SetSearchKinds(list, search);
    if (code == kOk) code = DescendToLeaf(context, list, search, path, kIndexShared);
    start.from_edge = false;
  }
  if (code != kOk) return code;
  start.leaf_block = path.leaf_block;
  return kOk;
}

int32_t CMemoryTableBTree::FindKey(const TreeContext& context, const KeyConditionList& list, TreePath& path,
                                   KeyLockSet& locks, bool* found) const {
  *found = false;
  AreaSearch search;
  search.search_kind = kSearchRead;
  search.stay_in_node = false;
  int32_t code = SetSearchKinds(list, search);
  if (code == kOk) code = DescendToLeaf(context, list, search, path, locks.index_mode);
  if (code == kOk) code = LeaveNodeSearch(list, search, path, locks);
  if (code == kOk) code = SearchKeyArea(context, list, search, path, locks);
  if (code != kOk) return code;
  if (path.Node(kLeafLevel) == nullptr || !search.found) return kOk;
  path.entry[kLeafLevel] = search.result;
  *found = true;
  return kOk;
}

}  // namespace trelun
