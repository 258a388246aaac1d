#pragma once
// A memory data file over an anonymous mapping with real tables: each
// table's descriptor, holder table and object manager (made by a binder as
// the catalogue's does), transactions begun in the timestamp manager, and
// the block contexts their statements work with.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/storage/tests/support/memory_file_fakes.h"
#include "server/storage/tests/support/memory_table_binder.h"
#include "server/storage/tests/support/row_block_fixture.h"
#include "server/storage/transaction/block_lock_cell.h"

namespace trelun::testing {

// A transaction's statement on one table: its holder entry and its cells.
struct TableWriter {
  Txn txn;
  uint16_t holder = 0;
  StatementCells cells;
  int32_t table = 0;
};

class MemoryTableFixture : public RollbackFixture {
 protected:
  MemoryTableFixture() {
    waits_.queues = &queues_;
    waits_.stop = &stop_;
  }
  ~MemoryTableFixture() override {
    if (file_ != nullptr) (void)file_->Close();
  }
  void SetUp() override { ASSERT_EQ(CreateZone(1 << 20), 0); }

  // A fresh file of `size` bytes (its header's file size `file_size`
  // when given: the rest of the mapping is not the file's).
  void OpenFile(size_t size, int64_t file_size = 0) {
    file_.reset();
    image_ = std::make_unique<storage::testing::ZeroImage>(size);
    LAYOUT_STORE(image_->base(), MemoryFileHeader, file_size, file_size);
    Reopen();
  }
  // A new file object over the same image, as after a restart.
  void Reopen() {
    if (file_ != nullptr) (void)file_->Close();
    file_ = std::make_unique<CMemoryFile>(MemoryFileServices{&file_stamps_, &binder_, nullptr, &hooks_});
    ASSERT_EQ(file_->SetFileAddr(image_->base(), image_->size()), kOk);
  }

  TestTable& Table(int32_t id) {
    auto& table = tables_[id];
    if (table == nullptr) {
      table = std::make_unique<TestTable>();
      table->info->m_nObjectID = id;
      table->info->m_pTransSlots = table->slots;
      table->info->m_nMaxTrans = 4;
      binder_.tables[id] = table->info;
    }
    return *table;
  }
  // Adds table `id` of `kind` to the file: 0 or AddObject's code.
  int32_t AddTable(int32_t id, uint8_t kind = 1) {
    Table(id);
    return file_->AddObject(StorageCallContext{kBaseStamp, nullptr, nullptr}, id, kind, 0);
  }
  CObjectManage* Manager(int32_t id, uint8_t kind = 0) { return binder_.Manager(id, kind); }

  // A transaction begun in the timestamp manager that holds table `id`
  // through holder entry `holder`.
  TableWriter& Writer(int32_t id, uint16_t holder, int64_t horizon = 0) {
    writers_.push_back(std::make_unique<TableWriter>());
    TableWriter& writer = *writers_.back();
    Txn& txn = writer.txn;
    txn.info->transaction.session_id = static_cast<int32_t>(writers_.size());
    hooks_.Add(&txn.info->transaction);
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    EXPECT_EQ(stamps_->StartTimestampTransaction(false, 0, &stamp, &record, &txn.info->transaction, false), 0);
    txn.info->transaction.snapshot.horizon = horizon;
    txn.context.stamp = stamp;
    txn.context.statement_head = &txn.head;
    txn.context.current_object = Table(id).info;
    writer.holder = holder;
    writer.table = id;
    txn.context.holder_cache = &writer.holder;
    Table(id).slots[holder].m_nTransactionId = stamp;
    return writer;
  }
  void End(TableWriter& writer) {
    stamps_->StopTimestampTransaction(writer.txn.context.stamp, &writer.txn.info->transaction, true);
  }
  BlockContext For(TableWriter& writer, uint32_t wait_ms = 0) {
    BlockContext context;
    context.rows.context = &writer.txn.context;
    context.rows.zone = zone_.get();
    context.rows.stamps = stamps_.get();
    context.rows.blocks = file_.get();
    context.file = file_.get();
    context.manager = Manager(writer.table);
    context.waits = &waits_;
    context.buffers = &buffers_;
    context.object_kind = 1;
    context.lock_wait_ms = wait_ms;
    return context;
  }

