#pragma once
// Fakes of the services a memory data file is opened with.
#include <atomic>
#include <cstdint>
#include <vector>

#include "server/storage/memfile/memory_file_seams.h"

namespace trelun::storage::testing {

struct FakeStamps : IStampSource {
  std::atomic<int64_t> next{1000};
  int64_t NewStamp() override { return next++; }
};

// Knows the objects in `known`; records what it bound and unbound.
struct FakeBinder : IObjectBinder {
  std::vector<int32_t> known;
  std::vector<int32_t> bound;
  int32_t unbind_calls = 0;
  int32_t answer = 0;
  int32_t BindEntry(const DirectoryBinding& binding, bool* is_known) override {
    *is_known = false;
    for (int32_t id : known) *is_known = *is_known || id == binding.object_id;
    if (*is_known && answer == 0) bound.push_back(binding.object_id);
    return *is_known ? answer : 0;
  }
  void UnbindFile(IVirtualMemoryFile*) override {
    ++unbind_calls;
    bound.clear();
  }
};

struct FakeSpace : IFileSpaceListener {
  int64_t free = -1;
  uint8_t type = 0;
  void OnFileSpaceChange(int64_t free_bytes, uint8_t file_type) override {
    free = free_bytes;
    type = file_type;
  }
};

struct FakeServices {
  FakeStamps stamps;
  FakeBinder binder;
  FakeSpace space;
  MemoryFileServices services() { return {&stamps, &binder, &space}; }
};

}  // namespace trelun::storage::testing
