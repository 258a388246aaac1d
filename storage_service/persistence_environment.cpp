/*
 * Brings the storage service up from the system file, keeps the memory data files saved while the
 * server changes them, and takes everything down again. The mapped system file image is the shared
 * state: header() gives a view of it, and registry entries hold pointers straight into its file
 * records. InitSysEnvironment maps and checks that image, fills in the configuration, creates the
 * cache and builds the registry, which LoadFile then walks to load the memory files. SavePass
 * writes changed blocks first, waits for the redo, and only then lets WriteSaveArea move the saved
 * stamp on disk. FreeData undoes the start in an order that keeps those pointers valid until their
 * users are gone.
 */
#include "storage_service/persistence_environment.h"

#include <cstring>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_mapping.h"
#include "formats/system_file_records.h"
#include "formats/system_file_start_check.h"
#include "formats/system_file_walk.h"
#include "formats/system_parameter_table.h"
#include "platform/paths.h"
#include "platform/path_inside.h"
#include "storage_service/cache/file_storage.h"
#include "storage_service/database_relocation.h"
#include "storage_service/shared_object_adoption.h"
#include "storage_service/storage_config.h"
#include "storage_service/storage_file_io.h"
#include "storage_service/system_file_path.h"
#include "storage_service/system_file_refusal.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kInitName = "InitSysEnvironment";
constexpr int64_t kMegabyte = 1048576;
// Size of both work_buffer_ and head_buffer_. The file commands also fall back on work_buffer_
// when their own larger buffer cannot be allocated.
constexpr size_t kWorkBufferSize = 1048576;
constexpr int32_t kDefaultLockWaitSeconds = SystemParameterRowOf(kParamLockWaitTimeout).default_value;
// The save area of the header: block bookkeeping, storage command, redo
// log number and both stamps.
constexpr int64_t kSaveAreaOffset = 66;
// With offset 66 this covers header bytes 66 to 145, which WriteSaveArea writes in one piece.
constexpr size_t kSaveAreaSize = 80;
// How long a save pass waits for the redo before its point to be synced.
constexpr uint32_t kSaveRedoWaitMs = 30000;

uint8_t* Bytes(std::byte* p) { return reinterpret_cast<uint8_t*>(p); }

void LogLoadFailure(MessageCode code) {
  TraceText(kInitName, 1, code, LocalText("加载系统文件中的内存文件数据失败", "Failed to load memory file data in system file"));
}

}  // namespace

PersistenceEnvironment::PersistenceEnvironment(PersistenceOptions options)
    : options_(std::move(options)), work_buffer_(kWorkBufferSize), head_buffer_(kWorkBufferSize) {
  if (options_.instance_folder.empty()) options_.instance_folder = platform::ProgramFolder();
  // The services hold plain pointers to members of this object, so a storage made with them must
  // not outlive it.
  services_.status = &status_;
  services_.zone = &zone_;
  services_.server_alive = options_.server_alive ? options_.server_alive : std::function<bool()>(LiveServerAttached);
  services_.write_fails = options_.write_fails;
}

PersistenceEnvironment::~PersistenceEnvironment() { FreeData(nullptr, nullptr); }

// Gives an empty image while no system file is mapped. Callers that can run before or after that
// time test valid() first.
SystemFileImage PersistenceEnvironment::header() const {
  if (system_file_.image == nullptr) return {};
  return SystemFileImage(Bytes(system_file_.image), static_cast<uint64_t>(system_file_.file_size));
}

uint8_t PersistenceEnvironment::ReadUseBuffer() const {
  const SystemFileImage image = header();
  return image.valid() ? LAYOUT_LOAD(image.header(), SystemFileHeader, read_use_buffer) : 0;
}

bool PersistenceEnvironment::InsideInstance(const std::string& path) const {
  return platform::PathInsideFolder(options_.instance_folder, path);
}

// Returns null for a cached type unless both the cache and its hooks exist. AddFile checks this
// beforehand, and LoadFile passes no cached type.
std::unique_ptr<IVirtualStorageFile> PersistenceEnvironment::MakeStorage(formats::DataFileType type) {
  if (formats::IsCachedFileType(type)) {
    if (cache_ == nullptr || options_.cache_hooks == nullptr) return nullptr;
    return std::make_unique<CTrelunFileStorage>(cache_.get());
  }
  return std::make_unique<CTrelunMemoryStorage>(&services_);
}

