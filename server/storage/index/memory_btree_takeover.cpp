// A rebuild's switch-over in a memory B-tree file: the tree built under a
// second entry replaces the index's own, and the spare's entry goes.
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/maps/map_int.h"
#include "formats/layout_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/index/node_key_class.h"

namespace trelun {

int32_t CMemoryBTreeFile::ReleaseTree(const IndexFileContext& context, IndexInfo* index, uint32_t root) {
  if (root == 0) return kOk;
  if (services_.release == nullptr) return kBtreeIndexTypeInvalid;
  return services_.release->ReleaseIndexBlocks(*this, context, index, root);
}

int32_t CMemoryBTreeFile::TakeOverIndexTree(const IndexFileContext& context, uint32_t index_id, uint32_t from_id) {
  IndexInfo* index =
      services_.descriptors != nullptr ? services_.descriptors->FindIndex(static_cast<int32_t>(index_id)) : nullptr;
  if (index == nullptr || !IsTreeKeyKind(index->m_nIndexType)) return kBtreeIndexTypeInvalid;
  // The tree that goes: the index's old one, or the spare's when the two
  // cannot swap.
  uint32_t unused_root = 0;
  bool swapped = false;
  {
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    uint8_t* entry = EntryOf(index_id);
    uint8_t* from = EntryOf(from_id);
    if (entry == nullptr || from == nullptr || entry == from) return kIndexIdInvalid;
    const auto spare_root = static_cast<uint32_t>(LAYOUT_LOAD(from, IndexDirectoryEntry, root_block));
    // Key storage beside the tree belongs to the id it was made for.
    if (LAYOUT_LOAD(entry, IndexDirectoryEntry, recycle_map_block) != 0 ||
        LAYOUT_LOAD(from, IndexDirectoryEntry, recycle_map_block) != 0) {
      unused_root = spare_root;
    } else {
      unused_root = static_cast<uint32_t>(LAYOUT_LOAD(entry, IndexDirectoryEntry, root_block));
      LAYOUT_STORE(entry, IndexDirectoryEntry, root_block, static_cast<int32_t>(spare_root));
      LAYOUT_STORE(from, IndexDirectoryEntry, root_block, static_cast<int32_t>(unused_root));
      MarkHeaderChanged(context.stamp);
      swapped = true;
    }
  }
  // Leaf marks of the deferred merge name nodes of the old tree.
  if (swapped && index->m_pRecycleBlocks != nullptr) index->m_pRecycleBlocks->RemoveAll();
  // Either tree is read with the index's own key class: the spare has the
  // same columns.
  const int32_t dropped = DropTreeAndEntry(context, index, from_id, unused_root);
  return swapped ? dropped : kBtreeIndexTypeInvalid;
}

int32_t CMemoryBTreeFile::DropSpareIndex(const IndexFileContext& context, IndexInfo* spare) {
  if (spare == nullptr) return kNullArgument;
  const auto id = static_cast<uint32_t>(spare->m_nIndexID);
  uint32_t root = 0;
  if (GetRootBlock(&root, id) != kOk) return kOk;
  return DropTreeAndEntry(context, spare, id, root);
}

int32_t CMemoryBTreeFile::DropTreeAndEntry(const IndexFileContext& context, IndexInfo* reader, uint32_t index_id,
                                           uint32_t root) {
  const int32_t released = ReleaseTree(context, reader, root);
  (void)SetRootBlock(context, index_id, 0);  // the entry goes next either way
  const int32_t removed = RemoveIndexEntry(context, index_id);
  return released != kOk ? released : removed;
}

}  // namespace trelun
