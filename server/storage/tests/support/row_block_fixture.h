#pragma once
// Row blocks of 16384 bytes in a small fake data file, the table's object
// manager, a rollback zone and the stamps, and transactions with the
// snapshots the tests give them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/session/service_bson.h"
#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "formats/row_block_access.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/base_data_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/storage/tests/support/rollback_fixture.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/sessions/lock_wait_services.h"
#include "server/system/sessions/session_info.h"
#include "server/system/timestamps/lock_queue.h"

namespace trelun::testing {

inline constexpr int32_t kRowBlockSize = 16384;
inline constexpr uint8_t kRowFileNumber = 5;
inline constexpr uint32_t kRowObjectId = 77;

// A data file of a few row blocks in process memory, numbered from 1: the
// block lookups the row operations use, and the rest of the data file
// interface answering "not served".
class FakeRowFile final : public CBaseDataFile, public IRowBlockFile {
 public:
  explicit FakeRowFile(int32_t blocks) : images_(static_cast<size_t>(blocks)), blocks_(static_cast<size_t>(blocks)) {
    for (int32_t i = 0; i < blocks; ++i) {
      images_[i].assign(kRowBlockSize, 0);
      InitBlockHeader(images_[i].data(), static_cast<uint32_t>(i + 1), kRowBlockSize, kRowFileNumber, kBaseStamp);
      InitRowBlock(images_[i].data(), kRowObjectId);
      blocks_[i] = std::make_unique<CMemoryBlock>();
      blocks_[i]->Bind(this, images_[i].data(), kRowBlockSize);
    }
  }

  CMemoryBlock& block(uint32_t number) { return *blocks_.at(number - 1); }
  uint8_t* image(uint32_t number) { return block(number).GetImage(); }

  // The block GetBlockToInsertData hands out (0: none, 1000).
  uint32_t insert_block = 0;

  CMemoryBlock* GetBlockByDataID(DataID id) override { return GetBlock(static_cast<uint32_t>(DataIDBlock(id))); }
  CMemoryBlock* GetBlockByDataID(DataID id) const override { return GetBlock(static_cast<uint32_t>(DataIDBlock(id))); }
  CMemoryBlock* GetBlock(uint32_t number) const override {
    return number >= 1 && number <= blocks_.size() ? blocks_[number - 1].get() : nullptr;
  }
  // The row-block forms; the data file's own forms stay visible beside them.
  using CBaseDataFile::ExchangeBlock;
  using CBaseDataFile::GetBlockToInsertData;
  int32_t GetBlockToInsertData(BlockContext&, CBsonCellList*, int32_t, CMemoryBlock** block) override {
    *block = GetBlock(insert_block);
    return *block != nullptr ? kOk : kNoRoomInMemoryFile;
  }
  int32_t ExchangeBlock(BlockContext&, CMemoryBlock* block, uint8_t* image) override {
    block->Bind(this, image, kRowBlockSize);
    return kOk;
  }

  int32_t Open(const MemoryFileRecord&) override { return kOk; }
  int32_t Close() override { return kOk; }
  int32_t DropObject(const StorageCallContext&, int32_t) override { return kOperationNotSupported; }
  int32_t TruncateObject(const StorageCallContext&, int32_t) override { return kOperationNotSupported; }
  int32_t GetFileUsage(const StorageCallContext&, FileUsage*) override { return kOperationNotSupported; }
  uint8_t* GetFileHeader() const override { return nullptr; }
  int32_t CopyHeaderForSave(CoreSessionContext*, uint8_t*, int64_t) override { return kOperationNotSupported; }
  void SetFileModified(const StorageCallContext&) override {}
  int32_t DropAllObjects(const StorageCallContext&) override { return kOperationNotSupported; }
  int32_t GetBlockAddress(uint32_t, uint8_t**) override { return kOperationNotSupported; }
  uint8_t GetFileNumber() const override { return kRowFileNumber; }
  uint8_t GetFileType() const override { return 2; }
  int32_t GetObjectBlockCounts(const StorageCallContext&, int32_t, uint8_t, int32_t*, int32_t*, int64_t*) override {
    return kOperationNotSupported;
  }
  int32_t HasObject(int32_t) override { return 0; }
  int32_t GetRowLockState(const StorageCallContext&, DataID, uint8_t*, int64_t*) override {
    return kOperationNotSupported;
  }
  int32_t GetBlockSize(uint32_t, int32_t* size) override {
    *size = kRowBlockSize;
    return kOk;
  }
  int32_t FindObjectEntry(int32_t, uint8_t, int64_t**, int64_t**, uint8_t**) override { return 1; }