// Maps the system file and takes from its header the stamps and the log number that later passes
// compare against. Returns -1 if the mapping or the start check fails; nothing is written to the
// header before the check has passed.
int32_t PersistenceEnvironment::OpenSystemFile(StorageThreadContext* context) {
  system_file_.path = ResolveSystemFilePath(context);
  system_file_.mapping_name = kSystemFileMappingName;
  system_file_.file_number = kSystemFileNumber;
  system_file_.file_type = formats::DataFileType::kSystemFile;
  // A stand-alone counter for now: the file's own record can only be found once the image is
  // mapped. LoadQuoltFileData then points this at the counter in that record.
  system_file_.loaded_size = &system_loaded_bytes_;
  system_file_.storage = std::make_unique<CTrelunMemoryStorage>(&services_);
  if (system_file_.storage->Initialize(&context->held.locks, &system_file_, 0, &status_, status_block(), 0, 0) != 0) {
    return -1;
  }
  const SystemFileImage image = header();
  // The image is mapped at the file's length: a file shorter than its
  // header states, or a map naming blocks outside it, is refused here
  // rather than met by the server's load.
  if (const SystemFileDefect defect = CheckSystemFileAtStart(image); !defect.sound()) {
    LogSystemFileRefusal(system_file_.path, defect);
    return -1;
  }
  PublishHeaderFlag(image.header(), HeaderFlag::kLoading, 1);
  // LoadFile hands this stamp to each memory file as the point that its contents on disk have
  // reached.
  system_file_.last_save_stamp = LAYOUT_LOAD(image.header(), SystemFileHeader, persistence_timestamp);
  // With a saved stamp of 100 and a memory stamp of 130 in a file just read from disk, 130 is
  // remembered and PassStamp will not save as of it. An image not read from disk skips this.
  if (const int64_t memory = LAYOUT_LOAD(image.header(), SystemFileHeader, checkpoint_timestamp);
      system_file_.read_from_disk && memory > system_file_.last_save_stamp) {
    unreached_memory_stamp_ = memory;
  }
  PublishHeaderFlag(image.header(), HeaderFlag::kForbidSave, 0);
  PublishHeaderFlag(image.header(), HeaderFlag::kTableDiskWarning, 0);
  PublishHeaderFlag(image.header(), HeaderFlag::kIndexDiskWarning, 0);
  // Starting from the header's number means that only a later change of it makes SavePass write
  // the save area on account of the log.
  kept_log_number_ = static_cast<uint32_t>(LAYOUT_LOAD(image.header(), SystemFileHeader, next_archive_log));
  return 0;
}

// A missing or zero cache size is a valid setup: the method returns 0 and cache_ stays null, which
// MakeStorage, StartCacheThreads and AddFile each test for.
int32_t PersistenceEnvironment::CreateBlockCache(StorageModuleSettings* settings) {
  const SystemFileImage image = header();
  int32_t megabytes = 0;
  if (ReadSystemParameter(image, kParamBufferCacheSize, &megabytes) != 0 || megabytes == 0) return 0;
  CacheStorageSettings cache;
  cache.cache_megabytes = megabytes;
  // Without module settings the cache runs with an LRU share of 80 percent, and the file cache
  // choice below starts from 1.
  cache.lru_percent = settings != nullptr ? settings->lru_percent : 80;
  cache.file_cache = UseFileCache(ReadUseBuffer(), megabytes, settings != nullptr ? settings->file_cache : 1);
  cache.instance_folder = options_.instance_folder;
  cache.system_file_header = reinterpret_cast<std::byte*>(image.header());
  cache_ = std::make_unique<CTrelunCacheStorage>();
  return cache_->Initialize(cache) == 0 ? 0 : -1;
}

