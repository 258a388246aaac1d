// Key text storage of the string indexes of a memory B-tree file: the
// index's first storage (root, recycle-map block, first key block), where a
// key text goes (a free buffer of its size class, else the end of the
// current key block), and how free buffers come back. Every word of the
// recycle map, every list link and every chain entry is a file offset that
// is checked to lie in a key block of this index before it is followed;
// a damaged free list is given up at its head (logged) and the text is
// appended instead, so damage costs space, never another key's bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/catalog/dictionary/index_info.h"
#include "formats/layout_field.h"
#include "formats/memory_key_text.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/btree/table_btree_node.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/index/memory_btree_node_file.h"
#include "server/storage/index/owned_blocks.h"

namespace trelun {

namespace {

// Rounds a file offset down to its key block, which works because key blocks start on 262144-byte
// boundaries: offset 600000 gives 524288, and the text lies 75712 bytes into that block.
constexpr int64_t kKeyBlockMask = ~static_cast<int64_t>(kBTreeKeyBlockSize - 1);

// The recycle map is one array of 8-byte words behind the block's header. A size class used as the
// index gives the head of that class's free list; named words of the same array hold the key
// chain, the current key block and the pending texts.
int64_t MapWord(const uint8_t* map_block, int32_t word) {
  int64_t value = 0;
  std::memcpy(&value, map_block + kRecycleMapOffset + static_cast<size_t>(word) * 8, sizeof value);
  return value;
}

void SetMapWord(uint8_t* map_block, int32_t word, int64_t value) {
  std::memcpy(map_block + kRecycleMapOffset + static_cast<size_t>(word) * 8, &value, sizeof value);
}

// Called after the block's bytes were changed: the release store lets a reader that acquires this
// Dirty value see those changes too.
void MarkStorageBlockChanged(uint8_t* block, int64_t stamp) {
  SharedByte(block, offsetof(BlockHeader, Dirty)).store(1, std::memory_order_release);
  RaiseSharedStamp(block + offsetof(BlockHeader, ChangeStamp), stamp);
}

// Rounds up to whole 8 bytes with a floor of 32, so 5 becomes 32 and 33 becomes 40. The result
// divided by 8 is therefore an exact size class, and ReturnKeyBuffer accepts the size later.
int32_t StoredLength(int64_t requested) {
  const int64_t whole = (requested + 7) / 8 * 8;
  return static_cast<int32_t>(std::max<int64_t>(whole, kSmallestKeyBuffer));
}

}  // namespace

// Gate for every text offset read from the image. It rounds down to the block start, proves the
// whole block lies in the file before reading its header, then compares the header with what a key
// block of this index must hold. An offset inside the block's own header is refused as well.
uint8_t* CMemoryBTreeFile::KeyBlockOf(int64_t offset, uint32_t index_id) {
  if (!OffsetInFile(offset)) return nullptr;
  const int64_t start = offset & kKeyBlockMask;
  if (start < data_start_ || start + kBTreeKeyBlockSize > LAYOUT_LOAD(header_, MemoryFileHeader, file_size)) {
    return nullptr;
  }
  if (offset - start < kMetaKeyDataStart) return nullptr;
  uint8_t* block = base_ + start;
  // A boundary can also be the start of a batch of smaller blocks, so tag, size, owner and level
  // must all agree before the bytes count as key text.
  if (std::memcmp(block + offsetof(BlockHeader, Tag), kRowBlockTag, sizeof kRowBlockTag) != 0 ||
      LAYOUT_LOAD(block, BlockHeader, BlockSize) != kBTreeKeyBlockSize ||
      LAYOUT_LOAD(block, BlockHeader, ObjectId) != index_id ||
      LAYOUT_LOAD(block, MetaKeyBlockHeader, Level) != kMetaKeyBlockLevel) {
    return nullptr;
  }
  // The number the block states must lead back to this very address and be in use; otherwise the
  // old header of a freed block could still pass.
  const uint32_t number = LAYOUT_LOAD(block, BlockHeader, BlockNumber);
  if (block_map_.Find(number) != block || !HoldsBlockInUse(number)) return nullptr;
  return block;
}

// Looks the block up afresh from the directory entry on each call. Number 0 means the index has no
// recycle map, and a block owned by another index is refused, so its lists are never touched.
uint8_t* CMemoryBTreeFile::RecycleMapBlockOf(uint32_t index_id) {
  const uint8_t* entry = EntryOf(index_id);
  if (entry == nullptr) return nullptr;
  const auto number = static_cast<uint32_t>(LAYOUT_LOAD(entry, IndexDirectoryEntry, recycle_map_block));
  if (number == 0) return nullptr;
  auto* block = static_cast<uint8_t*>(block_map_.Find(number));
  if (block == nullptr || !OffsetInFile(block - base_) || LAYOUT_LOAD(block, BlockHeader, BlockSize) != kBTreeNodeSize ||
      LAYOUT_LOAD(block, BlockHeader, ObjectId) != index_id || !HoldsBlockInUse(number)) {
    return nullptr;
  }
  return block;
}

int32_t CMemoryBTreeFile::NewKeyBlock(const IndexFileContext& context, uint32_t index_id, uint32_t* block,
                                      uint64_t* entry) {
  if (int32_t code = AllocBlock(context, nullptr, index_id, block, entry, kBTreeKeyBlockSize, kBTreeKeyBlockKind);
      code != kOk) {
    return code;
  }
  uint8_t* data = ConvertBlockNotoAddr(context, nullptr, *block, kBTreeKeyBlockKind);
  if (data == nullptr) return kBtreeNodeNumberInvalid;
  WriteMetaKeyBlockHeader(data, static_cast<int32_t>(index_id));
  // KeyBlockOf and FreeKeyStorage recognise the block by this id alone among the index's marks of
  // ownership.
  LAYOUT_STORE(data, BlockHeader, ObjectId, index_id);
  // A block not yet linked ends the chain here, whatever link its map entry held before.
  LAYOUT_STORE(base_ + *entry, BlockMapEntry, next, int64_t{0});
  return kOk;
}

// Builds the storage from the inside out: old storage is released, then the root, map block and
// first key block are made, and the directory entry names them last. Kinds without text storage
// stop after the root.
int32_t CMemoryBTreeFile::InitIndexStorage(const IndexFileContext& context, uint32_t index_id, uint8_t kind) {
  if (header_ == nullptr) return kNullArgument;
  const uint8_t* entry = EntryOf(index_id);
  if (entry == nullptr) return kIndexIdInvalid;
  // An emptied tree keeps its recycle map and key blocks: its texts are
  // all deleted, so they go before the new storage is made.
  if (const auto old_map = static_cast<uint32_t>(LAYOUT_LOAD(entry, IndexDirectoryEntry, recycle_map_block));
      old_map != 0) {
    // FreeKeyStorage takes every block carrying this index's id, so it must run before new blocks
    // are made under the same id. The entry is then zeroed, so a later allocation failure does not
    // leave it naming freed blocks.
    if (int32_t code = FreeKeyStorage(context, index_id); code != kOk) return code;
    if (int32_t code = SetIndexBlocks(context, index_id, 0, 0); code != kOk) return code;
  }
  MemoryBTreeNodeFile nodes(*this, context);
  uint32_t root = 0;
  if (int32_t code = nodes.AllocBlock(index_id, kLeafLevel, &root); code != kOk) return code;
  if (!KeepsKeyTextStorage(kind)) {
    const int32_t code = SetRootBlock(context, index_id, root);
    if (code != kOk) (void)FreeBlock(context, root, 0);  // the directory's failure is the answer
    return code;
  }
  uint32_t map = 0;
  uint32_t key_block = 0;
  uint64_t map_entry = 0;
  uint64_t key_entry = 0;
  int32_t code = AllocBlock(context, nullptr, index_id, &map, &map_entry, kBTreeNodeSize, kBTreeNodeKind);
  uint8_t* map_block = code == kOk ? ConvertBlockNotoAddr(context, nullptr, map, kBTreeNodeKind) : nullptr;
  if (code == kOk && map_block == nullptr) code = kBtreeNodeNumberInvalid;
  if (code == kOk) {
    // Without the owner id RecycleMapBlockOf would refuse this block, and every later text insert
    // would answer kRecycleMapNumberError.
    LAYOUT_STORE(map_block, BlockHeader, ObjectId, index_id);
    code = NewKeyBlock(context, index_id, &key_block, &key_entry);
  }
  if (code == kOk) {
    // The chained kinds name key blocks by their map entries, the meta-key
    // kinds by their numbers.
    const int64_t current = KeepsKeyBlockChain(kind) ? static_cast<int64_t>(key_entry) : key_block;
    // The first block is both the head of the chain and the block being filled, so both words
    // start out equal.
    SetMapWord(map_block, kKeyChainWord, current);
    SetMapWord(map_block, kCurrentKeyBlockWord, current);
    code = SetIndexBlocks(context, index_id, root, map);
  }
  // The entry is written only by the last step above, so a failure anywhere before it can give the
  // blocks back while no entry names them.
  if (code != kOk) {
    for (const uint32_t block : {key_block, map, root}) (void)FreeBlock(context, block, 0);
    return code;
  }
  MarkHeaderChanged(context.stamp);
  return kOk;
}

// Looks for space in three places in turn: the list of the text's own size class, the list one
// class up, then the end of the current key block. On entry state.stored_key is the text's length
// in bytes; on success it has become the text's reference, so a caller that needs the length must
// keep it.
int32_t CMemoryBTreeFile::InsertMetaKey(const IndexFileContext& context, IMemoryKeyTexts& texts,
                                        IndexSearchState& state) {
  if (header_ == nullptr || state.index == nullptr) return kNullArgument;
  if (!KeepsKeyBlockChain(state.key_kind)) return kBtreeIndexTypeInvalid;
  if (state.stored_key <= 0) return kBadArgument;
  // A longer text cut to fit would make distinct keys equal.
  if (state.stored_key > kLongestKeyText) return kInvalidCacheSize;
  const auto id = static_cast<uint32_t>(state.index->m_nIndexID);
  uint8_t* map_block = RecycleMapBlockOf(id);
  if (map_block == nullptr) return kRecycleMapNumberError;
  // Pending texts are dealt with before the search, so space this gives back to the lists can
  // already serve the present text.
  if (MapWord(map_block, kPendingFirstWord) != 0) {
    if (int32_t code = texts.ReclaimPending(*this, context, state); code != kOk) return code;
  }
  // A 100-byte text needs 104 bytes and belongs to class 13. Sizes past the last exact class share
  // the one large list, hence the cap in the call below.
  const int32_t length = StoredLength(state.stored_key);
  const int32_t size_class = length / 8;
  int32_t taken = length;
  int64_t offset = 0;
  if (int32_t code = GetBufferFromRecycleMap(context, id, &taken, std::min(size_class, kLargeSizeClass), &offset);
      code != kOk) {
    return code;
  }
  if (offset == 0 && size_class <= kLargeSizeClass) {
    // The next class up may hold a buffer to take whole or split.
    taken = length;
    // A 40-byte text that finds class 5 empty looks in class 6; a 48-byte buffer there is taken
    // whole, since 8 spare bytes are too few to split off, and `taken` becomes 48.
    if (int32_t code = GetBufferFromRecycleMap(context, id, &taken, size_class + 1, &offset); code != kOk) {
      return code;
    }
  }
  if (offset == 0) return AppendKeyText(context, texts, state, map_block, length);
  // The writer is given `taken`, not the rounded length, because a buffer handed out whole can be
  // larger. If the write fails, the same number of bytes goes back to a list.
  if (int32_t code = texts.WriteText(base_ + offset, taken, offset, state); code != kOk) {
    (void)ReturnKeyBuffer(context, id, offset, taken);
    return code;
  }
  // The added 1 keeps a reference above zero; a text at offset 524800 is referred to as 524801.
  state.stored_key = offset + 1;
  MarkHeaderChanged(context.stamp);
  return kOk;
}

// The map word holds the file offset of a block-map entry, not a block number, so the entry is
// checked and resolved first. The header length is added for KeyBlockOf, which refuses offsets
// below the text area.
uint8_t* CMemoryBTreeFile::CurrentKeyBlock(uint8_t* map_block, uint32_t index_id, uint64_t* entry) {
  const int64_t current = MapWord(map_block, kCurrentKeyBlockWord);
  MappedBlock mapped;
  if (current < data_start_ || CheckChainEntry(image(), current, &mapped) != kOk) return nullptr;
  *entry = static_cast<uint64_t>(current);
  return KeyBlockOf(mapped.block_offset + kMetaKeyDataStart, index_id);
}

// Writes at the current block's first free byte, or retires that block and starts a new one when
// the text does not fit. A text is never spread over two blocks.
int32_t CMemoryBTreeFile::AppendKeyText(const IndexFileContext& context, IMemoryKeyTexts& texts,
                                        IndexSearchState& state, uint8_t* map_block, int32_t length) {
  const auto id = static_cast<uint32_t>(state.index->m_nIndexID);
  uint64_t entry = 0;
  uint8_t* block = CurrentKeyBlock(map_block, id, &entry);
  if (block == nullptr) return kMetadataBlockNumberIncorrect;
  auto next_free = static_cast<int32_t>(LAYOUT_LOAD(block, MetaKeyBlockHeader, FirstFreeByte));
  // The value comes from the image and decides where bytes are written, so it must lie in the text
  // area. The block size itself is valid and means a full block.
  if (next_free < kMetaKeyDataStart || next_free > kBTreeKeyBlockSize) return kInternalDataIncorrect;
  // With the first free byte at 262000 and a 200-byte text, 144 bytes remain: too few for the
  // text, enough to be listed as a free buffer. A tail under 64 bytes is left unused.
  if (kBTreeKeyBlockSize - next_free < length) {
    // The block is retired: a tail that can hold a text goes to its list.
    if (const int32_t tail = kBTreeKeyBlockSize - next_free; tail >= kSplitRestBytes) {
      PushFreeBuffer(map_block, (block - base_) + next_free, tail);
    }
    // The block is marked full before the new one is requested. If that allocation fails, the tail
    // is already on a list, and an unchanged mark would let a later append write over it or list
    // it twice.
    LAYOUT_STORE(block, MetaKeyBlockHeader, FirstFreeByte, static_cast<uint32_t>(kBTreeKeyBlockSize));
    MarkStorageBlockChanged(block, context.stamp);
    uint32_t number = 0;
    uint64_t new_entry = 0;
    if (int32_t code = NewKeyBlock(context, id, &number, &new_entry); code != kOk) return code;
    // The new entry takes over the old head before the chain word is overwritten, since that word
    // is what leads to the older key blocks.
    LAYOUT_STORE(base_ + new_entry, BlockMapEntry, next, MapWord(map_block, kKeyChainWord));
    SetMapWord(map_block, kKeyChainWord, static_cast<int64_t>(new_entry));
    SetMapWord(map_block, kCurrentKeyBlockWord, static_cast<int64_t>(new_entry));
    MarkStorageBlockChanged(map_block, context.stamp);
    block = static_cast<uint8_t*>(block_map_.Find(number));
    next_free = kMetaKeyDataStart;
  }
  const int64_t offset = (block - base_) + next_free;
  // The free-byte mark moves only after the text is written, so after a failed write the next
  // append starts at the same place.
  if (int32_t code = texts.WriteText(block + next_free, length, offset, state); code != kOk) return code;
  LAYOUT_STORE(block, MetaKeyBlockHeader, FirstFreeByte, static_cast<uint32_t>(next_free + length));
  LAYOUT_STORE(block, MetaKeyBlockHeader, Reserved52, LAYOUT_LOAD(block, MetaKeyBlockHeader, Reserved52) + 1);
  MarkStorageBlockChanged(block, context.stamp);
  state.stored_key = offset + 1;
  MarkHeaderChanged(context.stamp);
  return kOk;
}

// kOk with *offset 0 means that nothing was taken, which covers an empty list, a damaged one and a
// class below the first alike. Callers must test the offset, not just the code.
int32_t CMemoryBTreeFile::GetBufferFromRecycleMap(const IndexFileContext& context, uint32_t index_id,
                                                  int32_t* length, int32_t size_class, int64_t* offset) {
  *offset = 0;
  if (header_ == nullptr) return kNullArgument;
  uint8_t* map_block = RecycleMapBlockOf(index_id);
  if (map_block == nullptr) return kRecycleMapNumberError;
  if (size_class < kFirstSizeClass) {
    const IndexInfo* index = services_.descriptors ? services_.descriptors->FindIndex(static_cast<int32_t>(index_id))
                                                   : nullptr;
    Trace("CMemoryBTreeFile::GetBufferFromRecycleMap", kLogRecycleChainDamagedRebuildIndexTime,
          index != nullptr ? index->m_sIndexName : "", static_cast<int>(index_id));
    return kOk;
  }
  // An exact class looks only at the head of its list, as its members should all fit; the large
  // list mixes sizes and has to be walked.
  return size_class < kLargeSizeClass ? TakeExactBuffer(context, index_id, map_block, size_class, length, offset)
                                      : TakeLargeBuffer(context, index_id, map_block, length, offset);
}

namespace {

// The free buffer at `offset` as a list member: inside `block`'s text
// area, free, of a sound size. Else false.
bool SoundFreeBuffer(const uint8_t* block, const uint8_t* base, int64_t offset, int32_t* size) {
  if (block == nullptr) return false;
  const int64_t in_block = offset - (block - base);
  // The buffer's own header must fit in the block before its fields are read. The size found there
  // is then bounded a second time, so the whole buffer ends inside the block.
  if (in_block + static_cast<int64_t>(sizeof(FreeKeyBuffer)) > kBTreeKeyBlockSize) return false;
  const uint8_t* buffer = base + offset;
  *size = LAYOUT_LOAD(buffer, FreeKeyBuffer, size);
  return LAYOUT_LOAD(buffer, FreeKeyBuffer, state) == kFreeKeyBufferState && *size >= kSmallestKeyBuffer &&
         *size % 8 == 0 && in_block + *size <= kBTreeKeyBlockSize;
}

}  // namespace

void CMemoryBTreeFile::GiveUpList(const IndexFileContext& context, uint32_t index_id, uint8_t* map_block,
                                  int32_t size_class, int32_t code) {
  const IndexInfo* index =
      services_.descriptors ? services_.descriptors->FindIndex(static_cast<int32_t>(index_id)) : nullptr;
  Trace("CMemoryBTreeFile::GetBufferFromRecycleMap", 1, code,
        LocalText("回收链已损坏，请及时重建索引，索引名：%s(%d)",
                  "Recycle chain is damaged, please rebuild index in time, index name: %s(%d)"),
        index != nullptr ? index->m_sIndexName : "", static_cast<int>(index_id));
  // Clearing the head drops every member behind it too: their space stays unused, but no link of
  // the damaged list is followed again.
  SetMapWord(map_block, size_class, 0);
  MarkStorageBlockChanged(map_block, context.stamp);
  MarkHeaderChanged(context.stamp);
}

// Takes the head of an exact list or nothing. The link behind it is not checked here; it becomes
// the new head and is checked when its own turn comes.
int32_t CMemoryBTreeFile::TakeExactBuffer(const IndexFileContext& context, uint32_t index_id, uint8_t* map_block,
                                          int32_t size_class, int32_t* length, int64_t* offset) {
  const int64_t head = MapWord(map_block, size_class);
  if (head == 0) return kOk;
  int32_t size = 0;
  uint8_t* block = KeyBlockOf(head, index_id);
  if (!SoundFreeBuffer(block, base_, head, &size)) {
    GiveUpList(context, index_id, map_block, size_class, 111001005);
    return kOk;
  }
  // Answered before the list is changed, so the buffer stays at the head.
  if (size < *length) return kRecycleBufferSizeError;
  // The head is taken off before the split, because SplitBuffer may push the rest onto a list and
  // links it to whatever that list's head is then.
  SetMapWord(map_block, size_class, LAYOUT_LOAD(base_ + head, FreeKeyBuffer, next));
  SplitBuffer(map_block, head, size, length);
  *offset = head;
  MarkStorageBlockChanged(map_block, context.stamp);
  MarkStorageBlockChanged(block, context.stamp);
  MarkHeaderChanged(context.stamp);
  return kOk;
}

// First fit: the walk stops at the first buffer of at least *length bytes, not the closest in
// size. Reaching the end without one leaves the list as it was and *offset at 0.
int32_t CMemoryBTreeFile::TakeLargeBuffer(const IndexFileContext& context, uint32_t index_id, uint8_t* map_block,
                                          int32_t* length, int64_t* offset) {
  // A list can hold no more buffers than the file holds smallest buffers:
  // a longer walk is a loop.
  const int64_t most = LAYOUT_LOAD(header_, MemoryFileHeader, file_size) / kSmallestKeyBuffer;
  int64_t previous = 0;
  int64_t at = MapWord(map_block, kLargeSizeClass);
  for (int64_t steps = 0; at != 0; ++steps) {
    int32_t size = 0;
    uint8_t* block = KeyBlockOf(at, index_id);
    // The step bound is tested along with the buffer, so a list whose members are all sound but
    // that loops is given up as well. A file of 1048576 bytes allows 32768 steps.
    if (steps >= most || !SoundFreeBuffer(block, base_, at, &size)) {
      GiveUpList(context, index_id, map_block, kLargeSizeClass, 111001003);
      return kOk;
    }
    const int64_t next = LAYOUT_LOAD(base_ + at, FreeKeyBuffer, next);
    if (size >= *length) {
      if (previous == 0) {
        SetMapWord(map_block, kLargeSizeClass, next);
      } else {
        LAYOUT_STORE(base_ + previous, FreeKeyBuffer, next, next);
        // The buffer before this one may lie in another key block, so that block is found by
        // rounding down and marked on its own. Its offset was checked in the previous turn of the
        // loop.
        MarkStorageBlockChanged(base_ + (previous & kKeyBlockMask), context.stamp);
      }
      // The rest can be large enough for this same list, so the buffer must be unlinked by now: a
      // later change of the head to `next` would lose the rest.
      SplitBuffer(map_block, at, size, length);
      *offset = at;
      MarkStorageBlockChanged(map_block, context.stamp);
      MarkStorageBlockChanged(block, context.stamp);
      MarkHeaderChanged(context.stamp);
      return kOk;
    }
    previous = at;
    at = next;
  }
  return kOk;
}

// For a request of 104 bytes, a buffer of 160 is taken whole and *length becomes 160, while one of
// 200 keeps 104 and lists the other 96 at offset + 104. The blocks are marked changed by the
// callers, not here.
void CMemoryBTreeFile::SplitBuffer(uint8_t* map_block, int64_t offset, int32_t size, int32_t* length) {
  if (size < *length + kSplitRestBytes) {
    *length = size;
    return;
  }
  PushFreeBuffer(map_block, offset + *length, size - *length);
}

// Puts the buffer at the head of its list, so the last one freed is the first one tried. It checks
// nothing and marks nothing: the caller must have proved that the range lies in a key block of
// this index.
void CMemoryBTreeFile::PushFreeBuffer(uint8_t* map_block, int64_t offset, int32_t size) {
  const int32_t size_class = SizeClassOf(size);
  uint8_t* buffer = base_ + offset;
  // Just the list header is written; the bytes behind it keep the old text until the buffer is
  // reused.
  std::memset(buffer, 0, sizeof(FreeKeyBuffer));
  LAYOUT_STORE(buffer, FreeKeyBuffer, state, kFreeKeyBufferState);
  LAYOUT_STORE(buffer, FreeKeyBuffer, size, size);
  LAYOUT_STORE(buffer, FreeKeyBuffer, next, MapWord(map_block, size_class));
  SetMapWord(map_block, size_class, offset);
}

int32_t CMemoryBTreeFile::ReturnKeyBuffer(const IndexFileContext& context, uint32_t index_id, int64_t offset,
                                          int32_t size) {
  if (header_ == nullptr) return kNullArgument;
  // These are the sizes StoredLength can produce; SoundFreeBuffer would reject any other size and
  // cost the index the whole list.
  if (size < kSmallestKeyBuffer || size % 8 != 0) return kBadArgument;
  uint8_t* map_block = RecycleMapBlockOf(index_id);
  if (map_block == nullptr) return kRecycleMapNumberError;
  uint8_t* block = KeyBlockOf(offset, index_id);
  // KeyBlockOf vouches only for the first byte, so the end is checked too: a range running into
  // the next block is refused before anything is written.
  if (block == nullptr || offset - (block - base_) + size > kBTreeKeyBlockSize) return kBlockDataLocationIncorrect;
  PushFreeBuffer(map_block, offset, size);
  MarkStorageBlockChanged(map_block, context.stamp);
  MarkStorageBlockChanged(block, context.stamp);
  MarkHeaderChanged(context.stamp);
  return kOk;
}

// Works by owner id alone, so a tree node carrying the id would be freed too; the index's tree
// must be gone before this is called.
int32_t CMemoryBTreeFile::FreeKeyStorage(const IndexFileContext& context, uint32_t index_id) {
  // Every block the index owns: its recycle-map block and its key blocks,
  // chained or not (the meta-key kinds keep no chain), whatever the
  // recycle map says.
  std::vector<uint32_t> owned;
  {
    // The list of blocks is completed under the file lock before the first one is freed, so the
    // walk does not cross a recycle chain that its own frees are changing.
    CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
    auto of_index = [&](const MappedBlock& block) {
      return LAYOUT_LOAD(base_ + block.block_offset, BlockHeader, ObjectId) == index_id;
    };
    if (int32_t code = CollectOwnedBlocks(image(), recycled_.get(), most_blocks_, of_index, &owned); code != kOk) {
      return code;
    }
  }
  for (const uint32_t block : owned) {
    // Stops at the first failure; blocks freed before it stay freed, and the caller must not treat
    // the storage as intact.
    if (int32_t code = FreeBlock(context, block, 0); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
