// The key records of the multi-column and common string kinds of a cached
// index file: each key's text stored once in the index's key blocks, its
// room taken from the index's recycle array or carved from the current key
// block, under the index's lock pair (taken before the file lock that a new
// key block needs).
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/index_block_head.h"
#include "server/storage/btree/index_key_space.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_meta_key_blocks.h"

namespace trelun {
namespace {

// The pair of the index's seven that guards its recycle array.
constexpr int kKeySpaceLockPair = 0;

}  // namespace

int32_t CCacheIndexFile::AllocMetaKeySpace(const IndexFileContext& context, IndexInfo* index, int32_t* size,
                                           int64_t* offset) {
  *offset = 0;
  if (index == nullptr) return kNullArgument;
  LockPairScope lock(index->m_locks[kKeySpaceLockPair]);
  const auto id = static_cast<uint32_t>(index->m_nIndexID);
  CachedMetaKeyBlocks blocks(*this, context, id);
  IndexKeySpace space(blocks, index->m_nIndexID, index->m_sIndexName);
  return space.AllocMetaKeySpace(size, offset);
}

int32_t CCacheIndexFile::InsertMetaKey(const IndexFileContext& context, IndexInfo* index, MultiKeyForm form,
                                       MetaKeyColumn* columns, int32_t count, SuffixOrder order, int64_t* stored) {
  *stored = 0;
  if (index == nullptr || columns == nullptr) return kNullArgument;
  if (count < 1 || count > kMultiKeyMostColumns) return kBadArgument;
  const int64_t needed = PrepareMultiKey(form, columns, count);
  // Refused before any key block is retired or taken.
  if (needed > kMetaKeyLargestRecord) return kInvalidCacheSize;
  if (needed < kMetaKeySmallestPiece) return kBadArgument;
  auto size = static_cast<int32_t>(needed);
  LockPairScope lock(index->m_locks[kKeySpaceLockPair]);
  const auto id = static_cast<uint32_t>(index->m_nIndexID);
  CachedMetaKeyBlocks blocks(*this, context, id);
  IndexKeySpace space(blocks, index->m_nIndexID, index->m_sIndexName);
  int64_t offset = 0;
  if (const int32_t rc = space.AllocMetaKeySpace(&size, &offset); rc != kOk) return rc;
  uint8_t* data = space.AreaBlock(offset, size);
  if (data == nullptr) return kInternalDataIncorrect;
  const IndexBlockHead* head = IndexHeadOf(data);
  const int32_t at = MetaKeyOffsetOf(offset);
  int32_t rc = WriteMultiKey(form, data, head->DataStart, head->UsableEnd, at, size, columns, count, context.stamp,
                             order);
  if (rc != kOk) {
    // The area goes back unused, marked free as a reclaimed record is.
    KeyBlockFreePiece area{};
    area.Mark = 1;
    area.Size = size;
    std::memcpy(data + at, &area, sizeof area);
    (void)space.ReturnArea(offset);  // an area just handed out is one of this index's
    return rc;
  }
  blocks.BlockChanged(data);
  *stored = offset + 1;
  MarkHeaderChanged(context.stamp, false);
  return kOk;
}

int32_t CCacheIndexFile::DeleteMetaKey(const IndexFileContext& context, IndexInfo* index, MultiKeyForm form,
                                       int64_t tagged, const uint8_t* types, int32_t count, int64_t data_id) {
  if (index == nullptr || types == nullptr) return kNullArgument;
  LockPairScope lock(index->m_locks[kKeySpaceLockPair]);
  CachedMetaKeyBlocks blocks(*this, context, static_cast<uint32_t>(index->m_nIndexID));
  IndexKeySpace space(blocks, index->m_nIndexID, index->m_sIndexName);
  int32_t record = 0;
  int32_t head = 0;
  uint8_t* data = space.FindRecord(form, tagged, &record, &head);
  if (data == nullptr) return kInternalDataIncorrect;
  const IndexBlockHead* block = IndexHeadOf(data);
  if (const int32_t rc = RemoveMultiKey(form, data, block->DataStart, block->UsedEnd, MetaKeyOffsetOf(tagged), types,
                                        count, data_id, context.stamp, &record);
      rc != kOk) {
    return rc;
  }
  blocks.BlockChanged(data);
  return space.LinkDeleted(form, tagged);
}

}  // namespace trelun
