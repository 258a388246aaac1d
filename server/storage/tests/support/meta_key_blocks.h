#pragma once
// Key blocks of one string index held in process memory for the key
// record storage: a header block with the recycle maps and key blocks
// numbered from 2 on, each set up as the index file sets up a key block.
// Blocks of another index and numbers the file has not can be named too.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/common/result_codes.h"
#include "server/storage/btree/index_block_head.h"
#include "server/storage/btree/meta_key_storage.h"

namespace trelun::storage::testing {

struct MemoryMetaKeyBlocks final : IMetaKeyBlocks {
  explicit MemoryMetaKeyBlocks(uint32_t index) : index_id(index) { header.assign(kMetaKeyBlockSize, 0); }

  uint8_t* HeaderBlock() override { return has_header ? header.data() : nullptr; }
  uint8_t* KeyBlock(uint32_t number) override {
    auto it = blocks.find(number);
    if (it == blocks.end()) return nullptr;
    uint8_t* data = it->second->data();
    const IndexBlockHead* head = IndexHeadOf(data);
    if (head->OwnerIndexId != index_id || head->BlockKind != kKeyStorageBlockKind) return nullptr;
    return data;
  }
  int32_t NewKeyBlock(uint32_t* number, uint8_t** data) override {
    if (refuse_new_blocks) return kBtreeNodeNumberInvalid;
    *number = next_number++;
    *data = MakeBlock(*number, index_id);
    return kOk;
  }
  void BlockChanged(uint8_t*) override { ++changes; }

  // A block set up for `owner`.
  uint8_t* MakeBlock(uint32_t number, uint32_t owner) {
    auto bytes = std::make_unique<std::vector<uint8_t>>(kMetaKeyBlockSize, 0);
    uint8_t* data = bytes->data();
    std::memcpy(data, "QKDB", 4);
    IndexBlockHead* head = IndexHeadOf(data);
    head->BlockNumber = number;
    head->UsableEnd = kMetaKeyBlockSize;
    InitKeyBlock(data, owner);
    blocks[number] = std::move(bytes);
    return data;
  }
  // Makes a first key block current, as the index's creation does.
  uint32_t StartCurrentBlock() {
    uint32_t number = 0;
    uint8_t* data = nullptr;
    (void)NewKeyBlock(&number, &data);
    Map()[kMetaKeyBlockWord] = number;
    Map()[kMetaKeyCurrentBlock] = number;
    return number;
  }
  int64_t* Map(int32_t at = kMetaKeyRecordsStart) { return reinterpret_cast<int64_t*>(header.data() + at); }
  IndexBlockHead* Head(uint32_t number) { return IndexHeadOf(blocks.at(number)->data()); }
  uint8_t* At(int64_t address) { return blocks.at(MetaKeyBlockOf(address))->data() + MetaKeyOffsetOf(address); }

  uint32_t index_id;
  bool has_header = true;
  bool refuse_new_blocks = false;
  uint32_t next_number = 2;
  int64_t changes = 0;
  std::vector<uint8_t> header;
  std::map<uint32_t, std::unique_ptr<std::vector<uint8_t>>> blocks;
};

}  // namespace trelun::storage::testing
