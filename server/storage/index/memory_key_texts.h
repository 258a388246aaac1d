#pragma once
// What the string key classes of a memory B-tree index do with the key
// storage the file hands them, and which key kinds keep such storage.
#include <cstdint>

#include "server/storage/index/index_search_state.h"

namespace trelun {

class CMemoryBTreeFile;
struct IndexFileContext;

// The multi-word and common string kinds: the file places their texts in
// a chain of key blocks.
inline bool KeepsKeyBlockChain(uint8_t kind) { return kind == 16 || kind == 18 || kind == 19; }
// The leaf and suffix meta-key kinds: their meta-key storage places the
// texts itself; the file makes their recycle map and first key block.
inline bool KeepsMetaKeyStorage(uint8_t kind) { return kind == 20 || kind == 25; }
inline bool KeepsKeyTextStorage(uint8_t kind) { return KeepsKeyBlockChain(kind) || KeepsMetaKeyStorage(kind); }

class IMemoryKeyTexts {
 public:
  virtual ~IMemoryKeyTexts() = default;
  // Writes the request's key text into the `length` bytes at `address`,
  // file offset `offset`, of a key block of the request's index: 0 or the
  // failure.
  [[nodiscard]] virtual int32_t WriteText(uint8_t* address, int32_t length, int64_t offset,
                                          const IndexSearchState& state) = 0;
  // Gives the texts of the pending-deletion list that no snapshot reads
  // any more back as free buffers (CMemoryBTreeFile::ReturnKeyBuffer): 0
  // or the failure.
  [[nodiscard]] virtual int32_t ReclaimPending(CMemoryBTreeFile& file, const IndexFileContext& context,
                                               const IndexSearchState& state) = 0;
};

}  // namespace trelun
