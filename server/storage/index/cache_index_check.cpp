// The check of an index's stored tree in a cached index file: its blocks
// reach the disk as the transactions that changed them end, in no order
// between them, so a kill between two blocks of one split can leave a
// written block linking to one never written. The start after such a stop
// reads the whole tree before anything else does and rebuilds what fails.
#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/storage/index/index_tree_check.h"
#include "server/storage/index/tree_key_call.h"

namespace trelun {

int32_t CCacheIndexFile::CheckIndexTree(const IndexFileContext& context, IndexInfo* index, uint32_t* nodes,
                                        uint32_t* bad) {
  *nodes = 0;
  *bad = 0;
  if (index == nullptr) return kNullArgument;
  const auto index_id = static_cast<uint32_t>(index->m_nIndexID);
  uint32_t root = 0;
  if (const int32_t code = GetRootBlock(&root, index_id); code != kOk) return code;
  CachedIndexNodeFile tree_nodes(*this, context);
  // A link to a block the index gave up and another index took reads as a
  // node, but not of this tree.
  return CheckIndexNodes(
      tree_nodes, *index, root, [&](uint32_t block) { return GetBlockOwner(block) == index_id; }, nodes, bad);
}

int32_t CCacheIndexFile::CheckLiveIndexTree(const IndexFileContext& context, IndexInfo* index, uint32_t* nodes,
                                            uint32_t* bad) {
  *nodes = 0;
  *bad = 0;
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (index == nullptr) return kNullArgument;
  // No split or key change runs while the walk reads the nodes.
  HeldIndexLock lock(*services_.keys, context, index);
  if (const int32_t code = lock.Take(kIndexExclusive); code != kOk) return code;
  return CheckIndexTree(context, index, nodes, bad);
}

}  // namespace trelun
