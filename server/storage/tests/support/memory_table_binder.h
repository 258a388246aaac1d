#pragma once
// The tables of a memory data file as the catalogue binds them: each
// table's descriptor with its holder table, and a binder that makes the
// object manager of every directory entry whose table it knows. Shared by
// the memory-table tests and benchmarks.
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/memfile/memory_file_seams.h"
#include "server/storage/memfile/object_manage.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun::testing {

// Makes an object manager for every entry whose table it knows.
class TableBinder : public IObjectBinder {
 public:
  explicit TableBinder(TableLockServices services) : services_(services) {}
  std::map<int32_t, ObjectInfo*> tables;

  int32_t BindEntry(const DirectoryBinding& binding, bool* known) override {
    auto found = tables.find(binding.object_id);
    *known = found != tables.end();
    if (!*known) return kOk;
    auto manager = std::make_unique<CObjectManage>(TableLockViewOf(*found->second), services_);
    const int32_t rc = manager->InitData(binding.base, static_cast<int64_t>(binding.size),
                                         reinterpret_cast<ObjectDirectoryEntry*>(binding.entry), binding.file_lock,
                                         binding.file->GetFileNumber());
    if (rc != kOk) return rc;
    std::lock_guard<std::mutex> hold(mutex_);
    managers_[{binding.object_id, binding.kind}] = std::move(manager);
    return kOk;
  }
  void UnbindFile(IVirtualMemoryFile*) override {
    std::lock_guard<std::mutex> hold(mutex_);
    managers_.clear();
  }
  void ObjectBlocksReleased(IVirtualMemoryFile*, int32_t object_id, bool truncated) override {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [key, manager] : managers_) {
      if (key.first == object_id) manager->ClearBlockList();
    }
    auto found = tables.find(object_id);
    if (!truncated || found == tables.end()) return;
    for (int i = 0; i < kTableTransSlotCount; ++i) found->second->m_pTransSlots[i].m_nFillBlock = 0;
  }
  IVirtualObjectManage* ManagerOf(IVirtualMemoryFile*, int32_t object_id, uint8_t kind) override {
    return Manager(object_id, kind);
  }
  CObjectManage* Manager(int32_t object_id, uint8_t kind) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [key, manager] : managers_) {
      if (key.first == object_id && (kind == 0 || key.second == kind)) return manager.get();
    }
    return nullptr;
  }

 private:
  TableLockServices services_;
  std::mutex mutex_;
  std::map<std::pair<int32_t, uint8_t>, std::unique_ptr<CObjectManage>> managers_;
};

// A table's descriptor with its holder table.
struct TestTable {
  TestTable() : info(NewObjectInfo()) {}
  ~TestTable() {
    info->m_pTransSlots = nullptr;
    FreeObjectInfo(info);
  }
  ObjectInfo* info;
  TableTransSlot slots[kTableTransSlotCount] = {};
};

}  // namespace trelun::testing
