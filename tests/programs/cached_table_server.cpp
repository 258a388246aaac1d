// Plays the server's side of a cached table file against the running
// TrelunStorage of the instance in TRELUN_HOME: the real buffer cache with
// its flush half, the cached table file opened over the region the service
// loaded, and one table whose rows go through the file's slots.
//   cached_table_server fill <file> <rows> <ids path> <end>
//       makes the table, inserts <rows> rows (row i's bytes follow from i),
//       writes their DataIDs to <ids path>, commits (every changed block
//       queued, the stamp confirmed), flushes everything and prints
//       "flushed <result>"; then with <end> "stop" closes the cache and
//       exits, with "kill" ends itself with SIGKILL
//   cached_table_server read <file> <ids path>
//       opens the file, reads every row by its DataID and by a walk over
//       the table's blocks, and prints "read <rows> <by id> <by walk>":
//       the rows listed, those read back byte-identical by DataID, and the
//       rows found by the walk
// Exit 2: bad arguments; 3: the cache could not be attached; 4: the file
// would not open; 5: the DataIDs could not be written or read.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/maps/map_data_modify.h"
#include "formats/byte_layout_field.h"
#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/shared_memory.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;

constexpr int32_t kTable = 77;
constexpr int64_t kStamp = 12000;

std::string RowBytes(int64_t i) {
  std::string text = "row " + std::to_string(i) + " ";
  text.resize(40 + static_cast<size_t>(i % 150), static_cast<char>('a' + i % 26));
  return text;
}

// The file as the buffer cache and the flush threads ask about it.
class ProgramFiles final : public ICachedFiles, public ICachedFileTable, public IModifiedBlockRelease {
 public:
  CCacheTableFile* file = nullptr;
  SessionTransaction* session = nullptr;

  CachedFileStanding Standing(uint8_t number, uint8_t* kind) override { return Lookup(number, kind); }
  int32_t ReleaseCachedBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint16_t) override {
    return file != nullptr ? file->ReleaseCachedBlock(block, entry, false) : kCacheInUse;
  }
  int32_t AttachCacheBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                           CachedBlockDescriptor** descriptor) override {
    return file != nullptr ? file->AttachCacheBlock(block, entry, image, descriptor) : kAttachedBefore;
  }
  void QueueBlockFlush(SessionTransaction* s, uint8_t, uint32_t block, int64_t stamp) override {
    if (file != nullptr) (void)file->QueueBlockFlush(s, block, stamp);
  }
  void RequeueBlockFlush(SessionTransaction* s, uint8_t, uint32_t block) override {
    if (file != nullptr) (void)file->RequeueBlockFlush(s, block);
  }
  CachedFileStanding Lookup(uint8_t number, uint8_t* kind) override {
    *kind = kCachedTableFileKind;
    return file != nullptr && file->file_number() == number && file->header() != nullptr
               ? CachedFileStanding::kOpen
               : CachedFileStanding::kNoEntry;
  }
  int32_t CollectHeaderFlush(uint8_t, bool force, const SnapshotTarget& target, HeaderCollection* state) override {
    return file != nullptr ? file->CollectHeaderFlush(force, target, state) : 1;
  }
  void SetHeaderFlushStamp(uint8_t, int64_t stamp) override {
    if (file != nullptr) file->SetHeaderFlushStamp(stamp);
  }
  void MarkHeaderChainChanged(uint8_t, uint32_t map_number) override {
    if (file != nullptr) file->MarkHeaderChainChanged(map_number);
  }
  // Commit: every block of the change list goes to the writer.
  void ReleaseModifiedFiles(CMapDataModify& list) override {
    for (uint32_t i = 0; i < list.Count(); ++i) {
      const DataModifyEntry& entry = list.At(i);
      if (entry.number != 0) (void)file->QueueBlockFlush(session, entry.number, kStamp);
    }
  }
};

struct Catalog final : ICachedTableCatalog {
  ObjectInfo* table = nullptr;
  ObjectInfo* FindObject(int32_t id) override { return id == kTable ? table : nullptr; }
  int32_t DropObjectById(const StorageCallContext&, int32_t) override { return 0; }
};

struct Stamps final : IStampSource {
  int64_t next = kStamp;
  int64_t NewStamp() override { return ++next; }
};

class Server {
 public:
  Server() {
    table_->m_nObjectID = kTable;
    table_->m_nObjectType = 1;
    catalog_.table = table_;
    session_.own_modified = std::make_unique<CMapDataModify>();
    session_.current_modified = session_.own_modified.get();
    session_.transaction.snapshot.low = kStamp + 1;
    session_.transaction.snapshot.high = kStamp + 1;
    exec_.session = &session_.transaction;
    exec_.stamp = kStamp;
    files_.session = &session_.transaction;
  }
  // The cache closes (its last flush asks the file) before the file goes.
  ~Server() {
    if (cache_) cache_->Close();
    files_.file = nullptr;
    file_.reset();
    FreeObjectInfo(table_);
  }