// Returns -1 at the first step that fails and leaves what was already set up for FreeData to take
// down.
int32_t PersistenceEnvironment::InitSysEnvironment(StorageThreadContext* context, StorageModuleSettings* settings) {
  if (status_.Initialize() != 0) return -1;
  const int32_t install = GetStorageConfigInt("System", "install", 0, context);
  const formats::StatusBlockView block = status_block();
  block.SetState(formats::StorageState::kLoading);
  // Keeps the total as it stands and sets only the done figure back to 0.
  block.SetProgressFigures(block.ProgressTotal(), 0);
  if (OpenSystemFile(context) != 0) return -1;
  const SystemFileImage image = header();
  // The first start after an install takes its own copy routine. Either way the parameters must be
  // in the image before the lock wait and the cache size are read from it below.
  const int32_t copied = install == 1 ? LoadInstallConfigToSystemFile(context, image, settings)
                                      : LoadConfigToSystemFile(context, image, settings);
  if (copied != 0) return -1;
  int32_t lock_wait = 0;
  // A wait of 0 or a negative one is replaced by the default from the parameter table; a value of
  // 1 or more is kept.
  if (ReadSystemParameter(image, kParamLockWaitTimeout, &lock_wait) == 0 && lock_wait < 1) {
    // Cannot fail: the read above took the same parameter from the same image.
    (void)WriteSystemParameter(image, kParamLockWaitTimeout, kDefaultLockWaitSeconds,
                               LAYOUT_LOAD(image.header(), SystemFileHeader, last_change));
  }
  if (CreateBlockCache(settings) != 0) return -1;
  // Runs before the file records are walked, because EntryFromRecord copies each path out of its
  // record and would not notice a later change there.
  if (install == 1) {
    // Keeps the trailing slash: "/data/db/sys" gives "/data/db/". With no slash in the path, rfind
    // returns npos, adding 1 wraps to 0, and the folder is empty.
    const std::string folder = system_file_.path.substr(0, system_file_.path.rfind('/') + 1);
    if (RelocateDatabaseFolder(image, system_file_.read_write_file, folder) != 0) {
      TraceText(kInitName, kLogFailedFixFileDataSystemFile);
      return -1;
    }
    SetStorageConfigOrLog("System", "databasepath", folder.c_str(), context);
    // Cleared only after the relocation has succeeded, so a start that fails before this point
    // finds the install value still 1 and goes through these steps again.
    SetStorageConfigOrLog("System", "install", "0", context);
  }
  KindBlockWalk walk(image, system_kind::kFiles);
  SystemBlockRef record_block;
  int32_t rc;
  // The walk ends in two ways: a null block with rc 0 is the normal end, while a nonzero rc means
  // that the walk itself failed and is reported after the loop.
  while ((rc = walk.Next(&record_block)) == 0 && record_block.data != nullptr) {
    if (LoadQuoltFileData(record_block.data) != 0) {
      LogLoadFailure(10020020);
      return -1;
    }
  }
  if (rc != 0) {
    Trace("LoadQuoltFileData",
          rc == 15 ? kLogObjectRepresentationSizeWhenBlockStructMismatch : kLogObjectRepresentationSizeWrong, rc);
    LogLoadFailure(10020020);
    return -1;
  }
  // The total counts the system file and all registered files, while the done figure starts with
  // the system file alone. A system file of 64 MB with data files of 100 and 200 MB shows 64 of
  // 364.
  int64_t total = system_file_.file_size;
  for (const auto& entry : files_.list()) total += entry->file_size;
  block.SetProgressText(LocalText("加载中...", "Loading..."));
  block.SetProgressFigures(formats::ProgressMegabytes(total), formats::ProgressMegabytes(system_file_.file_size));
  return 0;
}

// Path and name are copied, but file_record, loaded_size and record_block_changed point into the
// mapped image. An entry must therefore be gone before the system file is released.
std::unique_ptr<StorageFileEntry> PersistenceEnvironment::EntryFromRecord(uint8_t* record, uint8_t* block_dirty) const {
  auto entry = std::make_unique<StorageFileEntry>();
  const auto* fields = reinterpret_cast<const QuoltFileRecord*>(record);
  entry->path = std::string(ReadFileRecordPath(record));
  entry->mapping_name = std::string(ReadTextField(fields->tablespace));
  entry->file_number = LAYOUT_LOAD(record, QuoltFileRecord, file_number);
  entry->file_type = static_cast<formats::DataFileType>(LAYOUT_LOAD(record, QuoltFileRecord, file_type));
  entry->file_size = LAYOUT_LOAD(record, QuoltFileRecord, file_size);
  entry->max_object_count = LAYOUT_LOAD(record, QuoltFileRecord, max_objects);
  entry->file_record = reinterpret_cast<std::byte*>(record);
  entry->loaded_size = reinterpret_cast<int64_t*>(record + offsetof(QuoltFileRecord, loaded_bytes));
  entry->record_block_changed = block_dirty;
  // The method is const but writes to the record: a loaded count left from an earlier run would
  // otherwise show as progress before anything is loaded.
  LAYOUT_STORE(record, QuoltFileRecord, loaded_bytes, int64_t{0});
  return entry;
}

