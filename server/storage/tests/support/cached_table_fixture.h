#pragma once
// A cached table file over a block cache region formatted in process
// memory: the region with the file's header chain, a buffer cache attached
// to it, the catalogue, stamps, file growth and change-list release as
// fakes, and transactions (from the row-block fixture) whose block
// contexts reach the file and a table's manager.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/maps/map_data_modify.h"
#include "core/session/service_bson.h"
#include "formats/byte_layout_field.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/tests/support/cache_fakes.h"
#include "server/storage/tests/support/cached_file_region.h"
#include "server/storage/tests/support/row_block_fixture.h"
#include "server/storage/transaction/bson_cell_list.h"

namespace trelun::storage::testing {

inline constexpr uint8_t kTableFileNumber = 9;

struct FakeCatalog final : ICachedTableCatalog {
  std::map<int32_t, ObjectInfo*> objects;
  std::vector<int32_t> dropped;
  CCacheTableFile* file = nullptr;
  ObjectInfo* FindObject(int32_t id) override {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
  }
  int32_t DropObjectById(const StorageCallContext& context, int32_t id) override {
    dropped.push_back(id);
    return file != nullptr ? file->DropObject(context, id) : kOk;
  }
};

struct CountingStamps final : IStampSource {
  int64_t next = 1000000;
  int64_t NewStamp() override { return ++next; }
};

// File growth: a resize sets the header's size (or answers as told); the
// header-chain blocks come from the region's free chain.
struct FakeSpace final : ICachedFileSpace {
  CachedFileRegion& region;
  std::byte* header = nullptr;
  std::vector<int64_t> resizes;
  int32_t answer = kOk;
  explicit FakeSpace(CachedFileRegion& r) : region(r) {}
  int32_t TryAlterFileSize(uint8_t, int64_t new_size) override {
    resizes.push_back(new_size);
    if (answer == kOk) BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, FileSize, new_size);
    return answer;
  }
  int32_t AllocSystemBlock(uint32_t* block) override {
    *block = region.TakeBlock();
    return *block != 0 ? kOk : 1;
  }
  void FreeSystemBlock(uint32_t) override {}
  void PauseBeforeRetry() override {}
};

struct CountingRelease final : IModifiedBlockRelease {
  std::atomic<int32_t> calls{0};
  void ReleaseModifiedFiles(CMapDataModify&) override { ++calls; }
};

// The buffer cache's questions about blocks go to the file. Copies of
// other files' blocks (scratch copies a test fills the cache with) may
// always go; `on_foreign_release` sees each such eviction as it happens.
struct FileCallbacks final : ICachedFiles {
  CCacheTableFile* file = nullptr;
  std::function<void()> on_foreign_release;
  CachedFileStanding Standing(uint8_t, uint8_t* kind) override {
    *kind = kCachedTableFileKind;
    return CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry, uint16_t) override {
    if (file_number != kTableFileNumber) {
      if (on_foreign_release) on_foreign_release();
      return kOk;
    }
    return file != nullptr ? file->ReleaseCachedBlock(block, entry, false) : kOk;
  }
  int32_t AttachCacheBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                           CachedBlockDescriptor** descriptor) override {
    return file != nullptr ? file->AttachCacheBlock(block, entry, image, descriptor) : kAttachedBefore;
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t, uint32_t, int64_t) override {}
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

// A statement of a transaction: its table lock (whose holder-table entry
// is its insert slot) and its block list in a statement buffer.
struct CachedStatement {
  trelun::testing::Txn* txn = nullptr;
  uint16_t slot = kTableTransSlotCount;
  std::vector<uint8_t> work = std::vector<uint8_t>(0x40000);
  CServiceBson arena;
  CBsonCellList list{&arena};
  CachedStatement() { EXPECT_EQ(arena.AttachWorkBuffer(0, work.data(), static_cast<uint32_t>(work.size()), 0), 0); }
  uint8_t* Cell(uint32_t block_number) {
    uint8_t* cell = nullptr;
    EXPECT_EQ(list.FindKey(block_number, &cell), kOk);
    return cell;
  }
};

