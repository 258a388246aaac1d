#pragma once
// The binding of a memory data file's directory entries to the
// catalogue's table descriptors when the file opens: each known table (or
// the companion part of a graph object) gets an object manager that builds
// its block lists from the entry's chains, and its descriptor points at
// the manager, the file, the entry and the entry's counters. The binder
// keeps the managers it made and takes them back when the file closes,
// unless a descriptor let go of its manager first (the dictionary frees
// the managers of a detached file itself).
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/storage/memfile/memory_file_seams.h"
#include "server/storage/memfile/object_manage.h"

namespace trelun {

class CatalogObjectBinder final : public IObjectBinder {
 public:
  CatalogObjectBinder(CDictionaryManage& dictionary, TableLockServices services)
      : dictionary_(dictionary), services_(services) {}
  ~CatalogObjectBinder() override;

  // 0 (*known false when the catalogue has no such object); 4 for a
  // companion entry of an object without a companion; 3; 6 for a chain
  // that leaves the file or loops.
  [[nodiscard]] int32_t BindEntry(const DirectoryBinding& binding, bool* known) override;
  void UnbindFile(IVirtualMemoryFile* file) override;
  // The managers of the object's entries forget their blocks; an emptied
  // table's holders forget their insert blocks.
  void ObjectBlocksReleased(IVirtualMemoryFile* file, int32_t object_id, bool truncated) override;
  IVirtualObjectManage* ManagerOf(IVirtualMemoryFile* file, int32_t object_id, uint8_t kind) override;

  // CREATE TABLE adds the entry before the dictionary registers the new
  // descriptor: while set, an entry of that object binds to it.
  void SetCreatingObject(ObjectInfo* table) { creating_.store(table, std::memory_order_release); }
  // The object left the file (dropped, or a failed creation taken back):
  // its managers are detached from `table` (the descriptor the statement
  // holds, which the dictionary may not know yet) or from the descriptors
  // the dictionary finds, and freed.
  void ForgetObject(IVirtualMemoryFile* file, int32_t object_id, ObjectInfo& table);

 private:
  struct Bound {
    IVirtualMemoryFile* file = nullptr;
    int32_t object_id = 0;
    uint8_t kind = 0;
    CObjectManage* manager = nullptr;
  };
  ObjectInfo* ObjectOf(int32_t object_id) const;
  ObjectInfo* TargetOf(int32_t object_id, uint8_t kind) const;
  void Release(const std::vector<Bound>& released, ObjectInfo* gone);

  CDictionaryManage& dictionary_;
  TableLockServices services_;
  std::mutex mutex_;
  std::vector<Bound> bound_;
  std::atomic<ObjectInfo*> creating_{nullptr};
};

}  // namespace trelun
