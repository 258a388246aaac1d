// The row estimate of an access path: one descent for an equality or a
// one-sided range, two for a two-sided range (and for a one-sided range
// after equalities, which ends where their keys end), and the live-key counts of
// the leaves between the positions found. Old keys are not counted: they
// are rows deleted already.
#include "core/common/result_codes.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {
namespace {

// The search of one bound: the match kind that places the position after
// every key below the range (or at or below it for an upper bound).
struct BoundSearch {
  uint8_t match_kind = kMatchFirst;
  int32_t column = 0;
};

bool CountsEqualKeys(uint8_t kind) { return kind == kKindEqual || kind == kKindLikePrefix; }
bool CountsToTheRight(uint8_t kind) {
  return kind == kKindGreater || kind == kKindGreaterEqual || kind == kKindIsNotNull;
}
bool CountsToTheLeft(uint8_t kind) { return kind == kKindLess || kind == kKindLessEqual || kind == kKindIsNull; }

// Keys strictly beyond the value (> v, IS NOT NULL, and <= v, IS NULL
// counted from the left) are placed after the equal run.
uint8_t MatchOf(uint8_t kind) {
  switch (kind) {
    case kKindGreater: case kKindIsNotNull: case kKindLessEqual: case kKindIsNull: case kKindBetweenOpenLow:
    case kKindBetweenOpen:
      return kMatchAfter;
    default:
      return kMatchFirst;
  }
}

// The share of the leaf level before the leaf a descent reached: each
// inner level's entry places it among that node's children.
double ShareBefore(const TreePath& path) {
  double share = 0;
  double width = 1;
  for (int level = kTopLevel; level > kLeafLevel; --level) {
    const TableBTreeNode* node = path.Node(static_cast<uint8_t>(level));
    if (node == nullptr || node->NewKeyCount <= 0 || path.entry[level] < 0) continue;
    width /= node->NewKeyCount;
    share += width * path.entry[level];
  }
  return share;
}

}  // namespace

int32_t CMemoryTableBTree::EstimateLeafPosition(const TreeContext& context, KeyLockSet& locks,
                                                const KeyConditionList& list, uint8_t match_kind, int32_t column,
                                                NodeGuard& leaf, int32_t* position, int32_t* run_end,
                                                double* before) const {
  *position = 0;
  *run_end = 0;
  TreePath path;
  AreaSearch search;
  search.search_kind = kSearchRead;
  search.match_kind = match_kind;
  search.last_column = column;
  int32_t code = DescendToLeaf(context, list, search, path, locks.index_mode);
  if (code != kOk) return code;
  if (before != nullptr) *before = ShareBefore(path);
  path.guard[kLeafLevel].MoveTo(leaf);
  path.Clear();
  code = locks.LockLeafBlock(leaf.block, kLeafLevel);
  if (code == kOk) code = CheckLeafCounts(leaf.node());
  if (code != kOk) return code;
  if (leaf.node()->Level == 0) return kOk;  // a root nobody has written: no keys
  for (;;) {
    const TableBTreeNode* node = leaf.node();
    if (node->RightLink == 0) break;
    int32_t sign = 0;
    code = keys_->CompareMaxKey(list, node, kSearchModeLower, &sign, column);
    if (code != kOk) return code;
    // The keys placed before the position may go on in the right
    // neighbour while its high key does not pass the value.
    if (match_kind == kMatchAfter ? sign < 0 : sign <= 0) break;
    code = LoadNeighbourLeaf(locks, leaf, node->RightLink, LinkStep::kRight);
    if (code != kOk) return code;
  }
  const TableBTreeNode* node = leaf.node();
  search.area = kNewKeyArea;
  search.low = 0;
  search.high = node->NewKeyCount - 1;
  code = BinarySearchArea(list, node, search);
  if (code != kOk) return code;
  *position = search.result;
  *run_end = search.second_result;
  return kOk;
}

int32_t CMemoryTableBTree::LoadNeighbourLeaf(KeyLockSet& locks, NodeGuard& leaf, uint32_t block,
                                             LinkStep step) const {
  NodeGuard next;
  int32_t code = LoadNode(next, block, kLeafLevel, kNullArgument, NodeReadCheck::kShapeUntilLocked);
  if (code != kOk) return code;
  // High keys rise along the level: a link that breaks that is damage,
  // and following it could walk a loop of links forever. Both leaves are
  // compared locked: a writer may be adding keys to either.
  const bool linked = step != LinkStep::kFresh && leaf.Holds();
  code = linked ? locks.LockNextLeaf(block) : locks.LockLeafBlock(block, kLeafLevel);
  if (code == kOk && linked) {
    const TableBTreeNode* from = leaf.node();
    bool sound = CheckLeafCounts(next.node()) == kOk;
    bool rises = sound && (step == LinkStep::kRight ? keys_->HighKeyRises(from, next.node())
                                                    : keys_->HighKeyRises(next.node(), from));
    locks.MoveToNextLeaf();
    if (!rises) code = kInternalDataIncorrect;
  }
  next.MoveTo(leaf);
  if (code == kOk) code = CheckLeafCounts(leaf.node());
  return code;
}