// Turns one block of file records into registry entries. Returns 1 on a bad record, which ends the
// start; entries added before it stay in the registry until FreeData clears it.
int32_t PersistenceEnvironment::LoadQuoltFileData(uint8_t* block) {
  BlockRecords records(block);
  uint8_t* dirty = block + offsetof(SystemBlockHead, dirty);
  for (int32_t i = 0; i < records.count(); ++i) {
    uint8_t* record = records.At(i);
    const uint8_t number = LAYOUT_LOAD(record, QuoltFileRecord, file_number);
    // Skipped before the duplicate check, so a deleted record may share its number with a live
    // one.
    if (LAYOUT_LOAD(record, QuoltFileRecord, deleted) == 1) continue;
    // The system file's own record is brought in line with the file actually opened: type, size,
    // path and mapping name are rewritten. It gets no registry entry, since system_file_ already
    // stands for it.
    if (number == kSystemFileNumber) {
      LAYOUT_STORE(record, QuoltFileRecord, file_type, uint8_t{1});
      LAYOUT_STORE(record, QuoltFileRecord, file_size, system_file_.file_size);
      LAYOUT_STORE(record, QuoltFileRecord, loaded_bytes, system_file_.file_size);
      if (WriteFileRecordPath(record, system_file_.path) != 0 ||
          WriteTextField(reinterpret_cast<QuoltFileRecord*>(record)->tablespace, 64, system_file_.mapping_name) != 0) {
        return 1;
      }
      system_file_.loaded_size = reinterpret_cast<int64_t*>(record + offsetof(QuoltFileRecord, loaded_bytes));
      system_file_.file_record = reinterpret_cast<std::byte*>(record);
      system_file_.record_block_changed = dirty;
      continue;
    }
    // Two records of one number would leave one file unsaved.
    if (number == 0 || files_.Find(number) != nullptr) return 1;
    std::unique_ptr<StorageFileEntry> entry = EntryFromRecord(record, dirty);
    Trace("LoadQuoltFileData", kLogReadDataFile, entry->path.c_str(), static_cast<long long>(entry->file_size));
    files_.AddFront(std::move(entry));
  }
  return 0;
}

// Loads the registered memory files one after another and stops with -1 at the first failure.
int32_t PersistenceEnvironment::LoadFile(StorageThreadContext* context) {
  const formats::StatusBlockView block = status_block();
  // Continues from the figure InitSysEnvironment left, turned back into bytes: 64 done means a
  // start at 67108864.
  int64_t bytes = static_cast<int64_t>(block.ProgressDone()) * kMegabyte;
  const int64_t saved = system_file_.last_save_stamp;
  for (const auto& entry : files_.list()) {
    // Cached files get no storage here, which is why the save, flush and resize code tests
    // entry->storage for null.
    if (formats::IsCachedFileType(entry->file_type)) continue;
    entry->storage = MakeStorage(entry->file_type);
    if (entry->storage->Initialize(&context->held.locks, entry.get(), saved, &status_, block, bytes,
                                   ReadUseBuffer()) != 0) {
      Trace("LoadFile", kLogFailedLoadDataFile, entry->path.c_str());
      return -1;
    }
    bytes += entry->file_size;
    block.SetProgressFigures(block.ProgressTotal(), formats::ProgressMegabytes(bytes));
    if (options_.file_loaded) options_.file_loaded(*entry);
  }
  return 0;
}

bool PersistenceEnvironment::InitRollback(StorageThreadContext*, int32_t undo_megabytes) {
  return zone_.InitRollback(undo_megabytes);
}

// Bundles pointers to this object's own members with values read at the time of the call. The
// pointers hold only until FreeData, so the cache threads must stop before it clears anything.
CacheServiceContext PersistenceEnvironment::CacheContext() {
  CacheServiceContext context;
  context.cache = cache_.get();
  context.header = header();
  context.status_area = &status_;
  context.files = &files_.table();
  context.module_lock = &module_lock_;
  context.read_use_buffer = ReadUseBuffer();
  context.system_file = &system_file_;
  context.redo_gate = options_.redo_gate;
  return context;
}

void PersistenceEnvironment::WriteCachedBlocks(StorageThreadContext* context) {
  if (options_.cache_hooks != nullptr && cache_threads_started_) options_.cache_hooks->WriteCachedBlocks(context);
}