class CachedTableFixture : public trelun::testing::RowBlockFixture {
 protected:
  using Txn = trelun::testing::Txn;

  void SetUp() override {
    RowBlockFixture::SetUp();
    catalog_.objects[static_cast<int32_t>(trelun::testing::kRowObjectId)] = table_;
    table_->m_nObjectType = 1;
  }
  void TearDown() override {
    file_.reset();
    cache_.reset();
  }

  // The file's header chain in the region: `maps` Map blocks, `size` bytes.
  BuiltFile& MakeFile(int32_t maps = 1, int64_t size = 4194304, int32_t extensions = 0) {
    built_ = region_.MakeFile(kTableFileNumber, formats::kCachedDataFileKind, extensions, maps, 10, size);
    space_.header = built_.header;
    return built_;
  }
  std::byte* Header() { return built_.header; }
  std::byte* MapBlock(int32_t number) { return region_.view().CacheBlockAt(built_.maps.at(number - 1)); }
  // Writes block n's Map entry (in Map block (n - 1) / 680 + 1).
  void PutMapEntry(uint32_t n, uint32_t owner, uint32_t next, int32_t size = kBlock) {
    const formats::MapPlace place = formats::MapPlaceOf(n);
    std::byte* map = MapBlock(static_cast<int32_t>(place.map_number));
    std::byte* entry = map + formats::kMapEntriesOffset + place.entry * formats::kCachedMapEntrySize;
    BYTE_LAYOUT_STORE(entry, formats::MapEntry, BlockNumber, n);
    BYTE_LAYOUT_STORE(entry, formats::MapEntry, Size, size);
    BYTE_LAYOUT_STORE(entry, formats::MapEntry, NextBlockNumber, next);
    BYTE_LAYOUT_STORE(entry, formats::MapEntry, OwnerTableId, owner);
    BYTE_LAYOUT_STORE(entry, formats::MapEntry, FilePosition, int64_t{4} * kBlock + int64_t{n} * kBlock);
    const int32_t used = BYTE_LAYOUT_LOAD(map, formats::FileMapBlock, UsedEntries);
    BYTE_LAYOUT_STORE(map, formats::FileMapBlock, UsedEntries, std::max(used, place.entry + 1));
  }
  // Block n's whole Map entry as the file holds it.
  formats::MapEntry MapEntryBytes(uint32_t n) {
    formats::MapEntry entry{};
    const std::byte* at = file_->MapEntryOf(n);
    EXPECT_NE(at, nullptr) << n;
    if (at != nullptr) std::memcpy(&entry, at, sizeof entry);
    return entry;
  }
  // Directory entry i of the header.
  std::byte* Entry(int32_t i) {
    return Header() + formats::kDataHeaderDirectoryOffset + i * static_cast<int32_t>(sizeof(formats::TableObjectEntry));
  }
  void PutEntry(int32_t i, int32_t id, uint8_t kind, int32_t full_head = 0, int32_t free_head = 0) {
    BYTE_LAYOUT_STORE(Entry(i), formats::TableObjectEntry, ObjectId, id);
    BYTE_LAYOUT_STORE(Entry(i), formats::TableObjectEntry, ObjectKind, kind);
    BYTE_LAYOUT_STORE(Entry(i), formats::TableObjectEntry, FullChainHead, full_head);
    BYTE_LAYOUT_STORE(Entry(i), formats::TableObjectEntry, FreeSpaceChainHead, free_head);
  }

  // Attaches the cache to the region and opens the file: Open's result.
  // Without the catalogue the file knows no table.
  int32_t Open(bool with_catalogue = true) {
    BufferCacheSettings settings;
    settings.clock = &cache_clock_;
    settings.queues = &queues_;
    settings.sessions = &sessions_;
    settings.files = &callbacks_;
    settings.flush = &flush_;
    cache_ = std::make_unique<CBufferCacheManage>(settings);
    EXPECT_EQ(cache_->AttachView(region_.view()), kOk);
    CachedTableServices services;
    services.cache = cache_.get();
    services.catalog = with_catalogue ? &catalog_ : nullptr;
    services.stamps = &stamps_source_;
    services.space = &space_;
    services.release = &release_;
    services.locks = TableLockServices{stamps_.get(), &hooks_, &SystemTransactionClock(), nullptr};
    file_ = std::make_unique<CCacheTableFile>(services);
    callbacks_.file = file_.get();
    catalog_.file = file_.get();
    return file_->OpenFile(kTableFileNumber);
  }