 private:
  std::vector<std::vector<uint8_t>> images_;
  std::vector<std::unique_ptr<CMemoryBlock>> blocks_;
};

// A statement's buffer with its block-lock list.
struct StatementCells {
  StatementCells() { EXPECT_EQ(arena.AttachWorkBuffer(0, work.data(), static_cast<uint32_t>(work.size()), 0), 0); }
  std::vector<uint8_t> work = std::vector<uint8_t>(0x10000);
  CServiceBson arena;
  CBsonCellList list{&arena};
};

// A session with its statement context and statement head.
struct Txn {
  Txn() { context.session = &info->transaction; }
  std::unique_ptr<SessionInfo> info = std::make_unique<SessionInfo>();
  CExecuteContext context;
  StatementHeadRecord head{};
  uint16_t step = 0;
};

class RowBlockFixture : public RollbackFixture {
 protected:
  RowBlockFixture() {
    table_ = NewObjectInfo();
    table_->m_nObjectID = static_cast<int32_t>(kRowObjectId);
    table_->m_pTransSlots = trans_slots_;
    table_->m_nMaxTrans = 4;
    // Lock waits run on the system clock: their time-outs pass.
    manager_ = std::make_unique<CObjectManage>(
        TableLockViewOf(*table_), TableLockServices{stamps_.get(), &hooks_, &SystemTransactionClock(), nullptr});
    waits_.queues = &queues_;
    waits_.stop = &stop_;
  }
  ~RowBlockFixture() override {
    StopReaders();
    table_->m_pTransSlots = nullptr;
    FreeObjectInfo(table_);
  }
  void SetUp() override { ASSERT_EQ(CreateZone(1 << 20), 0); }

  // A transaction `stamp` that sees every version below `low`; horizon
  // `horizon`.
  Txn& NewTxn(int64_t stamp, int64_t low, int64_t horizon = 0) {
    txns_.push_back(std::make_unique<Txn>());
    Txn& txn = *txns_.back();
    txn.info->transaction.snapshot.low = low;
    txn.info->transaction.snapshot.high = low;
    txn.info->transaction.snapshot.horizon = horizon;
    txn.context.stamp = stamp;
    txn.context.statement_head = &txn.head;
    txn.context.current_object = table_;
    return txn;
  }

  // A transaction begun in the timestamp manager, running until Stop.
  Txn& BeginTxn() {
    txns_.push_back(std::make_unique<Txn>());
    Txn& txn = *txns_.back();
    txn.info->transaction.session_id = static_cast<int32_t>(txns_.size());
    hooks_.Add(&txn.info->transaction);
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    EXPECT_EQ(stamps_->StartTimestampTransaction(false, 0, &stamp, &record, &txn.info->transaction, false), 0);
    txn.context.stamp = stamp;
    txn.context.statement_head = &txn.head;
    txn.context.current_object = table_;
    return txn;
  }
  void Stop(Txn& txn) { stamps_->StopTimestampTransaction(txn.context.stamp, &txn.info->transaction, true); }

  BlockContext For(Txn& txn) {
    BlockContext context;
    context.rows.context = &txn.context;
    context.rows.zone = zone_.get();
    context.rows.stamps = stamps_.get();
    context.rows.statement_step = txn.step;
    context.rows.blocks = &file_;
    context.file = &file_;
    context.manager = manager_.get();
    context.waits = &waits_;
    context.buffers = &buffers_;
    return context;
  }

  // Inserts a row into block `number` as AllocRecordSlot + PutRecordData.
  DataID Insert(Txn& txn, uint32_t number, const std::string& bytes) {
    BlockContext context = For(txn);
    SlotRequest slot;
    slot.length = static_cast<int32_t>(bytes.size());
    EXPECT_EQ(file_.block(number).AllocRecordSlot(context, slot), kOk);
    RowWrite row{slot.id, 0, slot.length, reinterpret_cast<const uint8_t*>(bytes.data())};
    EXPECT_EQ(file_.block(number).PutRecordData(context, row), kOk);
    return slot.id;
  }

