/*
 * Carries out the storage side of schema statements: it creates, drops, truncates and rebuilds
 * tables and indexes inside data files named by slot. Work on a slot goes through WithOpenEntry,
 * which holds the file registry's lock, refuses an entry that is closing or not open, and hands it
 * to a lambda that picks the path by the file's concrete class. Storage changes take a new stamp
 * from Stamp(). Rebuilding a key fills a spare index under another id first, and TakeOverIndex
 * then moves the finished tree to the real id.
 */
#include "server/host/wiring/host_schema_files.h"

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "formats/cached_file.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/wiring/cached_index_opener.h"
#include "server/host/wiring/cached_table_opener.h"
#include "server/host/wiring/catalog_object_binder.h"
#include "server/host/wiring/memory_file_opener.h"
#include "server/host/wiring/opened_memory_btree_file.h"
#include "server/host/wiring/opened_memory_hash_file.h"
#include "server/storage/index/base_index_file.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/node_key_class.h"
#include "server/system/data_file_registry_commands.h"
#include "server/system/system_manage.h"

namespace trelun {
namespace {

// For the kill test of DROP TABLE: with TRELUN_CRASH_TEST_DROP_STORAGE
// set, the server is lost as a table's storage is about to go, after its
// records were saved as deleted.
constexpr const char* kCrashTestDropVariable = "TRELUN_CRASH_TEST_DROP_STORAGE";

// Any value of the variable counts, even an empty one. SIGKILL cannot be caught, so no destructor
// or exit handler runs and the files stay as they are at this moment.
void CrashBeforeStorageGoesWhenAsked() {
  if (std::getenv(kCrashTestDropVariable) != nullptr) (void)std::raise(SIGKILL);
}

// Names the table being created to the part that binds a new file entry
// to its descriptor (the cached table parts, the memory files' binder),
// and clears it when it goes.
template <typename Binding>
class CreatingObject {
 public:
  // The destructor sets null and does not restore an earlier table, so two of these must not be
  // nested on one binding. The scope also covers early returns on failure.
  CreatingObject(Binding& binding, ObjectInfo& table) : binding_(binding) { binding_.SetCreatingObject(&table); }
  ~CreatingObject() { binding_.SetCreatingObject(nullptr); }
  CreatingObject(const CreatingObject&) = delete;
  CreatingObject& operator=(const CreatingObject&) = delete;