// The last start step. Only its success sets started_, which FreeData needs before it copies the
// header back into the configuration.
int32_t PersistenceEnvironment::StartCache(StorageThreadContext* context) {
  if (int32_t rc = StartCacheThreads(context); rc != 0) return rc;
  started_ = true;
  return 0;
}

int32_t PersistenceEnvironment::StartCacheThreads(StorageThreadContext* context) {
  if (cache_ == nullptr || options_.cache_hooks == nullptr) return 0;
  const CacheServiceContext environment = CacheContext();
  if (options_.cache_hooks->StartFlushThreads(environment) < 0) {
    TraceText("StartCache", kLogTrelunStorageServiceFailedCreateNamedInStartCache);
    return -1;
  }
  // Set before the head check, so that FreeData still stops the threads when that check fails.
  cache_threads_started_ = true;
  if (options_.cache_hooks->InitCacheHead(context, environment) < 0) {
    TraceText("StartCache", kLogTrelunStorageServiceDataInitializationFailed);
    return -1;
  }
  return 0;
}

int32_t PersistenceEnvironment::SaveChange2File(StorageThreadContext* context) { return SavePass(context, false, 0); }

// The stamp a pass saves as of. A memory stamp that a pass cut short wrote
// to disk is not reached by the memory files read back: saved as of it,
// the server's start would find those files level with the log and apply
// nothing again. Until the server moves the memory stamp on, a pass saves
// as of the saved stamp.
int64_t PersistenceEnvironment::PassStamp(int64_t memory_stamp, int64_t saved) {
  // With 130 unreached and 100 saved, a memory stamp of 130 gives 100. Once the server moves it to
  // 131 the mark is cleared and 131 is returned, as are all later stamps.
  if (unreached_memory_stamp_ == 0) return memory_stamp;
  if (memory_stamp == unreached_memory_stamp_) return saved;
  unreached_memory_stamp_ = 0;
  return memory_stamp;
}

int32_t PersistenceEnvironment::SavePass(StorageThreadContext* context, bool force, int64_t stamp) {
  const SystemFileImage image = header();
  if (!image.valid()) return 0;
  uint8_t* head = image.header();
  const int64_t saved = LAYOUT_LOAD(head, SystemFileHeader, persistence_timestamp);
  // A stamp given by the caller is used as it is; only 0 goes through PassStamp.
  if (stamp == 0) stamp = PassStamp(LAYOUT_LOAD(head, SystemFileHeader, checkpoint_timestamp), saved);
  HeldLockTable* owner = context != nullptr ? &context->held.locks : nullptr;
  // Every redo byte in the ring now was written before this pass saves.
  uint64_t redo_before = 0;
  const bool redo_runs = options_.redo_gate != nullptr && options_.redo_gate->WrittenCount(&redo_before);
  // File data is written if the memory stamp has moved past the saved one, if the changed flag is
  // up, or if the caller forces it. Otherwise the pass goes straight to the log number check.
  if (saved < stamp || LoadHeaderFlag(head, HeaderFlag::kChanged) == 1 || force) {
    int32_t result = 0;
    {
      // The lock covers the system file's save only and is released at the end of this scope,
      // before WriteSaveArea takes the same lock again.
      CTrelunCriticalSectionPtr hold(module_lock_, context);
      bool pending = false;
      result = system_file_.storage->SaveChange2File(owner, &system_file_, stamp, work_buffer_, head_buffer_, force,
                                                     &pending);
      // Blocks left over raise the changed flag again, so the next pass writes them even if no
      // stamp has moved.
      if (pending) PublishHeaderFlag(head, HeaderFlag::kChanged, 1);
    }
    for (const auto& entry : files_.list()) {
      if (entry->storage == nullptr || formats::IsCachedFileType(entry->file_type)) continue;
      bool pending = false;
      const int32_t rc =
          entry->storage->SaveChange2File(owner, entry.get(), stamp, work_buffer_, head_buffer_, force, &pending);
      // A failing file does not stop the loop: the others are still saved, the flag asks for
      // another pass, and the first failure code is the one returned.
      if (rc != 0 || pending) PublishHeaderFlag(head, HeaderFlag::kChanged, 1);
      if (rc != 0 && result == 0) result = rc;
    }
    // Leaving here keeps the saved stamp where it was. Moving it would claim that every file had
    // reached the new stamp.
    if (result != 0) {
      if (result == kSavePostponed) {
        TraceText("SaveChange2File", kLogServerDidNotAnswer);
      }
      return result;
    }
  }
  const auto log_number = static_cast<uint32_t>(LAYOUT_LOAD(head, SystemFileHeader, next_archive_log));
  // With the stamp and the log number both unchanged, the save area on disk already holds the
  // right values. A new log number alone is enough to write it.
  if (stamp == saved && log_number == kept_log_number_) return 0;
  // The saved stamp must not reach the disk ahead of the redo it relies on. If the wait runs out,
  // the old stamp stays and a later pass tries again.
  if (redo_runs && !options_.redo_gate->WaitDurable(redo_before, kSaveRedoWaitMs)) {
    Trace("SaveChange2File", kLogRedoLogNotDiskUpByte,
          static_cast<unsigned long long>(redo_before), static_cast<long long>(saved));
    return 1;
  }
  if (int32_t rc = WriteSaveArea(stamp); rc != 0) return rc;
  // Told only after the save area has been flushed, so the redo side never hears of a point that
  // is not on disk.
  if (options_.redo_gate != nullptr) options_.redo_gate->PointSaved(stamp);
  return 0;
}

