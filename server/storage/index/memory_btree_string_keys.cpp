// The keys of the string kinds of a memory B-tree index: the text is
// stored once (key blocks, or the class's meta-key storage), then each key
// (one per word position for the multi-word kinds) goes into the tree with
// the stored text's reference; a delete or undo removes the keys of every
// word position and hands the stored text, once, to its class to be
// reclaimed when no snapshot reads it. The caller holds the index lock.
#include "core/common/result_codes.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/index/key_word_positions.h"
#include "server/storage/index/memory_btree_file.h"

namespace trelun {

namespace {

// The text cell `text` from character `from` on, `length` characters.
ValueCell TextFrom(const ValueCell& text, uint32_t from, uint32_t length) {
  ValueCell part = BytesCell(text.type, text.Text() + from, length);
  part.collation = text.collation;
  return part;
}

// One insert of the tree, asked once more when the tree says so (a split
// made room that another path must see).
int32_t InsertWithRepeat(IMemoryStringKeyClass& keys, CMemoryBTreeFile& file, const IndexFileContext& context,
                         uint32_t root, IndexSearchState& state) {
  int32_t code = keys.InsertKey(file, context, root, state);
  if (code == kInsertRepeatOnce) code = keys.InsertKey(file, context, root, state);
  return code;
}

}  // namespace

int32_t CMemoryBTreeFile::StringKeyClassOf(uint8_t kind, IMemoryStringKeyClass** keys) const {
  *keys = services_.strings == nullptr || !KeepsKeyTextStorage(kind) ? nullptr : services_.strings->ClassOf(kind);
  if (*keys == nullptr) return kBtreeIndexTypeInvalid;
  // The key-block kinds need the object that writes their texts.
  if (KeepsKeyBlockChain(kind) && (*keys)->KeyBlocks() == nullptr) return kBtreeIndexTypeInvalid;
  return kOk;
}

int32_t CMemoryBTreeFile::StoreKeyText(const IndexFileContext& context, IMemoryStringKeyClass& keys,
                                       IndexSearchState& state) {
  state.stored_key = keys.StoredKeySize(state);
  if (KeepsKeyBlockChain(state.key_kind)) return InsertMetaKey(context, *keys.KeyBlocks(), state);
  return keys.StoreMetaKey(*this, context, state);
}

int32_t CMemoryBTreeFile::InsertStringKey(const IndexFileContext& context, IMemoryStringKeyClass& keys,
                                          uint32_t root, IndexSearchState& state) {
  if (state.part_count < 1) return kBadArgument;
  const IndexSearchKeyPart given = state.parts[0];
  const int32_t code = InsertStringKeyOnce(context, keys, root, state);
  // The caller's request stays as it came (the reference is in stored_key).
  state.parts[0] = given;
  return code;
}

int32_t CMemoryBTreeFile::InsertStringKeyOnce(const IndexFileContext& context, IMemoryStringKeyClass& keys,
                                              uint32_t root, IndexSearchState& state) {
  const ValueCell text = state.parts[0].high;
  const uint32_t characters = KeyTextCharacters(text);
  const bool words = HasWordPositions(state.key_kind);
  uint32_t position = words ? NextWordPosition(text.Text(), characters, 0) : 0;
  // A text of separators alone has no key.
  if (words && position >= characters) return kOk;
  state.first_key = 1;
  if (int32_t code = StoreKeyText(context, keys, state); code != kOk) return code;
  const int64_t reference = state.stored_key;
  if (reference <= 0) return kBtreeKeyOffsetError;
  for (;;) {
    state.parts[0].low = BigintCell(reference + position);
    if (words) state.parts[0].high = TextFrom(text, position, characters - position);
    if (int32_t code = InsertWithRepeat(keys, *this, context, root, state); code != kOk) {
      // A text no key refers to goes back (a retry after a wait stores it
      // again); keys of earlier positions stay for the caller's undo,
      // which releases the text.
      if (state.first_key == 1) (void)keys.MarkTextDeleted(*this, context, state, reference - 1);
      return code;
    }
    state.first_key = 0;
    if (!words) return kOk;
    position = NextWordPosition(text.Text(), characters, position + 1);
    if (position >= characters) return kOk;
  }
}

int32_t CMemoryBTreeFile::RemoveStringKey(const IndexFileContext& context, IMemoryStringKeyClass& keys,
                                          uint32_t root, IndexSearchState& state, bool undo) {
  if (state.part_count < 1) return kBadArgument;
  const IndexSearchKeyPart given = state.parts[0];
  const ValueCell text = given.low;
  const uint32_t characters = KeyTextCharacters(text);
  state.stored_key = 0;
  state.text_range_start = 0;
  state.text_position = 0;
  state.character_count = static_cast<int32_t>(characters);
  int32_t tree_code = kOk;
  int64_t offset = 0;
  if (!HasWordPositions(state.key_kind)) {
    tree_code = keys.RemoveKey(*this, context, root, state, undo);
    offset = state.stored_key;
  } else if (characters == 0) {
    // An empty text has no word position: its insert stored nothing.
    return kOk;
  } else {
    for (uint32_t position = NextWordPosition(text.Text(), characters, 0); position < characters;
         position = NextWordPosition(text.Text(), characters, position + 1)) {
      state.parts[0].low = TextFrom(text, position, characters - position);
      state.stored_key = 0;
      if (int32_t code = keys.RemoveKey(*this, context, root, state, undo); code != kOk) tree_code = code;
      if (offset == 0 && state.stored_key != 0) {
        offset = state.stored_key;
        state.text_range_start = offset;
        state.text_position = offset;
        state.text_range_end = offset + characters + 8;
      }
    }
  }
  state.parts[0] = given;
  state.stored_key = offset;
  if (offset == 0) return tree_code;
  if (int32_t code = ReleaseKeyText(context, keys, state, offset, undo); code != kOk) return code;
  return tree_code;
}

int32_t CMemoryBTreeFile::ReleaseKeyText(const IndexFileContext& context, IMemoryStringKeyClass& keys,
                                         const IndexSearchState& state, int64_t offset, bool undo) {
  if (KeepsKeyBlockChain(state.key_kind)) {
    const char* operation = undo ? "UndoInsertIndex" : "DeleteIndex";
    if (offset < data_start_) {
      Trace(operation, undo ? kLogOffsetConversionAddressFailedWhenUndo : kLogOffsetConversionAddressFailed,
            static_cast<long long>(offset));
      return kBlockDataLocationIncorrect;
    }
    // The tree's entry names the text: it must lie in a key block of this
    // index before the class writes there.
    if (KeyBlockOf(offset, static_cast<uint32_t>(state.index->m_nIndexID)) == nullptr) {
      TraceText(operation,
                undo ? kLogOriginalKeywordBlockPositionErrorWhenUndo : kLogOriginalKeywordBlockPositionError);
      return kBlockDataLocationIncorrect;
    }
  }
  return keys.MarkTextDeleted(*this, context, state, offset);
}

}  // namespace trelun