 private:
  Binding& binding_;
};

// Null when the slot holds another kind of file; callers use that to choose the path or refuse the
// slot.
OpenedCachedTableFile* CachedTableOf(QuoltFileEntry& entry) {
  return dynamic_cast<OpenedCachedTableFile*>(entry.file.get());
}

CMemoryFile* MemoryDataFileOf(QuoltFileEntry& entry) {
  auto* memory = dynamic_cast<OpenedMemoryFile*>(entry.file.get());
  return memory != nullptr ? &memory->file() : nullptr;
}

CMemoryBTreeFile* MemoryBTreeFileOf(QuoltFileEntry& entry) {
  auto* btree = dynamic_cast<OpenedMemoryBTreeFile*>(entry.file.get());
  return btree != nullptr ? &btree->file() : nullptr;
}

// Keys live in cached index files, memory B-tree files and memory hash
// files alike.
CBaseIndexFile* IndexFileOf(QuoltFileEntry& entry) {
  // Null for a slot with no index file in it, which the callers report as
  // kMemoryFileTypeNotSupported.
  if (CMemoryHashFile* hash = MemoryHashFileOf(entry.file.get())) return hash;
  if (CMemoryBTreeFile* btree = MemoryBTreeFileOf(entry)) return btree;
  return CachedIndexFileOf(entry.file.get());
}

// A key's descriptor under another id, for a build the dictionary does not
// know of: the key's fields with locks of its own, the buffers the key owns
// (its path, separators) borrowed and never freed through it.
class SpareIndexInfo {
 public:
  // Fields are copied one by one because a copy of the whole struct would take the key's lock
  // state along. A field added to IndexInfo that a build needs must be added here too. When the
  // allocation fails, get() returns null and the caller has to check it.
  SpareIndexInfo(const IndexInfo& index, int32_t id) : spare_(NewIndexInfo()) {
    if (spare_ == nullptr) return;
    IndexInfo& s = *spare_;
    s.m_nDataID = index.m_nDataID;
    s.m_nIndexID = id;
    s.m_nObjectID = index.m_nObjectID;
    std::memcpy(s.m_sIndexName, index.m_sIndexName, sizeof s.m_sIndexName);
    s.m_nIndexAttribute = index.m_nIndexAttribute;
    s.m_nIndexType = index.m_nIndexType;
    s.m_nObjectType = index.m_nObjectType;
    s.m_nFileNo = index.m_nFileNo;
    s.m_nIndexKind = index.m_nIndexKind;
    s.m_nDatabaseNo = index.m_nDatabaseNo;
    s.m_bState = index.m_bState;
    std::memcpy(s.m_nKeyFields, index.m_nKeyFields, sizeof s.m_nKeyFields);
    std::memcpy(s.m_bKeyBinary, index.m_bKeyBinary, sizeof s.m_bKeyBinary);
    std::memcpy(s.m_bKeyUnsigned, index.m_bKeyUnsigned, sizeof s.m_bKeyUnsigned);
    std::memcpy(s.m_nKeyLength, index.m_nKeyLength, sizeof s.m_nKeyLength);
    std::memcpy(s.m_nKeyType, index.m_nKeyType, sizeof s.m_nKeyType);
    s.m_nKeyPartNum = index.m_nKeyPartNum;
    s.m_nFileType = index.m_nFileType;
    // Borrowed, as are the separators below: the key's descriptor must outlive this object.
    s.m_pKeyPath = index.m_pKeyPath;
    s.m_pObject = index.m_pObject;
    s.m_nSeparatorNum = index.m_nSeparatorNum;
    s.m_pSeparators = index.m_pSeparators;
    s.m_pSeparatorText = index.m_pSeparatorText;
    s.m_nKeysPerBlock = index.m_nKeysPerBlock;
  }
  // The borrowed pointers are cleared before DestroyIndexInfo; otherwise it would free buffers the
  // real key still uses.
  ~SpareIndexInfo() {
    if (spare_ == nullptr) return;
    spare_->m_pKeyPath = nullptr;
    spare_->m_pSeparators = nullptr;
    spare_->m_pSeparatorText = nullptr;
    DestroyIndexInfo(spare_);
  }
  SpareIndexInfo(const SpareIndexInfo&) = delete;
  SpareIndexInfo& operator=(const SpareIndexInfo&) = delete;
  IndexInfo* get() const { return spare_; }