// Makes a new saved stamp durable, or leaves the old one in force. Returns 1 if the write or the
// flush fails.
int32_t PersistenceEnvironment::WriteSaveArea(int64_t stamp) {
  uint8_t* head = header().header();
  CSessionCriticalPtr hold(module_lock_, nullptr);
  const int64_t old = LAYOUT_LOAD(head, SystemFileHeader, persistence_timestamp);
  // Stored in the header first because the bytes to write are copied from there. On failure the
  // old value is put back, so the next pass again sees a stamp to save.
  LAYOUT_STORE(head, SystemFileHeader, persistence_timestamp, stamp);
  std::byte area[kSaveAreaSize];
  std::memcpy(area, head + kSaveAreaOffset, sizeof area);
  int rc = system_file_.read_write_file.WriteAt(kSaveAreaOffset, area, sizeof area);
  if (rc == 0 && options_.write_fails && options_.write_fails(system_file_.path, kSaveAreaOffset, sizeof area)) {
    rc = EIO;
  }
  if (rc != 0 || FlushFileHandle(system_file_.read_write_file) != 0) {
    LAYOUT_STORE(head, SystemFileHeader, persistence_timestamp, old);
    Trace("SaveChange2File", kLogFailedWriteMemoryPhysicalFile,
          rc, system_file_.path.c_str(), static_cast<long long>(kSaveAreaOffset), static_cast<int>(kSaveAreaSize));
    return 1;
  }
  // Updated only on success: after a failed write the number still differs from the header's, and
  // the next pass comes back to it.
  kept_log_number_ = static_cast<uint32_t>(LAYOUT_LOAD(head, SystemFileHeader, next_archive_log));
  return 0;
}

// Covers the cached files, which SavePass leaves out. A write error ends the work on that file
// only, and the result is 0 either way.
int32_t PersistenceEnvironment::FlushBlockFiles(StorageThreadContext* context) {
  for (const auto& entry : files_.list()) {
    if (entry->storage == nullptr || !formats::IsCachedFileType(entry->file_type)) continue;
    // Until nothing is left, or a write fails (the next command retries).
    while (entry->storage->FlushBuffer(&context->held.locks) == 0) {
    }
  }
  return 0;
}

// Also called by the destructor, with null settings, so that path never writes the configuration.
void PersistenceEnvironment::FreeData(StorageThreadContext* context, StorageModuleSettings* settings) {
  const SystemFileImage image = header();
  // Only a start that completed has a header worth keeping: after a failed
  // one it may hold what the start refused (an old database folder).
  if (image.valid() && settings != nullptr && started_) {
    SaveSystemFileToConfig(context, image, settings, false, true, system_file_.path);
  }
  started_ = false;
  // Threads stop first, because the context they were given points at the files, the cache and the
  // header that are taken down below.
  if (options_.cache_hooks != nullptr && cache_threads_started_) options_.cache_hooks->StopThreads();
  cache_threads_started_ = false;
  if (cache_ != nullptr) cache_->StopThreads();
  // Cleared while the system file is still mapped, since the entries point into its records.
  files_.Clear();
  cache_.reset();
  if (image.valid()) {
    TraceText("TrelunStorage", kLogTrelunStorageServiceStopped);
  }
  if (system_file_.storage != nullptr) (void)system_file_.storage->Release();  // always 0
  system_file_.storage.reset();
  zone_.Close();
  status_.Shutdown();
}

}  // namespace trelun::storage_service
