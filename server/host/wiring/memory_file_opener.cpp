/*
 * Maps a data file's type to the class that opens it, and asks open files whether they hold an
 * object. Open sends cached tables and cached indexes to their own openers by file number, and
 * memory files through OpenAs with a record of path, mapping name and type. RegistryFileTable
 * works on the entries that result, under the registry's lock, and recognises each file's class by
 * dynamic_cast.
 */
#include "server/host/wiring/memory_file_opener.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "formats/data_file_types.h"
#include "server/storage/index/memory_btree_release.h"

namespace trelun {

// A file still open at destruction is closed here; the result is dropped because a destructor has
// no way to return it.
OpenedMemoryFile::~OpenedMemoryFile() {
  if (file_.is_open()) (void)file_.Close();
}

int32_t OpenedMemoryFile::CopyHeader(std::span<std::byte> area) {
  return file_.CopyHeaderForSave(nullptr, reinterpret_cast<uint8_t*>(area.data()), static_cast<int64_t>(area.size()));
}

int32_t OpenedMemoryFile::Close() { return file_.Close(); }

namespace {

// A memory file of kind Opened made with `services` and opened by `record`.
template <typename Opened, typename Services>
int32_t OpenAs(Services services, const MemoryFileRecord& record, std::unique_ptr<OpenedDataFile>* file) {
  // The nothrow new turns a failed allocation into kOutOfMemory instead of an exception. The
  // object is handed to the caller only after its Open succeeded; on failure the unique_ptr
  // destroys it and *file keeps what it held.
  auto opened = std::unique_ptr<Opened>(new (std::nothrow) Opened(services));
  if (!opened) return kOutOfMemory;
  if (int32_t rc = opened->file().Open(record); rc != kOk) return rc;
  *file = std::move(opened);
  return kOk;
}

}  // namespace

int32_t MemoryFileOpener::Open(uint8_t file_number, uint8_t file_type, const std::string& path,
                               const std::string& mapping_name, std::unique_ptr<OpenedDataFile>* file) {
  // Without cached table parts a type 10 file skips this branch, matches none of the later types
  // and ends at kMemoryFileTypeNotSupported.
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile) && tables_ != nullptr) {
    CachedTableServices services;
    if (int32_t rc = tables_->Services(&services); rc != kOk) return rc;
    auto opened = std::unique_ptr<OpenedCachedTableFile>(new (std::nothrow) OpenedCachedTableFile(services, tables_));
    if (!opened) return kOutOfMemory;
    if (int32_t rc = opened->Open(file_number); rc != kOk) return rc;
    *file = std::move(opened);
    return kOk;
  }
  // Cached files are opened by number alone; path and mapping name matter only to the memory files
  // below.
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile)) {
    return cached_index_.Open(file_number, file);
  }
  MemoryFileRecord record;
  record.mapping_name = mapping_name;
  record.path = path;
  record.file_type = file_type;
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kMemoryBTreeIndexFile)) {
    // Stateless: one release serves every memory B-tree file.
    static MemoryTreeRelease tree_release;
    // Descriptors and key services come from the cached index opener, so memory index files work
    // with the same ones as cached index files.
    MemoryIndexFileServices index_services{services_.stamps, cached_index_.descriptors(), services_.space,
                                           &tree_release, cached_index_.keys()};
    return OpenAs<OpenedMemoryBTreeFile>(index_services, record, file);
  }
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kMemoryHashIndexFile)) {
    MemoryHashFileServices hash_services{services_.stamps, cached_index_.descriptors(), services_.space,
                                         cached_index_.keys(), {}};
    return OpenAs<OpenedMemoryHashFile>(hash_services, record, file);
  }
  if (file_type != static_cast<uint8_t>(formats::DataFileType::kMemoryDataFile)) return kMemoryFileTypeNotSupported;
  return OpenAs<OpenedMemoryFile>(services_, record, file);
}

// Memory file types need no preparation and answer kOk. A cached table file without table parts
// answers kNoBufferCache here, a different code from the one Open gives for the same state.
int32_t MemoryFileOpener::PrepareCachedFile(uint8_t file_number, uint8_t file_type, int32_t max_objects) {
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile)) {
    return tables_ != nullptr ? tables_->PrepareFile(file_number, max_objects) : kNoBufferCache;
  }
  if (file_type != static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile)) return kOk;
  return cached_index_.Prepare(file_number, max_objects);
}

void MemoryFileOpener::ReleaseCachedFile(uint8_t file_number, uint8_t file_type) {
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile) && tables_ != nullptr) {
    tables_->ReleaseFile(file_number);
  }
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile)) cached_index_.Release(file_number);
}

// HasObject answers a result code, so kOk means the id is present and any other code counts as
// absent. An unbound registry, a missing entry or an entry without a file also gives false.
bool RegistryFileTable::HoldsObject(uint8_t file_no, int32_t id) {
  if (files_ == nullptr) return false;
  // Held until return, because the file pointer taken from the entry is used in every branch
  // below.
  CSessionCriticalPtr hold(files_->lock(), nullptr);
  QuoltFileEntry* entry = files_->entry(file_no);
  if (entry == nullptr || !entry->file) return false;
  if (auto* cached = dynamic_cast<OpenedCachedTableFile*>(entry->file.get())) {
    return cached->file().HasObject(id) == kOk;
  }
  if (CCacheIndexFile* index = CachedIndexFileOf(entry->file.get())) return index->HasObject(id) == kOk;
  if (auto* btree = dynamic_cast<OpenedMemoryBTreeFile*>(entry->file.get())) return btree->file().HasObject(id) == kOk;
  if (CMemoryHashFile* hash = MemoryHashFileOf(entry->file.get())) return hash->HasObject(id) == kOk;
  // The last kind tried; a file of any other class leaves memory null and the answer false.
  auto* memory = dynamic_cast<OpenedMemoryFile*>(entry->file.get());
  return memory != nullptr && memory->file().HasObject(id) == kOk;
}

bool RegistryFileTable::IsOpen(uint8_t file_no) {
  if (files_ == nullptr) return false;
  CSessionCriticalPtr hold(files_->lock(), nullptr);
  const QuoltFileEntry* entry = files_->entry(file_no);
  return entry != nullptr && entry->file != nullptr;
}

}  // namespace trelun
