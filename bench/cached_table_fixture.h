#pragma once
// An empty cached table file in a cache region of process memory, opened
// through the buffer cache as the server opens one, and the statement
// context of a transaction that writes its rows and reads them back: what
// benchmarks of the cached table's own operations stand on.
#include <cstring>
#include <memory>
#include <vector>

#include "core/maps/map_data_modify.h"
#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/row_block_access.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun::bench {

using namespace trelun::formats;

constexpr uint8_t kFile = 9;
constexpr int32_t kTable = 77;
constexpr int64_t kFileSize = int64_t{512} << 20;

// A region of `megabytes` with an empty cached table file: header and one
// Map block, as the persistence service leaves a new file after loading.
struct Region {
  std::vector<std::byte> bytes;
  CacheRegionView view;
  explicit Region(int32_t megabytes) {
    CacheRegionLayout layout;
    if (!LayoutOfCache(megabytes, 95, &layout)) return;
    bytes.assign(static_cast<size_t>(layout.total_size), std::byte{0});
    view = CacheRegionView(bytes.data(), bytes.size());
    CacheBufferHeader* head = view.header();
    std::memcpy(head->Tag, kCacheRegionTag, 4);
    head->LastBlock = layout.last_block;
    head->TotalSize = layout.total_size;
    head->FifoSize = layout.fifo_size;
    head->FifoStart = layout.fifo_start;
    head->FifoEnd = layout.fifo_end;
    for (uint32_t b = layout.first_free_block; b < layout.last_block; ++b) *view.NextBlockEntry(b) = b + 1;
    head->FreeBlockHead = static_cast<int32_t>(layout.first_free_block);
    uint32_t header_block = 0;
    uint32_t map_block = 0;
    (void)view.TakeFreeBlock(&header_block);
    (void)view.TakeFreeBlock(&map_block);
    *view.NextBlockEntry(header_block) = map_block;
    *view.NextBlockEntry(map_block) = 0;
    head->FileHeadBlock[kFile] = header_block;
    std::byte* h = view.BlockAt(header_block);
    std::memcpy(h, kCachedDataFileTag, 4);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, FileNumber, kFile);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, FileType, uint8_t{10});
    BYTE_LAYOUT_STORE(h, CachedFileHeader, MaxObjectCount, kDataHeaderCapacity);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, FileSize, kFileSize);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, BlockSize, kCachedFileUnit);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, MapEntrySize, kCachedMapEntrySize);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, MapBlockSize, kCachedFileUnit);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, FirstMapPosition, kCachedFileUnit);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, UsedEnd, int64_t{2} * kCachedFileUnit);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, NextBlockNumber, 1);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, EntriesPerMapBlock, kMapEntriesPerBlock);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(kDataHeaderCapacity));
    BYTE_LAYOUT_STORE(h, CachedFileHeader, NextHeaderCacheOffset, int64_t{map_block} * kCacheBlockSize);
    std::byte* m = view.BlockAt(map_block);
    std::memcpy(m, kMapBlockTag, 4);
    BYTE_LAYOUT_STORE(m, FileMapBlock, MapBlockNumber, 1);
  }
};

struct Catalog final : ICachedTableCatalog {
  ObjectInfo* table = nullptr;
  ObjectInfo* FindObject(int32_t id) override { return id == kTable ? table : nullptr; }
  int32_t DropObjectById(const StorageCallContext&, int32_t) override { return 0; }
};
struct Stamps final : IStampSource {
  int64_t next = 1000;
  int64_t NewStamp() override { return ++next; }
};
// A full change list is handed to the writer; here it is only emptied.
struct Release final : IModifiedBlockRelease {
  void ReleaseModifiedFiles(CMapDataModify&) override {}
};

// The statement context every variant uses: a transaction that wrote the
// rows and reads its own rows back.
struct Statement {
  ObjectInfo* table = NewObjectInfo();
  CTimestampManage stamps;
  SessionInfo session;
  CExecuteContext exec;
  Statement() {
    table->m_nObjectID = kTable;
    table->m_nObjectType = 1;
    session.own_modified = std::make_unique<CMapDataModify>();
    session.current_modified = session.own_modified.get();
    session.transaction.snapshot.low = 2000;
    session.transaction.snapshot.high = 2000;
    exec.session = &session.transaction;
    exec.stamp = 1500;
  }
  ~Statement() { FreeObjectInfo(table); }
  BlockContext Context(IRowBlockFile* file, IVirtualObjectManage* manager) {
    BlockContext context;
    context.rows.context = &exec;
    context.rows.stamps = &stamps;
    context.file = file;
    context.manager = manager;
    return context;
  }
};

struct CachedTable {
  Statement statement;
  Region region{400};
  BufferCacheSettings settings;
  std::unique_ptr<CBufferCacheManage> cache;
  Catalog catalog;
  Stamps stamps;
  Release release;
  std::unique_ptr<CCacheTableFile> file;
  CTableManage* manager = nullptr;
  bool Open() {
    cache = std::make_unique<CBufferCacheManage>(settings);
    if (cache->AttachView(region.view) != kOk) return false;
    catalog.table = statement.table;
    CachedTableServices services;
    services.cache = cache.get();
    services.catalog = &catalog;
    services.stamps = &stamps;
    services.release = &release;
    services.locks = TableLockServices{&statement.stamps, nullptr, nullptr, nullptr};
    file = std::make_unique<CCacheTableFile>(services);
    StorageCallContext call;
    call.stamp = statement.exec.stamp;
    return file->OpenFile(kFile) == kOk && file->AddObjectEntry(call, kTable, 1, 0, &manager) == kOk;
  }
};

// Memory-resident 16 KiB row blocks of the table, as a memory data file
// holds them, filled in turn.
struct MemoryRowBlocks {
  std::vector<std::unique_ptr<uint8_t[]>> images;
  std::vector<std::unique_ptr<CMemoryBlock>> blocks;

  // The row into the last block, or a new one when it is full: kOk with
  // the block and the row's DataID, or the block's code.
  int32_t Append(BlockContext& context, const uint8_t* row, int32_t length, CMemoryBlock*& block, DataID& id) {
    SlotRequest slot;
    slot.length = length;
    if (blocks.empty() || blocks.back()->AllocRecordSlot(context, slot) != kOk) {
      images.push_back(std::make_unique<uint8_t[]>(kCachedFileUnit));
      InitBlockHeader(images.back().get(), static_cast<uint32_t>(images.size()), kCachedFileUnit, kFile, 0);
      InitRowBlock(images.back().get(), kTable);
      blocks.push_back(std::make_unique<CMemoryBlock>());
      blocks.back()->Bind(nullptr, images.back().get(), kCachedFileUnit);
      if (int32_t rc = blocks.back()->AllocRecordSlot(context, slot); rc != kOk) return rc;
    }
    const RowWrite write{slot.id, 0, length, row};
    if (int32_t rc = blocks.back()->PutRecordData(context, write); rc != kOk) return rc;
    block = blocks.back().get();
    id = slot.id;
    return kOk;
  }
};

}  // namespace trelun::bench
