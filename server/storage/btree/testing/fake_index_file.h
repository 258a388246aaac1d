#pragma once
// A stand-in index file for the tree's tests and benchmark: 16 KiB blocks
// in memory, pinned by number through NodeGuards that it counts, with the
// root kept per index and every changed-block registration recorded.
// Allocations and reads can be made to fail.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/row_block.h"
#include "server/storage/btree/index_node_file.h"

namespace trelun::testing {

inline constexpr int32_t kFakeIndexBlockSize = 16384;

class FakeIndexFile final : public IIndexNodeFile {
 public:
  explicit FakeIndexFile(uint32_t max_blocks = 1u << 16, uint8_t file_number = 3)
      : blocks_(new std::atomic<uint8_t*>[max_blocks + 1]),
        freed_(new std::atomic<bool>[max_blocks + 1]),
        max_blocks_(max_blocks),
        file_number_(file_number) {
    for (uint32_t i = 0; i <= max_blocks; ++i) {
      blocks_[i].store(nullptr, std::memory_order_relaxed);
      freed_[i].store(false, std::memory_order_relaxed);
    }
  }
  ~FakeIndexFile() override {
    for (uint32_t i = 0; i <= max_blocks_; ++i) delete[] blocks_[i].load(std::memory_order_relaxed);
  }

  int32_t PinNode(uint32_t block, uint8_t /*load_mode*/, NodeGuard& guard) override {
    if (block == 0 || block > max_blocks_) return kNullArgument;
    uint8_t* data = blocks_[block].load(std::memory_order_acquire);
    if (data == nullptr || freed_[block].load(std::memory_order_acquire)) return kNullArgument;
    uint32_t failing = fail_pin_block_.load(std::memory_order_acquire);
    if ((failing == block || failing == kAnyBlock) && fail_pin_after_.fetch_sub(1, std::memory_order_acq_rel) <= 0) {
      return fail_pin_code_.load(std::memory_order_relaxed);
    }
    guard.data = data;
    guard.block = block;
    pins_.fetch_add(1, std::memory_order_relaxed);
    pins_taken_.fetch_add(1, std::memory_order_relaxed);
    return kOk;
  }
  void UnpinNode(NodeGuard& /*guard*/) override { pins_.fetch_sub(1, std::memory_order_relaxed); }

  int32_t AllocBlock(uint32_t /*index_id*/, uint8_t /*level*/, uint32_t* block) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail_alloc_ && fail_after_-- <= 0) return fail_alloc_code_;
    uint32_t number;
    if (!free_list_.empty()) {
      number = free_list_.back();
      free_list_.pop_back();
    } else {
      if (next_block_ > max_blocks_) return kOutOfMemory;
      number = next_block_++;
      blocks_[number].store(new uint8_t[kFakeIndexBlockSize], std::memory_order_release);
    }
    uint8_t* data = blocks_[number].load(std::memory_order_relaxed);
    std::memset(data, 0, kFakeIndexBlockSize);
    auto* header = reinterpret_cast<BlockHeader*>(data);
    std::memcpy(header->Tag, kRowBlockTag, 4);
    header->BlockNumber = number;
    header->BlockSize = kFakeIndexBlockSize;
    header->FileNumber = file_number_;
    freed_[number].store(false, std::memory_order_release);
    *block = number;
    return kOk;
  }
  int32_t FreeBlock(uint32_t /*index_id*/, uint32_t block) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block == 0 || block >= next_block_ || freed_[block].load()) return kBadArgument;
    freed_[block].store(true, std::memory_order_release);
    free_list_.push_back(block);
    freed_blocks_.push_back(block);
    return kOk;
  }
  uint32_t GetRootBlock(uint32_t /*index_id*/) override { return root_.load(); }
  int32_t SetRootBlock(uint32_t /*index_id*/, uint32_t block) override {
    root_.store(block);
    return kOk;
  }
  int32_t DropRootBlock(uint32_t /*index_id*/) override {
    root_.store(0);
    ++root_drops_;
    return kOk;
  }
  void AddModifiedBlock(uint8_t file_number, uint32_t block) override {
    modified_.fetch_add(1, std::memory_order_relaxed);
    if (record_modified_) {
      std::lock_guard<std::mutex> lock(mutex_);
      modified_blocks_.push_back({file_number, block});
    }
  }
  int32_t BlockSize() const override { return kFakeIndexBlockSize; }

  // ---- For tests ----
  uint8_t* Block(uint32_t block) { return blocks_[block].load(); }
  TableBTreeNode* Node(uint32_t block) { return AsNode(Block(block)); }
  int64_t PinsHeld() const { return pins_.load(); }
  int64_t PinsTaken() const { return pins_taken_.load(); }
  int64_t ModifiedCalls() const { return modified_.load(); }
  bool IsFreed(uint32_t block) const { return block <= max_blocks_ && freed_[block].load(); }
  uint32_t LiveBlocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every block ever made, less those on the free list.
    return next_block_ - 1 - static_cast<uint32_t>(free_list_.size());
  }
  // Allocations after the next `after` fail with `code` (0: none fail).
  void FailAllocations(int32_t code, int32_t after = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_alloc_ = code != 0;
    fail_alloc_code_ = code;
    fail_after_ = after;
  }
  // Reads of `block` after the next `after` fail with `code` (block 0:
  // none fail; kAnyBlock: reads of every block count).
  static constexpr uint32_t kAnyBlock = UINT32_MAX;
  void FailPins(uint32_t block, int32_t code, int32_t after = 0) {
    fail_pin_code_.store(code, std::memory_order_relaxed);
    fail_pin_after_.store(after, std::memory_order_relaxed);
    fail_pin_block_.store(block, std::memory_order_release);
  }
  struct Modified {
    uint8_t file;
    uint32_t block;
  };
  void RecordModified(bool on) { record_modified_ = on; }
  std::vector<Modified> modified_blocks_;
  std::vector<uint32_t> freed_blocks_;
  int32_t root_drops_ = 0;
  uint8_t file_number() const { return file_number_; }

 private:
  std::unique_ptr<std::atomic<uint8_t*>[]> blocks_;
  std::unique_ptr<std::atomic<bool>[]> freed_;
  uint32_t max_blocks_;
  uint8_t file_number_;
  std::mutex mutex_;
  uint32_t next_block_ = 1;
  std::vector<uint32_t> free_list_;
  std::atomic<uint32_t> root_{0};
  std::atomic<int64_t> pins_{0};
  std::atomic<int64_t> pins_taken_{0};
  std::atomic<int64_t> modified_{0};
  bool record_modified_ = false;
  bool fail_alloc_ = false;
  int32_t fail_alloc_code_ = 0;
  int32_t fail_after_ = 0;
  std::atomic<uint32_t> fail_pin_block_{0};
  std::atomic<int32_t> fail_pin_after_{0};
  std::atomic<int32_t> fail_pin_code_{0};
};

}  // namespace trelun::testing