  int32_t Start(uint8_t file) {
    if (status_memory_.Open(formats::kStatusBlockName) != 0) return kNullArgument;
    status_view_ = formats::StatusBlockView(static_cast<std::byte*>(status_memory_.data()), status_memory_.size());
    CacheFlushSettings flush;
    flush.files = &files_;
    flush.service_alive = [this] { return status_view_.valid() && status_view_.PersistenceServiceAlive(); };
    BufferCacheSettings settings;
    settings.files = &files_;
    settings.flush_settings = flush;
    cache_ = std::make_unique<CBufferCacheManage>(settings);
    if (const int32_t rc = cache_->Init(); rc != kOk) return rc;
    return cache_->io().InitFileLoadEvent(file);
  }
  int32_t Open(uint8_t file) {
    CachedTableServices services;
    services.cache = cache_.get();
    services.catalog = &catalog_;
    services.stamps = &stamps_;
    services.release = &files_;
    services.locks = TableLockServices{&row_stamps_, nullptr, nullptr, nullptr};
    file_ = std::make_unique<CCacheTableFile>(services);
    files_.file = file_.get();
    return file_->OpenFile(file);
  }
  int32_t AddTable() {
    StorageCallContext call;
    call.stamp = kStamp;
    return file_->AddObjectEntry(call, kTable, 1, 0, &manager_);
  }
  CTableManage* manager() {
    if (manager_ == nullptr) manager_ = file_->ManagerOf(kTable, 1);
    return manager_;
  }
  BlockContext Context() {
    BlockContext context;
    context.rows.context = &exec_;
    context.rows.stamps = &row_stamps_;
    context.file = file_.get();
    context.manager = manager();
    return context;
  }
  // Queues what the change list still holds and confirms the stamp, then
  // flushes everything.
  int32_t CommitAndFlush() {
    files_.ReleaseModifiedFiles(*session_.current_modified);
    session_.current_modified->Clear();
    cache_->io().AddFlushTimestamp(kStamp);
    return cache_->io().FlushAll();
  }
  CCacheTableFile& file() { return *file_; }
  CBufferCacheManage& cache() { return *cache_; }
  SessionTransaction* session() { return &session_.transaction; }

 private:
  platform::SharedMemory status_memory_;
  formats::StatusBlockView status_view_;
  ProgramFiles files_;
  Catalog catalog_;
  Stamps stamps_;
  CTimestampManage row_stamps_;
  ObjectInfo* table_ = NewObjectInfo();
  SessionInfo session_;
  CExecuteContext exec_;
  std::unique_ptr<CBufferCacheManage> cache_;
  std::unique_ptr<CCacheTableFile> file_;
  CTableManage* manager_ = nullptr;
};

int Fill(Server& server, int64_t rows, const std::string& ids_path, bool stop) {
  if (server.AddTable() != kOk) return 4;
  BlockContext context = server.Context();
  std::vector<DataID> ids(static_cast<size_t>(rows));
  for (int64_t i = 0; i < rows; ++i) {
    const std::string bytes = RowBytes(i);
    const int32_t rc = server.file().InsertRecord(context, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  static_cast<int32_t>(bytes.size()), &ids[i]);
    if (rc != kOk) {
      printf("insert %lld failed %d\n", static_cast<long long>(i), rc);
      return 4;
    }
  }
  {
    std::ofstream out(ids_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ids.data()), static_cast<std::streamsize>(ids.size() * sizeof(DataID)));
    if (!out) return 5;
  }
  printf("flushed %d\n", server.CommitAndFlush());
  fflush(stdout);
  if (stop) return 0;  // the server's end closes the cache
  raise(SIGKILL);
  return 0;
}

int Read(Server& server, const std::string& ids_path) {
  std::ifstream in(ids_path, std::ios::binary);
  std::vector<DataID> ids;
  DataID id = 0;
  while (in.read(reinterpret_cast<char*>(&id), sizeof id)) ids.push_back(id);
  if (ids.empty() || server.manager() == nullptr) return 5;
  BlockContext context = server.Context();
  int64_t by_id = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    RowReadRequest request;
    request.data_id = ids[i];
    if (server.file().ReadRecord(context, request) == kOk && request.data != nullptr &&
        std::string(reinterpret_cast<const char*>(request.data), static_cast<size_t>(request.length)) ==
            RowBytes(static_cast<int64_t>(i))) {
      ++by_id;
    }
  }
  // The walk: every slot of every block of the table; a row counts when
  // the list names it and its bytes are right.
  std::unordered_map<DataID, size_t> index_of;
  for (size_t i = 0; i < ids.size(); ++i) index_of.emplace(ids[i], i);
  int64_t by_walk = 0;
  server.manager()->VisitBlocks([&](TableBlockNode& node) {
    CacheBlockGuard guard(&server.cache());
    CTableBlock* block = nullptr;
    if (server.file().LoadTableBlock(server.session(), guard, node.block_number, &block) != kOk) return;
    int32_t position = 0;
    do {
      DataID slot_id = 0;
      if (block->NextScanDataID(&position, &slot_id) != kOk) continue;
      auto found = index_of.find(slot_id);
      RowReadRequest request;
      request.data_id = slot_id;
      if (found != index_of.end() && block->GetRecordBuffer(context, request) == kOk && request.data != nullptr &&
          std::string(reinterpret_cast<const char*>(request.data), static_cast<size_t>(request.length)) ==
              RowBytes(static_cast<int64_t>(found->second))) {
        ++by_walk;
        index_of.erase(found);
      }
    } while (position != 0);
  });
  printf("read %zu %lld %lld\n", ids.size(), static_cast<long long>(by_id), static_cast<long long>(by_walk));
  return 0;
}

int Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const bool fill = command == "fill" && argc == 6;
  if (!fill && !(command == "read" && argc == 4)) return 2;
  const auto number = static_cast<uint8_t>(atoi(argv[2]));
  Server server;
  if (server.Start(number) != kOk) return 3;
  if (server.Open(number) != kOk) return 4;
  if (fill) return Fill(server, atoll(argv[3]), argv[4], std::string(argv[5]) == "stop");
  return Read(server, argv[3]);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