int64_t CMemoryTableBTree::SiblingKeys(KeyLockSet& locks, const TableBTreeNode* from, bool right,
                                       uint32_t stop_block, double leaves) const {
  int64_t keys = 0;
  int32_t walked = 0;
  uint32_t next = right ? from->RightLink : from->LeftLink;
  NodeGuard leaf;
  while (next != 0 && next != stop_block) {
    if (walked == kEstimateLeafCap) {
      // The rest of the walk is taken to hold as many keys per leaf as
      // the leaves read.
      const auto rest = static_cast<int64_t>(leaves) - walked;
      if (rest > 0) keys += keys * rest / walked;
      break;
    }
    // A leaf that cannot be read ends the walk with what it counted.
    if (LoadNeighbourLeaf(locks, leaf, next, right ? LinkStep::kRight : LinkStep::kLeft) != kOk) break;
    keys += leaf.node()->NewKeyCount;
    ++walked;
    next = right ? leaf.node()->RightLink : leaf.node()->LeftLink;
  }
  return keys;
}

int32_t CMemoryTableBTree::CountEqualKeys(const TreeContext& context, KeyLockSet& locks,
                                          const KeyConditionList& list, uint32_t index_blocks,
                                          int64_t* count) const {
  NodeGuard leaf;
  int32_t position = 0;
  int32_t run_end = 0;
  int32_t code = EstimateLeafPosition(context, locks, list, kMatchFirst, list.count - 1, leaf, &position, &run_end);
  if (code != kOk) return code;
  *count += run_end - position;
  // An equal run that reaches the end of the leaf may go on to the right.
  for (int32_t walked = 0; leaf.node()->Level != 0 && run_end == leaf.node()->NewKeyCount; ++walked) {
    uint32_t next = leaf.node()->RightLink;
    if (next == 0) break;
    if (walked == kEstimateLeafCap) {
      int64_t rest = static_cast<int64_t>(index_blocks) - walked;
      if (rest > 0) *count += static_cast<int64_t>(leaf.node()->NewKeyCount) * rest / 2;
      break;
    }
    if (LoadNeighbourLeaf(locks, leaf, next, LinkStep::kRight) != kOk) break;
    const TableBTreeNode* node = leaf.node();
    AreaSearch search;
    search.search_kind = kSearchRead;
    search.match_kind = kMatchFirst;
    search.last_column = list.count - 1;
    search.low = 0;
    search.high = node->NewKeyCount - 1;
    code = BinarySearchArea(list, node, search);
    if (code != kOk) return code;
    if (node->NewKeyCount > 0 && search.result != 0) break;
    position = search.result;
    run_end = search.second_result;
    *count += run_end - position;
  }
  return kOk;
}

int32_t CMemoryTableBTree::EstimateRangeRows(const TreeContext& context, KeyLockSet& locks,
                                             KeyEstimateRequest& request) const {
  // The search key: the conditions in order, up to the first that is not
  // an equality. The caller's conditions stay as they are.
  KeyConditionList list;
  const KeyConditionList* given = request.conditions;
  int32_t available = given == nullptr ? 0 : given->count;
  for (int32_t i = 0; i < available && i < kMaxKeyConditions - 1; ++i) {
    if ((request.not_usable & (1u << i)) != 0) {
      request.first_estimate = 0;
      return kOk;
    }
    list.items[list.count++] = given->items[i];
    if (given->items[i].kind != kKindEqual) break;
  }
  if (list.count == 0) return kInvalidOperator;
  const int32_t column = list.count - 1;
  uint8_t kind = list.items[column].kind;
  const int64_t keys_per_block = keys_->EstimateKeyCount(file_->BlockSize());
  int64_t counted = 0;
  if (root_ == 0) return kBtreeRootNodeInvalid;
  if (kind == kKindIn) {
    // Each constant is an equality on the IN list's column.
    list.items[column].kind = kKindEqual;
    for (int32_t i = 0; i < request.in_count && request.in_values != nullptr; ++i) {
      list.items[column].low = request.in_values[i];
      list.items[column].high = request.in_values[i];
      int32_t code = CountEqualKeys(context, locks, list, request.index_blocks, &counted);
      if (code != kOk) return code;
    }
    SetKeyEstimates(request, counted, keys_per_block);
    return kOk;
  }
  int32_t code = kOk;
  if (CountsEqualKeys(kind)) {
    code = CountEqualKeys(context, locks, list, request.index_blocks, &counted);
  } else if ((CountsToTheRight(kind) || CountsToTheLeft(kind)) && column > 0) {
    code = EstimateWithinPrefix(context, locks, list, kind, request.index_blocks, &counted);
  } else if (CountsToTheRight(kind) || CountsToTheLeft(kind)) {
    NodeGuard leaf;
    int32_t position = 0;
    int32_t run_end = 0;
    double before = 0;
    code = EstimateLeafPosition(context, locks, list, MatchOf(kind), column, leaf, &position, &run_end, &before);
    if (code == kOk && leaf.node()->Level != 0) {
      bool right = CountsToTheRight(kind);
      counted = right ? leaf.node()->NewKeyCount - position : position;
      const double share = right ? 1 - before : before;
      counted += SiblingKeys(locks, leaf.node(), right, 0, share * request.index_blocks);
    }
  } else if (IsTwoSidedKind(kind)) {
    code = EstimateBetween(context, locks, list, kind, request.index_blocks, &counted);
  } else {
    return kInvalidOperator;
  }
  if (code != kOk) return code;
  SetKeyEstimates(request, counted, keys_per_block);
  return kOk;
}