 private:
  IndexInfo* spare_;
};

}  // namespace

// Closing is tested before the file pointer, so an entry on its way out answers kIndexFileChanging
// whether or not its file is already gone.
int32_t HostSchemaFiles::OpenEntry(const QuoltFileEntry* entry) {
  if (entry == nullptr) return kNullArgument;
  if (entry->closing) return kIndexFileChanging;
  if (!entry->file) return kInstanceNotInitialized;
  return kOk;
}

// The registry's lock is held until `use` has returned, so the entry cannot be looked up in one
// state and used in another. The reference must not be kept beyond that. The code of `use` becomes
// the result, and `use` does not run when the entry is refused.
template <typename Use>
int32_t HostSchemaFiles::WithOpenEntry(uint8_t slot, Use use) {
  if (manage_ == nullptr) return kNullArgument;
  DataFileRegistry& files = manage_->data_files();
  CSessionCriticalPtr hold(files.lock(), nullptr);
  QuoltFileEntry* entry = files.entry(slot);
  if (int32_t rc = OpenEntry(entry); rc != kOk) return rc;
  return use(*entry);
}

// Without a stamp source the answer is 0, and the storage call runs with that stamp.
int64_t HostSchemaFiles::Stamp() { return stamps_ != nullptr ? stamps_->NewStamp() : 0; }

// Unlike the calls through WithOpenEntry, this also answers for an entry that is closing or has no
// file. 0 stands for no manager or no entry.
uint8_t HostSchemaFiles::FileType(uint8_t slot) {
  if (manage_ == nullptr) return 0;
  DataFileRegistry& files = manage_->data_files();
  CSessionCriticalPtr hold(files.lock(), nullptr);
  const QuoltFileEntry* entry = files.entry(slot);
  return entry != nullptr ? entry->file_type : 0;
}

// The entry's number is read while the lock is still held; `slot` stays untouched on failure.
int32_t HostSchemaFiles::FindFileByName(const char* name, uint8_t* slot) {
  if (manage_ == nullptr || name == nullptr) return kNullArgument;
  CSessionCriticalPtr hold(manage_->data_files().lock(), nullptr);
  QuoltFileEntry* entry = nullptr;
  if (int32_t rc = manage_->file_commands().FindQuoltFileByName(name, &entry); rc != kOk) return rc;
  *slot = entry->file_number;
  return kOk;
}

// The lambda does nothing, as the tests made before it are the whole check. The lock is gone on
// return, so a later call has to test the slot again.
int32_t HostSchemaFiles::CheckFile(uint8_t slot) {
  return WithOpenEntry(slot, [](QuoltFileEntry&) { return kOk; });
}

// A memory file and a cached table file take separate paths, and another kind is refused. `made`
// is filled only once the entry exists, so the caller may read it only after kOk.
int32_t HostSchemaFiles::CreateObject(uint8_t slot, int32_t object_id, uint8_t kind, int64_t auto_increment,
                                      ObjectInfo& table, CreatedTableStorage* made) {
  if (tables_ == nullptr) return kNullArgument;
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    if (CMemoryFile* memory = MemoryDataFileOf(entry)) {
      return CreateMemoryObject(*memory, object_id, kind, auto_increment, table, made);
    }
    OpenedCachedTableFile* cached = CachedTableOf(entry);
    if (cached == nullptr) return kMemoryFileTypeNotSupported;
    CCacheTableFile& file = cached->file();
    CTableManage* manager = nullptr;
    {
      // The file binds the new entry's manager to the table it finds by id.
      CreatingObject creating(*tables_, table);
      const StorageCallContext context{Stamp(), nullptr, nullptr};
      if (int32_t rc = file.AddObjectEntry(context, object_id, kind, auto_increment, &manager); rc != kOk) return rc;
    }
    // The counters handed out point into the file's own entry, not at copies: a row count written
    // through `made` changes CounterA of that entry, and an auto-increment value changes CounterB.
    std::byte* at = manager->entry();
    made->object_manage = static_cast<IVirtualObjectManage*>(manager);
    made->data_file = static_cast<IVirtualMemoryFile*>(&file);
    made->file_entry = reinterpret_cast<uint8_t*>(at);
    made->row_count = reinterpret_cast<uint64_t*>(at + offsetof(formats::TableObjectEntry, CounterA));
    made->auto_increment = reinterpret_cast<uint64_t*>(at + offsetof(formats::TableObjectEntry, CounterB));
    return kOk;
  });
}

// AddObject returns no manager here. The binder, told of `table` for the length of the call,
// writes manager, file and counters into the descriptor, and `made` is then filled from there.
// That is why a null manager after a successful AddObject has to be tested.
int32_t HostSchemaFiles::CreateMemoryObject(CMemoryFile& file, int32_t object_id, uint8_t kind,
                                            int64_t auto_increment, ObjectInfo& table, CreatedTableStorage* made) {
  if (binder_ == nullptr) return kNullArgument;
  {
    // The binder gives the new descriptor its manager, file and counters.
    CreatingObject creating(*binder_, table);
    if (int32_t rc = file.AddObject(StorageCallContext{Stamp(), nullptr, nullptr}, object_id, kind, auto_increment);
        rc != kOk) {
      return rc;
    }
  }
  if (table.m_pObjectManage == nullptr) {
    // No manager bound: the entry is of no use and goes again.
    (void)file.DropObject(StorageCallContext{Stamp(), nullptr, nullptr}, object_id);
    return kNullArgument;
  }
  made->object_manage = table.m_pObjectManage;
  made->data_file = table.m_pDataFile;
  made->file_entry = static_cast<uint8_t*>(table.m_pFileEntry);
  made->row_count = table.m_pRowCount;
  made->auto_increment = table.m_pAutoIncrement;
  return kOk;
}

int32_t HostSchemaFiles::DropObject(uint8_t slot, int32_t object_id, ObjectInfo& table) {
  if (tables_ == nullptr) return kNullArgument;
  // Stands before the slot is looked up, so at the kill nothing of the table's storage has been
  // touched by this call.
  CrashBeforeStorageGoesWhenAsked();
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    if (CMemoryFile* memory = MemoryDataFileOf(entry)) {
      const int32_t rc = memory->DropObject(StorageCallContext{Stamp(), nullptr, nullptr}, object_id);
      // The binder forgets the table only after a successful drop; after a failure the descriptor
      // keeps its binding to the storage that is still there.
      if (rc == kOk && binder_ != nullptr) binder_->ForgetObject(memory, object_id, table);
      return rc;
    }
    OpenedCachedTableFile* cached = CachedTableOf(entry);
    if (cached == nullptr) return kMemoryFileTypeNotSupported;
    // Nothing is created here, yet the table is named to the table parts for the length of the
    // drop, as in CreateObject.
    CreatingObject creating(*tables_, table);
    return cached->file().DropObject(StorageCallContext{Stamp(), nullptr, nullptr}, object_id);
  });
}