  // Every DataID a full scan of the table returns, and the scan's code.
  std::vector<DataID> Scan(TableWriter& reader, int32_t* code = nullptr) {
    BlockContext context = For(reader);
    ScanCursor cursor;
    std::vector<DataID> seen;
    int32_t rc = kOk;
    for (DataID id = 0;;) {
      rc = file_->NextScanDataID(context, cursor, &id);
      if (rc != kOk || id == 0) break;
      seen.push_back(id);
    }
    if (code != nullptr) *code = rc;
    return seen;
  }

  static RowWrite Write(DataID id, const std::string& text) {
    return RowWrite{id, 0, static_cast<int32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data())};
  }
  // Places and writes the texts as one statement of `writer`: their DataIDs.
  std::vector<DataID> Place(TableWriter& writer, const std::vector<std::string>& texts) {
    BlockContext context = For(writer);
    std::vector<BatchRow> rows(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) rows[i].length = static_cast<int32_t>(texts[i].size());
    EXPECT_EQ(file_->AllocRecordBatch(context, &writer.cells.list, rows.data(), static_cast<int32_t>(rows.size())),
              kOk);
    std::vector<DataID> ids;
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(file_->InsertData(context, Write(rows[i].id, texts[i]), true), kOk);
      ids.push_back(rows[i].id);
    }
    return ids;
  }
  // Lets go of the blocks the statement of `writer` holds.
  void ReleaseBlocks(TableWriter& writer) {
    BlockContext context = For(writer);
    std::set<uint32_t> numbers;
    writer.cells.list.MoveFirst();
    while (uint8_t* cell = writer.cells.list.cursor()) {
      numbers.insert(LAYOUT_LOAD(cell, BlockLockCell, block_number));
      ASSERT_EQ(writer.cells.list.MoveNext(), kOk);
    }
    for (uint32_t number : numbers) EXPECT_EQ(file_->ReleaseStatementBlock(context, &writer.cells.list, number), kOk);
  }
  // The row `reader` sees at `id`: its text, "<none>" or "<error>".
  std::string ReadBy(TableWriter& reader, DataID id) {
    BlockContext context = For(reader);
    RowReadRequest request;
    request.data_id = id;
    if (file_->ReadRecord(context, request) != kOk) return "<error>";
    return request.data == nullptr ? "<none>" : Text(request.data, request.length);
  }

  uint8_t* Header() const { return image_->base(); }
  int64_t EntryOf(uint32_t number) const {
    return MapEntryOffset(file_->GetMapPage(MapPageOfBlock(number)) - image_->base(), MapIndexOfBlock(number));
  }
  // Puts block n at the head of the recycle chain, last changed at `changed`
  // (it must be on no other chain).
  void Recycle(uint32_t n, int64_t changed) {
    LAYOUT_STORE(file_->GetBlock(n)->GetImage(), BlockHeader, ChangeStamp, changed);
    const int64_t entry = EntryOf(n);
    LAYOUT_STORE(image_->base() + entry, BlockMapEntry, next,
                 LAYOUT_LOAD(Header(), MemoryFileHeader, recycle_chain_head));
    LAYOUT_STORE(Header(), MemoryFileHeader, recycle_chain_head, entry);
  }
  // The block numbers on a chain that starts at map entry `head`.
  std::vector<uint32_t> Chain(int64_t head) const {
    std::vector<uint32_t> numbers;
    auto visit = [&](const MappedBlock& block) { numbers.push_back(static_cast<uint32_t>(block.block_number)); };
    EXPECT_EQ(WalkMapChain(file_->image(), head, visit), kOk);
    return numbers;
  }
  std::vector<uint32_t> RecycleChain() const { return Chain(LAYOUT_LOAD(Header(), MemoryFileHeader, recycle_chain_head)); }
  std::vector<uint32_t> TableChain(int32_t id, bool empty) {
    const uint8_t* entry = Manager(id)->GetObjectEntry();
    return Chain(empty ? LAYOUT_LOAD(entry, ObjectDirectoryEntry, empty_chain)
                       : LAYOUT_LOAD(entry, ObjectDirectoryEntry, full_chain));
  }

  storage::testing::FakeStamps file_stamps_;
  TableBinder binder_{TableLockServices{stamps_.get(), &hooks_, &SystemTransactionClock(), nullptr}};
  std::map<int32_t, std::unique_ptr<TestTable>> tables_;
  std::unique_ptr<storage::testing::ZeroImage> image_;
  std::unique_ptr<CMemoryFile> file_;
  CLockQueueManage queues_{nullptr, &hooks_};
  ServiceStopFlags stop_;
  LockWaitServices waits_;
  BlockBufferPool buffers_;
  std::vector<std::unique_ptr<TableWriter>> writers_;
};

}  // namespace trelun::testing
