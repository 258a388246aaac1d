#pragma once
// A cached index file holding one string index whose key records live in
// key blocks: its directory entry, its meta block and a first key block
// made current, as the index's creation makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/index/cached_meta_key_blocks.h"
#include "server/storage/tests/support/cached_index_rig.h"

namespace trelun::storage::testing {

// A tree removal that records the row (the last column) of each key.
struct RecordedRowRemoval final : IMetaKeyTreeRemoval {
  std::vector<int64_t> rows;
  int32_t RemoveKey(const MetaKeyColumn* columns, int32_t count, int64_t) override {
    int64_t row = 0;
    std::memcpy(&row, columns[count - 1].bytes, sizeof row);
    rows.push_back(row);
    return kOk;
  }
};

class StringIndexFixture : public CachedIndexFixture {
 protected:
  // Opens the file and adds index `id` of key kind `kind`; sets meta and info.
  void AddStringIndex(uint32_t id, uint8_t kind, int64_t stamp) {
    BuildAndOpen();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const uint8_t kinds[] = {kind};
    ASSERT_EQ(file->AddIndexEntry(Context(), id, 1, kinds), kOk);
    meta = Alloc(id);
    ASSERT_NE(meta, 0u);
    ASSERT_EQ(file->SetIndexBlocks(Context(), id, 0, meta), kOk);
    info = descriptors.Add(static_cast<int32_t>(id));
    const IndexFileContext context = Context(stamp);
    CachedMetaKeyBlocks blocks(*file, context, id);
    uint32_t first = 0;
    uint8_t* data = nullptr;
    ASSERT_EQ(blocks.NewKeyBlock(&first, &data), kOk);
    uint8_t* header = blocks.HeaderBlock();
    ASSERT_NE(header, nullptr);
    auto* map = reinterpret_cast<int64_t*>(header + kMetaKeyRecordsStart);
    map[kMetaKeyBlockWord] = first;
    map[kMetaKeyCurrentBlock] = first;
    blocks.BlockChanged(header);
  }

  uint32_t meta = 0;
  IndexInfo* info = nullptr;
};

}  // namespace trelun::storage::testing