int32_t HostSchemaFiles::CreateIndex(uint8_t slot, int32_t index_id, uint8_t part_count, const uint8_t* types) {
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    CBaseIndexFile* index = IndexFileOf(entry);
    // IndexFileOf accepts hash files as well, so they are turned away by a test of their own:
    // their entries need a key size and are made by CreateHashIndex.
    if (index == nullptr || MemoryHashFileOf(entry.file.get()) != nullptr) return kMemoryFileTypeNotSupported;
    IndexFileContext context;
    context.stamp = Stamp();
    return index->AddIndexEntry(context, static_cast<uint32_t>(index_id), part_count, types);
  });
}

int32_t HostSchemaFiles::CreateHashIndex(uint8_t slot, int32_t index_id, int32_t key_size) {
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    CMemoryHashFile* hash = MemoryHashFileOf(entry.file.get());
    if (hash == nullptr) return kMemoryFileTypeNotSupported;
    IndexFileContext context;
    context.stamp = Stamp();
    uint32_t block = 0;
    // The block number comes back through a required argument and is not used further.
    return hash->CreateHashIndex(context, static_cast<uint32_t>(index_id), key_size, &block);
  });
}

int32_t HostSchemaFiles::DropIndex(uint8_t slot, int32_t index_id, SessionTransaction* session) {
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    CBaseIndexFile* index = IndexFileOf(entry);
    if (index == nullptr) return kMemoryFileTypeNotSupported;
    // The caller's session travels in the context; the table calls above pass none.
    return index->DropObject(StorageCallContext{Stamp(), nullptr, nullptr, session}, index_id);
  });
}

int32_t HostSchemaFiles::TruncateObject(uint8_t slot, int32_t object_id, ObjectInfo& table) {
  if (tables_ == nullptr) return kNullArgument;
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    if (CMemoryFile* memory = MemoryDataFileOf(entry)) {
      // The binder is not told, unlike in DropObject: the table lives on and its descriptor stays
      // bound.
      return memory->TruncateObject(StorageCallContext{Stamp(), nullptr, nullptr}, object_id);
    }
    OpenedCachedTableFile* cached = CachedTableOf(entry);
    if (cached == nullptr) return kMemoryFileTypeNotSupported;
    CreatingObject creating(*tables_, table);
    return cached->file().TruncateObject(StorageCallContext{Stamp(), nullptr, nullptr}, object_id);
  });
}

int32_t HostSchemaFiles::TruncateIndex(uint8_t slot, int32_t index_id, SessionTransaction* session) {
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    CBaseIndexFile* index = IndexFileOf(entry);
    if (index == nullptr) return kMemoryFileTypeNotSupported;
    return index->TruncateObject(StorageCallContext{Stamp(), nullptr, nullptr, session}, index_id);
  });
}

// Fills one type per key part and returns their number, or 0 when the count is zero or too large.
// `types` needs room for kIndexKeyColumns + 1 bytes. A part on a JSON column gets type 0 unless it
// is the last part: with three parts, the first and the last on JSON columns, the result is 0,
// m_nKeyType[1], m_nKeyType[2]. The test of k comes first, so m_nKeyFields is not read for the
// last part.
uint8_t IndexEntryTypes(const IndexInfo& index, uint8_t* types) {
  const uint8_t count = index.m_nKeyPartNum;
  if (count == 0 || count > kIndexKeyColumns + 1) return 0;
  for (uint8_t k = 0; k < count; ++k) {
    types[k] = k + 1 < count && index.m_nKeyFields[k] == kKeyOnJsonColumn ? 0 : index.m_nKeyType[k];
  }
  return count;
}