  // A transaction with its change list, whose block contexts reach the
  // file and `manager`.
  Txn& Writer(int64_t stamp = 0) {
    Txn& txn = stamp == 0 ? BeginTxn() : NewTxn(stamp, stamp);
    txn.info->own_modified = std::make_unique<CMapDataModify>();
    txn.info->current_modified = txn.info->own_modified.get();
    return txn;
  }
  BlockContext ContextFor(Txn& txn, CTableManage* manager) {
    BlockContext context = For(txn);
    context.rows.blocks = file_.get();
    context.file = file_.get();
    context.manager = manager;
    return context;
  }
  StorageCallContext CallFor(Txn& txn) {
    StorageCallContext call;
    call.stamp = txn.context.stamp;
    return call;
  }
  // A row placed by InsertRecord (slot 49) in `manager`'s table.
  DataID PlaceRow(Txn& txn, CTableManage* manager, const std::string& bytes) {
    BlockContext context = ContextFor(txn, manager);
    DataID id = 0;
    EXPECT_EQ(file_->InsertRecord(context, reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<int32_t>(bytes.size()), &id),
              kOk);
    return id;
  }
  // The row version `txn` reads (slot 41).
  std::string ReadRowOf(Txn& txn, CTableManage* manager, DataID id) {
    BlockContext context = ContextFor(txn, manager);
    RowReadRequest request;
    request.data_id = id;
    EXPECT_EQ(file_->ReadRecord(context, request), kOk);
    return Text(request.data, request.length);
  }
  // Starts a statement of `txn` holding `manager`'s table lock.
  void BeginStatement(CachedStatement& statement, Txn& txn, CTableManage* manager) {
    statement.txn = &txn;
    txn.context.holder_cache = &statement.slot;
    EXPECT_TRUE(manager->TryLockObject(txn.context, kTableLockShare));
  }
  // Ends it: its table lock and block locks go.
  void EndStatement(CachedStatement& statement, CTableManage* manager) {
    manager->UnLockObject(&statement.txn->context, table_, &statement.list, &queues_);
  }
  // A table in the file for the fixture's catalogue object.
  CTableManage* AddTable(Txn& txn) {
    CTableManage* manager = nullptr;
    EXPECT_EQ(file_->AddObjectEntry(CallFor(txn), static_cast<int32_t>(trelun::testing::kRowObjectId), 1, 0, &manager),
              kOk);
    return manager;
  }

  CachedFileRegion region_;
  BuiltFile built_;
  ManualClock cache_clock_;
  FakeSessions sessions_;
  CLockQueueManage queues_{&cache_clock_, &sessions_};
  FakeFlush flush_;
  FileCallbacks callbacks_;
  FakeCatalog catalog_;
  CountingStamps stamps_source_;
  FakeSpace space_{region_};
  CountingRelease release_;
  std::unique_ptr<CBufferCacheManage> cache_;
  std::unique_ptr<CCacheTableFile> file_;
};

// A fresh file, open, with one table for the fixture's catalogue object,
// added by writer_.
class CachedOneTableFixture : public CachedTableFixture {
 protected:
  void SetUp() override {
    CachedTableFixture::SetUp();
    MakeFile();
    ASSERT_EQ(Open(), kOk);
    writer_ = &Writer();
    table_manager_ = AddTable(*writer_);
    ASSERT_NE(table_manager_, nullptr);
  }

  Txn* writer_ = nullptr;
  CTableManage* table_manager_ = nullptr;
};

}  // namespace trelun::storage::testing
