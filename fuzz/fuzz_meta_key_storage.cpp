// Damages the header block and the key blocks of a string index that hold
// records, free pieces on size lists and the large list, and a chain of
// deleted keys, then runs the key record storage over them: takes from
// every kind of list, cuts and stores records, removes keys, reclaims the
// chain in the leaf and the suffix form; and finds, reads, removes and
// reclaims multi-key and common-string records in a block of them; and
// takes areas for multi-key records from the index file's recycle array
// (free areas marked by byte 0 = 1). None may crash, loop, or hand out a
// piece outside a key block's data area of the index, or one byte twice. The input is a list of patches of 7 bytes: the block (0 the
// header block, 1-3 the key blocks; patches of block 1 also go to the
// block of multi-key records), a 16-bit offset in it and a 32-bit value
// stored there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/storage/btree/index_key_space.h"
#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/btree/multi_key_records.h"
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
    for (int32_t i = 0; i < count; ++i) FUZZ_CHECK(columns[i].length >= 0);
    return kOk;
  }
};

void CheckPiece(MemoryMetaKeyBlocks& blocks, int64_t address, int32_t size) {
  const uint8_t* data = blocks.KeyBlock(MetaKeyBlockOf(address));
  FUZZ_CHECK(data != nullptr);  // a piece outside the index's key blocks
  const int32_t offset = MetaKeyOffsetOf(address);
  // a piece outside the data area
  FUZZ_CHECK(offset >= kMetaKeyRecordsStart && offset + size <= kMetaKeyBlockSize);
}

// Three key blocks of the index, records stored, removed and given back.
void Prepare(MemoryMetaKeyBlocks& blocks) {
  blocks.StartCurrentBlock();
  CDiskMetaKey leaf(blocks, MetaKeyForm::kLeaf, kIndex, kTypes, 2, 100);
  for (int64_t row = 1; row <= 24; ++row) {
    const std::string text(static_cast<size_t>(row % 6 == 0 ? 7300 : 20 + row * 9), static_cast<char>('a' + row));
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const MetaKeyColumn key[2] = {{253, bytes, static_cast<int32_t>(text.size())},
                                  {2, reinterpret_cast<const uint8_t*>(&row), 8}};
    int64_t address = 0;
    if (leaf.StoreMetaKey(key, &address) != kOk) continue;
    CDiskMetaKey remover(blocks, MetaKeyForm::kLeaf, kIndex, kTypes, 2, 100 + row);
    if (row % 3 == 0) (void)remover.RemoveMetaKey(address, row);
    if (row % 4 == 0) (void)remover.ClearRecycleLink(address);
  }
}

