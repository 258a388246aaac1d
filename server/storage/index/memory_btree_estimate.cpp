// The row estimate of a memory B-tree index: the tree's own count of the
// live keys between the ranges' ends, read under the shared index lock as
// every reader of the tree reads it. Memory trees keep no block count, so
// the width of the leaf level a long sibling walk extrapolates to is taken
// from the tree's two edge paths.
#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_estimate.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/index/memory_tree_call.h"
#include "server/storage/index/tree_key_call.h"

namespace trelun {
namespace {

// The leaves under the path's nodes if every inner node held as many
// entries as the path's node of its level: 1 for a tree of one leaf.
double PathWidth(const TreePath& path) {
  double width = 1;
  for (int level = kTopLevel; level > kLeafLevel; --level) {
    const TableBTreeNode* node = path.Node(static_cast<uint8_t>(level));
    if (node != nullptr && node->NewKeyCount > 0) width *= node->NewKeyCount;
  }
  return width;
}

// About how many leaves the tree has: the mean of its leftmost and
// rightmost paths' widths (a tree grown at one end has its fuller nodes at
// the other). 0 when either path cannot be read.
uint32_t LeafLevelWidth(const CMemoryTableBTree& tree) {
  TreePath left;
  TreePath right;
  if (tree.LeftmostPath(left) != kOk || tree.RightmostPath(right) != kOk) return 0;
  const double width = (PathWidth(left) + PathWidth(right)) / 2;
  return width >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(width);
}

}  // namespace

int32_t CMemoryBTreeFile::EstimateKeyRange(const IndexFileContext& context, IndexInfo* index,
                                           KeyEstimateRequest& request) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (index == nullptr) return kNullArgument;
  // A request without conditions is the tree's to refuse (kInvalidOperator).
  static const KeyConditionList kNone;
  if (request.conditions == nullptr) request.conditions = &kNone;
  if (!IsTreeKeyKind(index->m_nIndexType)) return kBtreeIndexTypeInvalid;
  const auto id = static_cast<uint32_t>(index->m_nIndexID);
  HeldIndexLock index_lock(*services_.keys, context, index);
  if (int32_t code = index_lock.Take(kIndexShared); code != kOk) return code;
  uint32_t root = 0;
  if (int32_t code = GetRootBlock(&root, id); code != kOk) return code;
  // An index without keys reaches no row: the estimates stay 0.
  if (root == 0) return kOk;
  MemoryTreeRead read(*this, context, *services_.keys, index, root);
  if (int32_t code = read.Prepare(); code != kOk) return code;
  request.index_blocks = LeafLevelWidth(read.call.tree());
  return read.call.tree().EstimateRangeRows(services_.keys->TreeStamps(context), read.locks, request);
}

}  // namespace trelun