int32_t CMemoryTableBTree::EstimateBetween(const TreeContext& context, KeyLockSet& locks, KeyConditionList& list,
                                           uint8_t kind, uint32_t index_blocks, int64_t* counted) const {
  const int32_t column = list.count - 1;
  KeyCondition range = list.items[column];
  // The low bound: >= for 27 and 29, > for 28 and 30.
  list.items[column].kind = (kind == kKindBetween || kind == kKindBetweenOpenHigh) ? kKindGreaterEqual : kKindGreater;
  NodeGuard low_leaf;
  int32_t p = 0;
  int32_t unused = 0;
  double low_before = 0;
  int32_t code = EstimateLeafPosition(context, locks, list, MatchOf(list.items[column].kind), column, low_leaf, &p,
                                      &unused, &low_before);
  if (code != kOk) return code;
  if (low_leaf.node()->Level == 0) return kOk;  // an empty root leaf
  uint32_t low_block = low_leaf.block;
  int32_t low_count = low_leaf.node()->NewKeyCount;
  // The high bound: <= for 27 and 28, < for 29 and 30.
  list.items[column].kind = (kind == kKindBetween || kind == kKindBetweenOpenLow) ? kKindLessEqual : kKindLess;
  list.items[column].low = range.high;
  NodeGuard high_leaf;
  int32_t q = 0;
  double high_before = 0;
  code = EstimateLeafPosition(context, locks, list, MatchOf(list.items[column].kind), column, high_leaf, &q, &unused,
                              &high_before);
  if (code != kOk) return code;
  *counted = KeysBetweenPositions(locks, low_block, low_count, p, low_before, high_leaf, q, high_before, index_blocks,
                                  kind == kKindBetween ? 1 : 0);
  return kOk;
}

int64_t CMemoryTableBTree::KeysBetweenPositions(KeyLockSet& locks, uint32_t low_block, int32_t low_count, int32_t p,
                                                double low_before, const NodeGuard& high_leaf, int32_t q,
                                                double high_before, uint32_t index_blocks, int64_t extra) const {
  if (high_leaf.block == low_block) return q > p ? q - p : 0;
  int64_t counted = (low_count - p) + q + extra;
  NodeGuard again;
  if (LoadNeighbourLeaf(locks, again, low_block, LinkStep::kFresh) != kOk) return counted;
  const double between = high_before > low_before ? high_before - low_before : 0;
  return counted + SiblingKeys(locks, again.node(), true, high_leaf.block, between * index_blocks);
}

int32_t CMemoryTableBTree::EstimateWithinPrefix(const TreeContext& context, KeyLockSet& locks,
                                                const KeyConditionList& list, uint8_t kind, uint32_t index_blocks,
                                                int64_t* counted) const {
  const int32_t column = list.count - 1;
  // The far end: the first key of the equalities' run (counting to the
  // left), or the place after its last key (counting to the right).
  const bool right = CountsToTheRight(kind);
  KeyConditionList prefix = list;
  prefix.count = column;
  prefix.items[column - 1].kind = right ? kKindLessEqual : kKindGreaterEqual;
  const KeyConditionList& low_list = right ? list : prefix;
  const KeyConditionList& high_list = right ? prefix : list;
  const int32_t low_column = right ? column : column - 1;
  const int32_t high_column = right ? column - 1 : column;
  const uint8_t low_match = right ? MatchOf(kind) : kMatchFirst;
  const uint8_t high_match = right ? kMatchAfter : MatchOf(kind);
  NodeGuard low_leaf;
  int32_t p = 0;
  int32_t unused = 0;
  double low_before = 0;
  int32_t code =
      EstimateLeafPosition(context, locks, low_list, low_match, low_column, low_leaf, &p, &unused, &low_before);
  if (code != kOk) return code;
  if (low_leaf.node()->Level == 0) return kOk;  // an empty root leaf
  const uint32_t low_block = low_leaf.block;
  const int32_t low_count = low_leaf.node()->NewKeyCount;
  NodeGuard high_leaf;
  int32_t q = 0;
  double high_before = 0;
  code = EstimateLeafPosition(context, locks, high_list, high_match, high_column, high_leaf, &q, &unused,
                              &high_before);
  if (code != kOk) return code;
  *counted = KeysBetweenPositions(locks, low_block, low_count, p, low_before, high_leaf, q, high_before,
                                  index_blocks, 0);
  return kOk;
}

}  // namespace trelun