  // Locks the row for `txn` as the row lock does: its image is saved (an
  // image without bytes when `without_bytes`).
  void Lock(Txn& txn, DataID id, bool without_bytes = false) {
    BlockContext context = For(txn);
    RowReadRequest request;
    request.want_copy = without_bytes ? 1 : 0;
    bool acquired = false;
    int64_t owner = 0;
    CMemoryBlock& block = file_.block(static_cast<uint32_t>(DataIDBlock(id)));
    ASSERT_EQ(block.TryRowLock(context, id, request, &acquired, &owner), kOk);
    ASSERT_TRUE(acquired);
  }
  static RowWrite Row(DataID id, const std::string& bytes) {
    return RowWrite{id, 0, static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data())};
  }

  // One committed update of a row by `writer`: begun, the row locked and
  // updated, ended. The update's code.
  int32_t CommitUpdate(Txn& writer, DataID id, const std::string& bytes) {
    TransactionRecord* record = nullptr;
    EXPECT_EQ(stamps_->StartTimestampTransaction(false, 0, &writer.context.stamp, &record, &writer.info->transaction,
                                                 false),
              0);
    Lock(writer, id);
    BlockContext context = For(writer);
    const int32_t rc = file_.block(static_cast<uint32_t>(DataIDBlock(id))).UpdateData(context, Row(id, bytes), false);
    Stop(writer);
    return rc;
  }

  // Readers that take no lock: `count` threads, each repeating
  // round(context, random, request) with a fresh snapshot until
  // StopReaders (or the end of the test).
  template <typename Round>
  void StartReaders(int count, Round round) {
    for (int r = 0; r < count; ++r) {
      Txn& reader = NewTxn(0, 0);
      reader_threads_.emplace_back([this, r, &reader, round] {
        std::mt19937 random(static_cast<uint32_t>(r + 1));
        BlockContext context = For(reader);
        RowReadRequest request;
        while (!readers_done_.load(std::memory_order_acquire)) {
          reader.context.stamp = stamps_->GetTimestamp(&reader.info->transaction);
          reader.context.ForgetVisibilityMemos();
          round(context, random, request);
        }
      });
    }
  }
  void StopReaders() {
    readers_done_.store(true, std::memory_order_release);
    for (std::thread& t : reader_threads_) t.join();
    reader_threads_.clear();
  }

  // The row the transaction reads ("" for none), and the read's code.
  std::string Read(Txn& txn, DataID id, int32_t* code = nullptr) {
    BlockContext context = For(txn);
    RowReadRequest request;
    request.data_id = id;
    CMemoryBlock* block = file_.GetBlockByDataID(id);
    const int32_t rc = block != nullptr ? block->GetRecordBuffer(context, request) : kBlockNotInFile;
    if (code != nullptr) *code = rc;
    return Text(request.data, request.length);
  }

  RecordSlot SlotOf(DataID id) {
    const uint8_t* image = file_.image(static_cast<uint32_t>(DataIDBlock(id)));
    const int32_t at = FindSharedSlot(image, kRowBlockSize, id);
    EXPECT_NE(at, 0) << "no slot for " << id;
    return at == 0 ? RecordSlot{} : LoadSlot(image + at);
  }
  template <typename T>
  static T Head(const uint8_t* image, size_t offset) {
    return LoadUnaligned<T>(image, offset);
  }

  ObjectInfo* table_ = nullptr;
  FakeRowFile file_{4};
  std::unique_ptr<CObjectManage> manager_;
  TableTransSlot trans_slots_[kTableTransSlotCount] = {};
  CLockQueueManage queues_{nullptr, &hooks_};
  ServiceStopFlags stop_;
  LockWaitServices waits_;
  BlockBufferPool buffers_;
  std::vector<std::unique_ptr<Txn>> txns_;
  std::atomic<bool> readers_done_{false};
  std::vector<std::thread> reader_threads_;
};

}  // namespace trelun::testing
