#pragma once
// The key classes of the string kinds of a memory B-tree index (16 and 18
// multi-word, 19 common, 20 leaf meta keys, 25 suffixes), as the file
// dispatches to them. Their tree entries hold a reference to the key's
// stored text, not the text: the file stores the text (key blocks for 16,
// 18 and 19, the class's meta-key storage for 20 and 25), walks the word
// positions of the multi-word kinds, and hands each tree operation one
// key; the class works on the index's tree. A kind without a registered
// class answers kBtreeIndexTypeInvalid before anything is stored.
//
// The key of a tree operation is the first part of the request:
// - insert: parts[0].low the stored-key reference + the word position (a
//   BIGINT; position 0 for the whole-text kinds), parts[0].high the text
//   from that position;
// - delete and undo: parts[0].low the text from the position; the class
//   reports in state.stored_key the file offset of the stored text of the
//   key it removed (0 when none).
#include <cstdint>

#include "server/storage/index/index_search_state.h"
#include "server/storage/index/memory_key_texts.h"

namespace trelun {

class CMemoryBTreeFile;
struct IndexFileContext;

// The multi-word kinds: one key per word position of the text.
inline bool HasWordPositions(uint8_t kind) { return kind == 16 || kind == 18 || kind == 25; }

class IMemoryStringKeyClass {
 public:
  virtual ~IMemoryStringKeyClass() = default;
  // The bytes the request's text (parts[0].high) takes in key storage.
  [[nodiscard]] virtual int64_t StoredKeySize(const IndexSearchState& state) const = 0;
  // Kinds 16, 18, 19: the key-block object that writes texts into key
  // blocks and reclaims the deleted ones. Null for the meta-key kinds.
  virtual IMemoryKeyTexts* KeyBlocks() = 0;
  // Kinds 20 and 25: stores the text in the class's meta-key storage and
  // replaces state.stored_key by its reference (file offset + 1; 0 when
  // nothing was stored): 0 or the storage's failure.
  [[nodiscard]] virtual int32_t StoreMetaKey(CMemoryBTreeFile& file, const IndexFileContext& context,
                                             IndexSearchState& state) = 0;
  // The tree's insert of the request's key: 0; kInsertRepeatOnce (the
  // file asks once more); kUniqueKeyWait with state.conflicting_transaction
  // (the file waits for it with nothing held, then asks again); 1064; or
  // the tree's failure.
  [[nodiscard]] virtual int32_t InsertKey(CMemoryBTreeFile& file, const IndexFileContext& context, uint32_t root,
                                          IndexSearchState& state) = 0;
  // The tree's delete (undo false) or take-back of an insert (undo true)
  // of the request's key, reporting the stored text in state.stored_key.
  [[nodiscard]] virtual int32_t RemoveKey(CMemoryBTreeFile& file, const IndexFileContext& context, uint32_t root,
                                          IndexSearchState& state, bool undo) = 0;
  // The tree's duplicate check of the request's whole text (parts[0].low):
  // 0, 1064 with state.duplicate_id, kUniqueKeyWait with
  // state.conflicting_transaction, or the tree's failure.
  [[nodiscard]] virtual int32_t CheckUniqueKey(CMemoryBTreeFile& file, const IndexFileContext& context,
                                               uint32_t root, IndexSearchState& state, bool first_attempt) = 0;
  // The stored text at file offset `offset` (a text of the row
  // state.data_id, checked by the file to lie in a key block of the index
  // for the key-block kinds) is no longer referred to by the tree: it
  // waits for the snapshots that can still read it, then its space comes
  // back. 0; 1067 when the text is another row's; the storage's failure.
  [[nodiscard]] virtual int32_t MarkTextDeleted(CMemoryBTreeFile& file, const IndexFileContext& context,
                                                const IndexSearchState& state, int64_t offset) = 0;
};

// The key classes of the string kinds, by kind.
class IMemoryStringKeyClasses {
 public:
  virtual ~IMemoryStringKeyClasses() = default;
  // The class of `kind`, or null when it has none.
  virtual IMemoryStringKeyClass* ClassOf(uint8_t kind) = 0;
};

}  // namespace trelun
