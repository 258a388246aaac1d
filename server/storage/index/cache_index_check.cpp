// The check of an index's stored tree in a cached index file: its blocks
// reach the disk as the transactions that changed them end, in no order
// between them, so a kill between two blocks of one split can leave a
// written block linking to one never written. The start after such a stop
// reads the whole tree before anything else does and rebuilds what fails.
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/btree/key_lock_set.h"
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
  if (root == 0 || !IsTreeKeyKind(index->m_nIndexType)) return kOk;
  IndexSearchState state;
  state.index = index;
  state.index_id = index_id;
  state.key_kind = index->m_nIndexType;
  TreeKeyCall call(*this, context, state, root);
  if (const int32_t code = call.PrepareColumns(state); code != kOk) return code;
  std::vector<uint32_t> visited;
  const int32_t code = call.tree().CheckTree(visited, bad);
  *nodes = static_cast<uint32_t>(visited.size());
  if (code != kOk) return code;
  // A link to a block the index gave up and another index took reads as a
  // node, but not of this tree.
  for (const uint32_t block : visited) {
    if (GetBlockOwner(block) != index_id) {
      *bad = block;
      return kInternalDataIncorrect;
    }
  }
  return kOk;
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
