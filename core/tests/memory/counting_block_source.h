#pragma once
// A block source for tests: counts the blocks it hands out and takes back,
// checks that each comes back with its own token, and can refuse.
#include <cstdlib>
#include <map>

#include "core/memory/block_source.h"

namespace trelun::testing {

class CountingBlockSource : public CBlockSource {
 public:
  ~CountingBlockSource() {
    for (auto& [token, block] : live_) std::free(block);
  }

  [[nodiscard]] int AllocBlock(void*& block, uint32_t& size, uint64_t& token, int) override {
    if (refuse) return kOutOfMemory;
    size += extra;  // a source may give more than asked
    block = std::malloc(size);
    token = ++lastToken_;
    live_[token] = block;
    ++allocs;
    return kOk;
  }

  void FreeBlock(void* block, uint64_t token) override {
    auto it = live_.find(token);
    if (it == live_.end() || it->second != block) {
      ++badFrees;
      return;
    }
    std::free(block);
    live_.erase(it);
    ++frees;
  }

  size_t Live() const { return live_.size(); }

  bool refuse = false;
  uint32_t extra = 0;
  int allocs = 0;
  int frees = 0;
  int badFrees = 0;

 private:
  uint64_t lastToken_ = 0;
  std::map<uint64_t, void*> live_;
};

}  // namespace trelun::testing