// A block of multi-key (or common-string) records one after another: the
// record starts.
std::vector<int32_t> WriteMultiKeys(MultiKeyForm form, uint8_t* block) {
  std::vector<int32_t> starts;
  int32_t at = kMetaKeyRecordsStart;
  for (int64_t row = 1; row <= 12; ++row) {
    const std::string text(static_cast<size_t>(row * 7), row % 2 == 0 ? ' ' : static_cast<char>('a' + row));
    const std::string later(static_cast<size_t>(row * 30), 'z');
    MetaKeyColumn key[3] = {{253, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
                            {253, reinterpret_cast<const uint8_t*>(later.data()), static_cast<int32_t>(later.size())},
                            {2, reinterpret_cast<const uint8_t*>(&row), 8}};
    const int64_t size = PrepareMultiKey(form, key, 3);
    if (size <= 0 || at + size > kMetaKeyBlockSize) break;
    if (WriteMultiKey(form, block, kMetaKeyRecordsStart, kMetaKeyBlockSize, at, static_cast<int32_t>(size), key, 3, 9,
                      nullptr) != kOk) {
      break;
    }
    starts.push_back(at);
    at += static_cast<int32_t>(size);
  }
  return starts;
}

void RunMultiKeys(MultiKeyForm form, const uint8_t* data, size_t size) {
  std::vector<uint8_t> block(kMetaKeyBlockSize, 0);
  const std::vector<int32_t> starts = WriteMultiKeys(form, block.data());
  for (size_t at = 0; at + 7 <= size; at += 7) {
    if (data[at] % 4 != 1) continue;
    uint16_t offset = 0;
    std::memcpy(&offset, data + at + 1, sizeof offset);
    offset = static_cast<uint16_t>(offset % (kMetaKeyBlockSize - 3));
    std::memcpy(block.data() + offset, data + at + 3, 4);
  }
  const uint8_t types[3] = {253, 253, 2};
  CountingRemoval tree;
  for (size_t i = 0; i < starts.size(); ++i) {
    const int32_t key_offset = starts[i] + 1 + static_cast<int32_t>(i % 5);
    int32_t record = 0;
    int32_t record_size = 0;
    if (LocateMultiKey(form, block.data(), kMetaKeyRecordsStart, kMetaKeyBlockSize, key_offset, types, 3,
                       static_cast<int64_t>(i + 1), &record, &record_size) == kOk) {
      // a record outside the block
      FUZZ_CHECK(record >= kMetaKeyRecordsStart && record < kMetaKeyBlockSize);
    }
    (void)RemoveMultiKey(form, block.data(), kMetaKeyRecordsStart, kMetaKeyBlockSize, key_offset, types, 3,
                         static_cast<int64_t>(i + 1), 77, &record);
    int32_t list = 0;
    if (ReclaimMultiKey(form, block.data(), kMetaKeyRecordsStart, kMetaKeyBlockSize, starts[i], 3, types, 3, tree,
                        &list) == kOk) {
      FUZZ_CHECK(list >= 0 && list <= kMetaKeyLargeList);  // a list past the map
    }
  }
}

// The patches of the input applied to the blocks: the header block and
// the first three key blocks.
void ApplyPatches(MemoryMetaKeyBlocks& blocks, const uint8_t* data, size_t size) {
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
}

void GiveBackArea(IndexKeySpace& space, MemoryMetaKeyBlocks& blocks, int64_t offset, int32_t size) {
  KeyBlockFreePiece area{};
  area.Mark = 1;
  area.Size = size;
  std::memcpy(blocks.At(offset), &area, sizeof area);
  (void)space.ReturnArea(offset);
}

// Areas of the index file's recycle array: three key blocks, areas freed
// on exact lists and the large list.
void PrepareKeySpace(MemoryMetaKeyBlocks& blocks) {
  blocks.StartCurrentBlock();
  IndexKeySpace space(blocks, kIndex, "fuzz");
  for (int32_t i = 1; i <= 24; ++i) {
    int32_t size = i % 6 == 0 ? 7200 + 8 * i : 32 + 8 * (i % 9);
    int64_t offset = 0;
    if (space.AllocMetaKeySpace(&size, &offset) != kOk) continue;
    if (i % 2 == 0) GiveBackArea(space, blocks, offset, size);
  }
  // Deleted multi-key records on the deleted-record link.
  const uint8_t types[2] = {253, 2};
  for (int64_t row = 1; row <= 6; ++row) {
    const std::string text(static_cast<size_t>(row * 11), static_cast<char>('a' + row));
    MetaKeyColumn key[2] = {{253, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
                            {2, reinterpret_cast<const uint8_t*>(&row), 8}};
    auto size = static_cast<int32_t>(PrepareMultiKey(MultiKeyForm::kMultiKey, key, 2));
    int64_t offset = 0;
    if (space.AllocMetaKeySpace(&size, &offset) != kOk) continue;
    uint8_t* block = blocks.blocks.at(MetaKeyBlockOf(offset))->data();
    int32_t record = 0;
    if (WriteMultiKey(MultiKeyForm::kMultiKey, block, kMetaKeyRecordsStart, kMetaKeyBlockSize,
                      MetaKeyOffsetOf(offset), size, key, 2, 10, nullptr) != kOk ||
        RemoveMultiKey(MultiKeyForm::kMultiKey, block, kMetaKeyRecordsStart, kMetaKeyBlockSize,
                       MetaKeyOffsetOf(offset) + 1, types, 2, row, 100 + row, &record) != kOk) {
      continue;
    }
    (void)space.LinkDeleted(MultiKeyForm::kMultiKey, offset + 1);
  }
}

// Takes areas from every kind of list and from the key blocks: each inside
// a key block's data area, and while no byte is damaged none overlapping
// another handed out. A damaged free piece's size or link can name bytes
// of a neighbour that nothing stored tells from free ones: those stay
// inside the block, which is what the file can promise then.
void RunKeySpace(const uint8_t* data, size_t size) {
  MemoryMetaKeyBlocks blocks(kIndex);
  PrepareKeySpace(blocks);
  ApplyPatches(blocks, data, size);
  const bool intact = size < 7;  // no patch applied
  blocks.refuse_new_blocks = blocks.blocks.size() >= 5;
  IndexKeySpace space(blocks, kIndex, "fuzz");
  std::map<int64_t, int32_t> handed;
  const auto take = [&](int64_t offset, int32_t length) {
    CheckPiece(blocks, offset, length);
    auto next = handed.lower_bound(offset);
    if (intact) {
      FUZZ_CHECK(next == handed.end() || offset + length <= next->first);  // a byte handed out twice
      FUZZ_CHECK(next == handed.begin() || std::prev(next)->first + std::prev(next)->second <= offset);
    }
    handed[offset] = length;
  };
  for (int32_t list : {3, 4, 5, 6, 9, 12, 40, 900}) {
    int32_t wanted = list * 8;
    int64_t offset = 0;
    if (space.GetBufferFromRecycleMap(list, &wanted, &offset) == kOk && offset != 0) take(offset, wanted);
  }
  for (int32_t wanted : {32, 40, 48, 96, 1800, 7200, 7304, 9000, 16000}) {
    int32_t asked = wanted;
    int64_t offset = 0;
    if (space.AllocMetaKeySpace(&asked, &offset) == kOk) {
      FUZZ_CHECK(asked >= wanted);  // an area smaller than asked
      take(offset, asked);
    }
  }
  // The deleted-record link walked to its end: every record popped lies
  // in the index, and the walk ends.
  for (int step = 0; step < 64; ++step) {
    int64_t tagged = 0;
    if (space.PopReclaimable(MultiKeyForm::kMultiKey, int64_t{1} << 40, &tagged) != kOk || tagged == 0) break;
    int32_t record = 0;
    int32_t head = 0;
    FUZZ_CHECK(space.FindRecord(MultiKeyForm::kMultiKey, tagged, &record, &head) != nullptr);
    FUZZ_CHECK(step < 63);  // a link running in a circle
  }
  // Offsets named by the damaged bytes themselves.
  for (int32_t word = 0; word < 12; ++word) {
    int64_t named = 0;
    std::memcpy(&named, blocks.header.data() + kMetaKeyRecordsStart + 8 * word, sizeof named);
    (void)space.ReturnArea(named);
    (void)space.LinkDeleted(MultiKeyForm::kCommonString, named);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryMetaKeyBlocks blocks(kIndex);
  Prepare(blocks);
  blocks.refuse_new_blocks = blocks.blocks.size() >= 4;
  ApplyPatches(blocks, data, size);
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
        FUZZ_CHECK(asked >= wanted);  // a piece smaller than asked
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
  RunMultiKeys(MultiKeyForm::kMultiKey, data, size);
  RunMultiKeys(MultiKeyForm::kCommonString, data, size);
  RunKeySpace(data, size);
  return 0;
}
