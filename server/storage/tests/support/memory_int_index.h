#pragma once
// One index over an INT column (the row's DataID last) in a memory B-tree
// file on an image in ordinary memory, with fake key services, run over
// both kinds whose keys live in the tree's nodes: the numeric key class
// (11) and the disk key class (28).
#include <gtest/gtest.h>

#include <memory>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/index/memory_btree_release.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/memory_btree_rig.h"

namespace trelun::storage::testing {

class MemoryIntIndex : public ::testing::TestWithParam<uint8_t> {
 protected:
  static constexpr uint32_t kIndex = 23;

  void SetUp() override {
    image = std::make_unique<ZeroImage>(32 << 20);
    MemoryIndexFileServices services = fakes.services();
    services.release = &release;
    services.keys = &keys;
    file = std::make_unique<CMemoryBTreeFile>(services);
    ASSERT_EQ(file->SetFileAddr(image->base(), image->size()), kOk);
    DescribeIntKeyIndex(index, static_cast<int32_t>(kIndex), GetParam());
    index.m_nKeyFields[0] = 1;
    fakes.descriptors.by_id[static_cast<int32_t>(kIndex)] = &index;
    const uint8_t types[] = {index.m_nKeyType[0], index.m_nKeyType[1]};
    ASSERT_EQ(file->AddIndexEntry(StampContext(10), kIndex, 2, types), kOk);
    file->BindIndexInfo(&index);
  }
  // The request of row `data_id` with the INT key `value`.
  IndexSearchState Key(int32_t value, int64_t data_id, bool unique = false) {
    IndexSearchState state;
    state.index_id = kIndex;
    state.key_kind = GetParam();
    state.unique = unique ? 1 : 0;
    state.index = &index;
    state.data_id = static_cast<DataID>(data_id);
    state.part_count = 1;
    state.parts[0].value_type = static_cast<uint8_t>(ValueType::Int);
    state.parts[0].low = IntCell(value);
    return state;
  }

  BTreeFakes fakes;
  FakeKeyServices keys;
  MemoryTreeRelease release;
  IndexInfo index{};
  std::unique_ptr<ZeroImage> image;
  std::unique_ptr<CMemoryBTreeFile> file;
};

// An index of a kind whose keys are kept outside the tree's nodes, with
// its first storage made, alone in a file of its own.
struct OutsideTreeIndex {
  static constexpr uint32_t kIndex = 23;
  static constexpr uint8_t kKind = 18;

  [[nodiscard]] int32_t Open() {
    MemoryIndexFileServices services = fakes.services();
    services.keys = &keys;
    file = std::make_unique<CMemoryBTreeFile>(services);
    if (int32_t code = file->SetFileAddr(image.base(), image.size()); code != kOk) return code;
    DescribeIntKeyIndex(index, static_cast<int32_t>(kIndex), kKind);
    const uint8_t types[] = {2};
    if (int32_t code = file->AddIndexEntry(StampContext(10), kIndex, 1, types); code != kOk) return code;
    return file->InitIndexStorage(StampContext(11), kIndex, kKind);
  }

  ZeroImage image{16 << 20};
  BTreeFakes fakes;
  FakeKeyServices keys;
  IndexInfo index{};
  std::unique_ptr<CMemoryBTreeFile> file;
};

}  // namespace trelun::storage::testing
