#pragma once
// The key blocks of one string index of a cached index file as the key
// record storage reaches them: the index's header (meta) block and its key
// blocks pinned through the buffer cache for one call of the storage (every
// pin is let go when this object goes), fresh key blocks allocated for the
// index, and each change marked in the block and registered with the
// session's change list.
#include <cstdint>
#include <memory>
#include <vector>

#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/index/base_index_file.h"

namespace trelun {

class CCacheIndexFile;
struct CacheBlockGuard;

class CachedMetaKeyBlocks final : public IMetaKeyBlocks {
 public:
  CachedMetaKeyBlocks(CCacheIndexFile& file, const IndexFileContext& context, uint32_t index_id);
  ~CachedMetaKeyBlocks() override;
  CachedMetaKeyBlocks(const CachedMetaKeyBlocks&) = delete;
  CachedMetaKeyBlocks& operator=(const CachedMetaKeyBlocks&) = delete;

  uint8_t* HeaderBlock() override;
  // Only blocks the file gives to this index and that are key blocks.
  uint8_t* KeyBlock(uint32_t number) override;
  int32_t NewKeyBlock(uint32_t* number, uint8_t** data) override;
  void BlockChanged(uint8_t* data) override;

 private:
  // The block pinned for this call (pinned once): null when it cannot be.
  uint8_t* Pin(uint32_t number, uint8_t load_mode);

  CCacheIndexFile& file_;
  const IndexFileContext& context_;
  uint32_t index_id_;
  uint32_t header_ = 0;
  struct Pinned {
    uint32_t number;
    uint8_t* data;
    std::unique_ptr<CacheBlockGuard> guard;
  };
  std::vector<Pinned> pinned_;
};

}  // namespace trelun
