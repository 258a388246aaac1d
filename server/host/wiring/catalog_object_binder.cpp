/*
 * Connects the tables of the catalogue with their storage in memory files. BindEntry makes an
 * object manager for a directory entry, records it in bound_ and attaches it to the table's
 * descriptor; UnbindFile and ForgetObject take the records out again and let Release detach and
 * delete the managers. The descriptor and bound_ hold the same raw pointer, so Release decides
 * whether the manager is still the binder's to delete. mutex_ guards bound_.
 */
#include "server/host/wiring/catalog_object_binder.h"

#include <algorithm>
#include <new>

#include "core/common/result_codes.h"
#include "formats/memory_file_image.h"
#include "formats/memory_file_results.h"
#include "server/catalog/schema/schema_files.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun {

namespace {

// InitData's answer for a chain that leaves the file or loops.
constexpr int32_t kChainOutsideFile = 30;

}  // namespace

CatalogObjectBinder::~CatalogObjectBinder() {
  // The files are copied first because UnbindFile erases from bound_. A file with three managers
  // is listed three times; its second and third calls find nothing left.
  std::vector<IVirtualMemoryFile*> files;
  for (const Bound& bound : bound_) files.push_back(bound.file);
  for (IVirtualMemoryFile* file : files) UnbindFile(file);
}

// The table being created is looked up first, so its entry can be bound before the dictionary
// knows it.
ObjectInfo* CatalogObjectBinder::ObjectOf(int32_t object_id) const {
  ObjectInfo* creating = creating_.load(std::memory_order_acquire);
  if (creating != nullptr && creating->m_nObjectID == object_id) return creating;
  return dictionary_.FindObjectByID(object_id);
}

ObjectInfo* CatalogObjectBinder::TargetOf(int32_t object_id, uint8_t kind) const {
  ObjectInfo* object = ObjectOf(object_id);
  if (object == nullptr) return nullptr;
  return kind == kCompanionObject ? object->m_pCompanion : object;
}

int32_t CatalogObjectBinder::BindEntry(const DirectoryBinding& binding, bool* known) {
  *known = ObjectOf(binding.object_id) != nullptr;
  // An entry no table claims is no error: the caller gets kOk with *known false and nothing bound.
  if (!*known) return kOk;
  ObjectInfo* target = TargetOf(binding.object_id, binding.kind);
  if (target == nullptr) return kNullArgument;
  std::unique_ptr<CObjectManage> manager(new (std::nothrow) CObjectManage(TableLockViewOf(*target), services_));
  if (manager == nullptr) return kOutOfMemory;
  auto* entry = reinterpret_cast<ObjectDirectoryEntry*>(binding.entry);
  const int32_t rc = manager->InitData(binding.base, static_cast<int64_t>(binding.size), entry, binding.file_lock,
                                       binding.file->GetFileNumber());
  if (rc != kOk) return rc == kChainOutsideFile ? kMemoryFileDamaged : rc;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    try {
      // Recorded while the unique_ptr still owns the manager: if the list cannot grow, the manager
      // is freed on return and no descriptor has seen it.
      bound_.push_back(Bound{binding.file, binding.object_id, binding.kind, manager.get()});
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  CreatedTableStorage storage;
  storage.object_manage = static_cast<IVirtualObjectManage*>(manager.release());
  storage.data_file = binding.file;
  storage.file_entry = binding.entry;
  // Both counters point into the directory entry itself, so counting changes the file's image
  // directly. A companion gets no auto-increment counter.
  storage.row_count = reinterpret_cast<uint64_t*>(binding.entry + offsetof(ObjectDirectoryEntry, row_counter));
  if (binding.kind != kCompanionObject) {
    storage.auto_increment =
        reinterpret_cast<uint64_t*>(binding.entry + offsetof(ObjectDirectoryEntry, second_counter));
  }
  AttachStorage(*target, storage, kMemoryDataFileType);
  return kOk;
}

void CatalogObjectBinder::UnbindFile(IVirtualMemoryFile* file) {
  std::vector<Bound> released;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto of_file = [file](const Bound& bound) { return bound.file == file; };
    std::copy_if(bound_.begin(), bound_.end(), std::back_inserter(released), of_file);
    bound_.erase(std::remove_if(bound_.begin(), bound_.end(), of_file), bound_.end());
  }
  // Runs after mutex_ is let go, on a private copy, so catalogue lookups and deletes do not hold
  // up other users of bound_.
  Release(released, nullptr);
}

void CatalogObjectBinder::ForgetObject(IVirtualMemoryFile* file, int32_t object_id, ObjectInfo& table) {
  std::vector<Bound> released;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto of_object = [file, object_id](const Bound& bound) {
      return bound.file == file && bound.object_id == object_id;
    };
    std::copy_if(bound_.begin(), bound_.end(), std::back_inserter(released), of_object);
    bound_.erase(std::remove_if(bound_.begin(), bound_.end(), of_object), bound_.end());
  }
  // The object is gone from the file: no descriptor passes its managers on.
  Release(released, &table);
}

void CatalogObjectBinder::Release(const std::vector<Bound>& released, ObjectInfo* gone) {
  for (const Bound& bound : released) {
    ObjectInfo* target = TargetOf(bound.object_id, bound.kind);
    // The caller's descriptor replaces the lookup, so the result does not depend on whether the
    // dictionary still finds the table.
    if (gone != nullptr) target = bound.kind == kCompanionObject ? gone->m_pCompanion : gone;
    // Cast to the interface first, as BindEntry did when it handed the pointer over: a base class
    // may lie at another address than the whole object, and the comparison is by plain address.
    const void* manager = static_cast<IVirtualObjectManage*>(bound.manager);
    const bool still_bound = target != nullptr && target->m_pObjectManage == manager;
    if (still_bound) DetachStorage(*target, manager);
    // A descriptor that no longer holds the manager of a file that closes
    // passed it on (the dictionary frees it): only a manager still bound is
    // the binder's. So is one whose descriptor the dictionary let go before
    // the file closed (a stop clears the dictionary first): descriptors
    // never free a memory table's manager themselves.
    if (still_bound || gone != nullptr || target == nullptr) delete bound.manager;
  }
}

// Clears the block list of each manager the object has in this file, the companion's included.
// Only a truncate also sets the fill block of the table's transaction slots to 0; a table without
// slots is passed over.
void CatalogObjectBinder::ObjectBlocksReleased(IVirtualMemoryFile* file, int32_t object_id, bool truncated) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const Bound& bound : bound_) {
    if (bound.file != file || bound.object_id != object_id) continue;
    bound.manager->ClearBlockList();
    ObjectInfo* target = TargetOf(bound.object_id, bound.kind);
    if (!truncated || target == nullptr || target->m_pTransSlots == nullptr) continue;
    for (int i = 0; i < kTableTransSlotCount; ++i) target->m_pTransSlots[i].m_nFillBlock = 0;
  }
}

// The pointer stays the binder's and is good only until the file is unbound or the object
// forgotten; null when nothing matches.
IVirtualObjectManage* CatalogObjectBinder::ManagerOf(IVirtualMemoryFile* file, int32_t object_id, uint8_t kind) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const Bound& bound : bound_) {
    if (bound.file == file && bound.object_id == object_id && bound.kind == kind) return bound.manager;
  }
  return nullptr;
}

}  // namespace trelun