// Checks the file kind, makes an entry under `spare_id`, gives it a descriptor, attaches that and
// builds the keys. Each step that opens the slot takes the registry's lock anew, so the slot may
// be refused halfway. A failure after the entry was made removes it again, and the real index
// keeps its own entry throughout.
int32_t HostSchemaFiles::BuildSpareIndex(ObjectInfo& table, IndexInfo& index, int32_t spare_id,
                                         const IndexBuildCall& call) {
  const uint8_t slot = index.m_nFileNo;
  // A memory B-tree swaps trees only where the keys lie whole in the
  // nodes; a hash file has no second entry to build under.
  const int32_t served = WithOpenEntry(slot, [&index](QuoltFileEntry& entry) {
    // This runs before anything is created, so an unsupported file is refused with nothing to
    // undo.
    if (CachedIndexFileOf(entry.file.get()) != nullptr) return kOk;
    return MemoryBTreeFileOf(entry) != nullptr && IsTreeKeyKind(index.m_nIndexType) ? kOk : kUnderDevelopment;
  });
  if (served != kOk) return served;
  uint8_t types[kIndexKeyColumns + 1] = {};
  const uint8_t count = IndexEntryTypes(index, types);
  if (count == 0) return kIndexFieldNotFound;
  if (int32_t rc = CreateIndex(slot, spare_id, count, types); rc != kOk) return rc;
  // The spare is the key under another id, known to no one but the build.
  SpareIndexInfo spare(index, spare_id);
  // No descriptor was attached yet, so the entry is dropped by its id alone. Later failures have a
  // descriptor and go through DropSpareIndex.
  if (spare.get() == nullptr) {
    (void)DropIndex(slot, spare_id, nullptr);
    return kOutOfMemory;
  }
  // The descriptor is attached before the build so that the file knows the spare's key when keys
  // arrive. If either step fails, its code is returned and the result of the clean-up is ignored,
  // so the caller learns the cause.
  int32_t rc = AttachIndex(slot, spare.get());
  if (rc == kOk) rc = BuildIndex(table, *spare.get(), call);
  if (rc != kOk) (void)DropSpareIndex(slot, *spare.get());
  return rc;
}

// A memory B-tree file needs the spare's descriptor to drop it; for other index files the id is
// enough.
int32_t HostSchemaFiles::DropSpareIndex(uint8_t slot, IndexInfo& spare) {
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    IndexFileContext context;
    context.stamp = Stamp();
    // No descriptor names the spare: its tree is read through its stand-in.
    if (CMemoryBTreeFile* btree = MemoryBTreeFileOf(entry)) return btree->DropSpareIndex(context, &spare);
    CBaseIndexFile* file = IndexFileOf(entry);
    if (file == nullptr) return kMemoryFileTypeNotSupported;
    return file->DropObject(StorageCallContext{context.stamp, nullptr, nullptr}, spare.m_nIndexID);
  });
}

// `index_id` receives the tree and `spare_id` gives it up; swapping the two would put the old tree
// in the place of the new one. Hash files end in kUnderDevelopment, in line with BuildSpareIndex,
// which makes no spare in them.
int32_t HostSchemaFiles::TakeOverIndex(uint8_t slot, int32_t index_id, int32_t spare_id) {
  return WithOpenEntry(slot, [&](QuoltFileEntry& entry) {
    IndexFileContext context;
    context.stamp = Stamp();
    const auto id = static_cast<uint32_t>(index_id);
    const auto from = static_cast<uint32_t>(spare_id);
    if (CMemoryBTreeFile* btree = MemoryBTreeFileOf(entry)) return btree->TakeOverIndexTree(context, id, from);
    CCacheIndexFile* file = CachedIndexFileOf(entry.file.get());
    if (file == nullptr) return kUnderDevelopment;
    return file->TakeOverIndexTree(context, id, from);
  });
}

// The file is given the pointer itself, not a copy made here. BindIndexInfo reports nothing back,
// so kOk means only that the slot held an open index file.
int32_t HostSchemaFiles::AttachIndex(uint8_t file_no, IndexInfo* index) {
  if (index == nullptr) return kNullArgument;
  return WithOpenEntry(file_no, [&](QuoltFileEntry& entry) {
    CBaseIndexFile* file = IndexFileOf(entry);
    if (file == nullptr) return kMemoryFileTypeNotSupported;
    file->BindIndexInfo(index);
    return kOk;
  });
}

// Hands the save to the system manager and passes its code on, with kNullArgument when there is no
// manager.
int32_t HostSystemFileSave::SaveSystemFile() {
  return manage_ != nullptr ? manage_->SaveForStatement() : kNullArgument;
}

}  // namespace trelun
