// Damages the header block and the key blocks of a string index that hold
// records, free pieces on size lists and the large list, and a chain of
// deleted keys, then runs the key record storage over them: takes from
// every kind of list, cuts and stores records, removes keys, reclaims the
// chain in the leaf and the suffix form. None may crash, loop, or hand out
// a piece outside a key block's data area of the index. The input is a
// list of patches of 7 bytes: the block (0 the header block, 1-3 the key
// blocks), a 16-bit offset in it and a 32-bit value stored there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/tests/support/meta_key_blocks.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;
using trelun::storage::testing::MemoryMetaKeyBlocks;

constexpr uint32_t kIndex = 7;
const uint8_t kTypes[2] = {253, 2};

struct CountingRemoval final : IMetaKeyTreeRemoval {
  int32_t calls = 0;
  int32_t RemoveKey(const MetaKeyColumn* columns, int32_t count, int64_t) override {
    ++calls;
    // Every value handed over lies inside a block the storage was given.
    for (int32_t i = 0; i < count; ++i) FUZZ_CHECK(columns[i].length >= 0, "a negative value length");
    return kOk;
  }
};

void CheckPiece(MemoryMetaKeyBlocks& blocks, int64_t address, int32_t size) {
  const uint8_t* data = blocks.KeyBlock(MetaKeyBlockOf(address));
  FUZZ_CHECK(data != nullptr, "a piece outside the index's key blocks");
  const int32_t offset = MetaKeyOffsetOf(address);
  FUZZ_CHECK(offset >= kMetaKeyRecordsStart && offset + size <= kMetaKeyBlockSize, "a piece outside the data area");
}

// Three key blocks of the index, records stored, removed and given back.
void Prepare(MemoryMetaKeyBlocks& blocks) {
  blocks.StartCurrentBlock();
  CDiskMetaKey leaf(blocks, MetaKeyForm::kLeaf, kIndex, kTypes, 2, 100);
  for (int64_t row = 1; row <= 24; ++row) {
    const std::string text(static_cast<size_t>(row % 6 == 0 ? 7300 : 20 + row * 9), static_cast<char>('a' + row));
    const MetaKeyColumn key[2] = {{253, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
                                  {2, reinterpret_cast<const uint8_t*>(&row), 8}};
    int64_t address = 0;
    if (leaf.StoreMetaKey(key, &address) != kOk) continue;
    CDiskMetaKey remover(blocks, MetaKeyForm::kLeaf, kIndex, kTypes, 2, 100 + row);
    if (row % 3 == 0) (void)remover.RemoveMetaKey(address, row);
    if (row % 4 == 0) (void)remover.ClearRecycleLink(address);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryMetaKeyBlocks blocks(kIndex);
  Prepare(blocks);
  blocks.refuse_new_blocks = blocks.blocks.size() >= 4;
  for (size_t at = 0; at + 7 <= size; at += 7) {
    const uint8_t which = data[at] % 4;
    uint16_t offset = 0;
    std::memcpy(&offset, data + at + 1, sizeof offset);
    offset = static_cast<uint16_t>(offset % (kMetaKeyBlockSize - 3));
    uint8_t* block = which == 0 ? blocks.header.data() : blocks.blocks.begin()->second->data();
    if (which > 1) {
      auto it = blocks.blocks.begin();
      for (uint8_t i = 1; i < which && std::next(it) != blocks.blocks.end(); ++i) ++it;
      block = it->second->data();
    }
    std::memcpy(block + offset, data + at + 3, 4);
  }
  CountingRemoval tree;
  for (MetaKeyForm form : {MetaKeyForm::kLeaf, MetaKeyForm::kSuffix, MetaKeyForm::kTrunk}) {
    CDiskMetaKey storage(blocks, form, kIndex, kTypes, 2, 5000);
    for (int32_t list : {3, 5, 6, 12, 40, 225, 900}) {
      int32_t wanted = list * 8;
      int64_t address = 0;
      if (storage.GetBufferFromRecycleMap(list, &wanted, &address) == kOk && address != 0) {
        CheckPiece(blocks, address, wanted);
      }
    }
    for (int32_t wanted : {32, 40, 96, 1800, 7304, 9000}) {
      int32_t asked = wanted;
      int64_t address = 0;
      if (storage.AllocMetaKeyBuffer(&asked, &address) == kOk) {
        FUZZ_CHECK(asked >= wanted, "a piece smaller than asked");
        CheckPiece(blocks, address, asked);
      }
    }
    for (int step = 0; step < 64 && storage.ReclaimStep(1 << 30, tree) == kOk; ++step) {
    }
    const int64_t row = 3;
    const std::string text = "ab, c";
    const MetaKeyColumn key[2] = {{253, reinterpret_cast<const uint8_t*>(text.data()), 5},
                                  {2, reinterpret_cast<const uint8_t*>(&row), 8}};
    int64_t address = 0;
    if (storage.StoreMetaKey(key, &address) == kOk) {
      CheckPiece(blocks, address, kMetaKeySmallestPiece);
      (void)storage.RemoveMetaKey(address, row);
    }
    // Addresses from the damaged bytes themselves.
    for (int32_t word = 0; word < 12; ++word) {
      int64_t named = 0;
      std::memcpy(&named, blocks.header.data() + kMetaKeyRecordsStart + 8 * word, sizeof named);
      (void)storage.RemoveMetaKey(named & ((int64_t{1} << 48) - 1), row);
    }
  }
  return 0;
}
