#pragma once
// The rows of each plan step of a SELECT in the server: a step over a
// cached table reads the table's file, a full scan handing out the data
// ids of its blocks' rows, or, where the plan names key ranges of one of
// the table's indexes (its own access, or the key a nested-loop join
// reaches it by), an index scan of the cached index file handing out the
// data ids its keys name. Either way each row is read by data id in the
// version the statement's snapshot sees, and the driver checks it against
// the whole condition. Each step gets its own block context on the file
// (the statement's transaction context, the rollback zone for older
// versions, the stamps) and takes the table's share lock for the
// statement, given back when the storage goes with the statement.
//
// Key ranges the cached index cannot serve (several indexes ORed, a row-id
// lookup, an index of a memory file or of a key kind kept outside the
// tree) are read by a full scan: the same rows, found the long way. A
// step over a memory table reads its memory data file the same ways, its
// key ranges through a memory B-tree index, its key equalities through a
// memory hash index.
#include <cstdint>
#include <memory>

#include "server/sql/exec/engine/cached_key_rows.h"
#include "server/sql/exec/engine/cached_row_locker.h"
#include "server/sql/exec/engine/hash_key_source.h"
#include "server/sql/exec/engine/index_tree_reader.h"
#include "server/sql/exec/engine/table_row_access.h"
#include "server/sql/exec/cached_table_rows.h"
#include "server/sql/exec/index_range_source.h"
#include "server/sql/exec/memory_table_rows.h"
#include "server/sql/exec/planned_block.h"
#include "server/storage/blocks/block_context.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

class CDictionaryManage;
class CLockQueueManage;
class CRollbackZoneManage;
class CTableManage;
class CTimestampManage;
class IIndexKeyServices;
class ISessionHooks;
struct CExecuteContext;
struct IndexInfo;
struct LockWaitServices;
struct ObjectInfo;

struct HostStepStorageParts {
  CExecuteContext* context = nullptr;
  const CDictionaryManage* dictionary = nullptr;
  CBufferCacheManage* cache = nullptr;  // null: a cached table answers kNoBufferCache
  CRollbackZoneManage* zone = nullptr;
  CTimestampManage* stamps = nullptr;
  CLockQueueManage* queues = nullptr;
  const StopFlag* stop = nullptr;
  uint32_t lock_wait_ms = 0;
  IIndexKeyServices* index_keys = nullptr;  // null: every step is a full scan
  ISessionHooks* hooks = nullptr;           // the session check of index scans; null none
  const LockWaitServices* waits = nullptr;  // row-lock waits of a locking read; null: rows are not locked
  // A plain read (no row locks, no table lock kept past the statement):
  // it may pass the lock of a table whose key is being built.
  bool reads_through_builds = false;
};

class HostStepStorage final : public IStepStorage {
 public:
  // Notes in the session that no full scan has served its SELECT yet.
  explicit HostStepStorage(const HostStepStorageParts& parts);
  ~HostStepStorage() override;
  HostStepStorage(const HostStepStorage&) = delete;
  HostStepStorage& operator=(const HostStepStorage&) = delete;

  // A full scan step notes itself in the session (before any row goes to
  // the client). kOk; kTableNotFound for a table the dictionary no longer has;
  // kUnderDevelopment as above; kBadArgument past the driver's steps; the
  // table lock's code.
  [[nodiscard]] int32_t StepRows(const PlanTableRecord& step, ExprEvaluator& evaluator, RowIterator*& rows,
                                 IRecordSource*& records) override;
  // The row locks of the step whose reader is `records`, made on first
  // use; null for a reader this storage did not make, or without
  // lock-wait services.
  IRowLocker* RowLocker(const IRecordSource* records, int32_t wait_seconds) override;
  uint32_t StepMark() const override { return step_count_; }
  KeyOrderRead ReadsInKeyOrder(const PlanTableRecord& step, ExprEvaluator& evaluator,
                               int32_t columns) const override;
  // The table locks stay to the statement's end.
  void ReleaseStepsAfter(uint32_t mark) override;
  // Through the table's row-counting index (row_counting_index.h), its
  // share lock taken as for a scan (host_step_count.cpp).
  [[nodiscard]] int32_t CountTableRows(const PlanTableRecord& step, ExprEvaluator& evaluator, uint32_t hints,
                                       bool& counted, uint64_t& count) override;

 private:
  // The key ranges of an index chain, read through the index's tree.
  struct KeyedRows {
    virtual ~KeyedRows() = default;
    virtual RowIterator& rows() = 0;
    // The key ranges of a tree index, null for another reader.
    virtual IndexRangeSource* ranges() { return nullptr; }
  };
  // Text keys hold at most their column's (or prefix's) characters: by
  // 1-based key column.
  static void FillPrefixChars(const IndexInfo& index, uint16_t* prefix_chars);
  template <typename Tree, typename KeyRows, typename IndexFile, typename RowsFile>
  struct IndexStep final : KeyedRows {
    // `rows` is the step's table file, read in `block_context`.
    IndexStep(IndexFile& file, IIndexKeyServices& keys, IndexInfo& index, const IndexFileContext& index_context,
              ISessionHooks* hooks, ExprEvaluator& evaluator, uint32_t first_record, RowsFile& rows,
              const BlockContext& block_context, const ObjectInfo& table)
        : context(index_context),
          session(hooks, index_context.session),
          key_rows(rows, block_context, table),
          tree(file, keys, index, context, &session, &key_rows, prefix_chars),
          source(tree, evaluator, first_record, prefix_chars) {
      FillPrefixChars(index, prefix_chars);
    }
    RowIterator& rows() override { return source; }
    IndexRangeSource* ranges() override { return &source; }
    IndexFileContext context;
    ScanSessionCheck session;
    // The rows behind keys that need them, read as the step reads its rows.
    KeyRows key_rows;
    Tree tree;
    uint16_t prefix_chars[kIndexKeyColumns + 2] = {};
    IndexRangeSource source;
  };
  // The key lookups of a memory hash index.
  struct HashStep final : KeyedRows {
    HashStep(CMemoryHashFile& file, IndexInfo& index, const IndexFileContext& context, ExprEvaluator& evaluator,
             uint32_t first_record, RowIterator& scan)
        : source(file, index, context, evaluator, first_record, prefix_chars, scan) {
      FillPrefixChars(index, prefix_chars);
    }
    RowIterator& rows() override { return source; }
    uint16_t prefix_chars[kIndexKeyColumns + 2] = {};
    HashKeySource source;
  };
  using CachedIndexStep = IndexStep<CachedIndexTree, CachedKeyRows, CCacheIndexFile, CCacheTableFile>;
  using MemoryIndexStep = IndexStep<MemoryIndexTree, MemoryKeyRows, CMemoryBTreeFile, ITableRowFile>;
  // A step's rows, whichever file holds its table: the full scan, the
  // reader by data id, and the context a row locker works in.
  struct TableStep {
    TableStep(ITableRowFile& file, const BlockContext& context, ObjectInfo& object)
        : file(file), context(context), object(object) {}
    virtual ~TableStep() = default;
    virtual RowIterator& scan() = 0;
    virtual INewestRecordSource& records() = 0;
    ITableRowFile& file;
    BlockContext context;
    ObjectInfo& object;
    std::unique_ptr<KeyedRows> index;
    std::unique_ptr<CachedRowLocker> locker;
  };
  struct CachedStep final : TableStep {
    CachedStep(CCacheTableFile& file, CBufferCacheManage* cache, CTableManage& table, const BlockContext& context,
               ObjectInfo& object)
        : TableStep(file, context, object), table_scan(file, cache, table, context), table_records(file, context) {}
    RowIterator& scan() override { return table_scan; }
    INewestRecordSource& records() override { return table_records; }
    CachedTableScan table_scan;
    CachedTableRecords table_records;
  };
  struct MemoryStep final : TableStep {
    MemoryStep(const TableRowAccess& access, const BlockContext& context, ObjectInfo& object)
        : TableStep(*access.rows, context, object),
          table_scan(*access.memory, context),
          table_records(*access.rows, context) {}
    RowIterator& scan() override { return table_scan; }
    INewestRecordSource& records() override { return table_records; }
    MemoryTableScan table_scan;
    TableRowRecords table_records;
  };

  [[nodiscard]] int32_t LockShared(ObjectInfo& object);
  // The step of a whole-table count: the table's file and `index` read in
  // the statement's contexts, kept as the other steps are.
  [[nodiscard]] int32_t MakeCountStep(ObjectInfo& object, IndexInfo& index, ExprEvaluator& evaluator,
                                      TableStep*& made);
  BlockContext ContextFor(const TableRowAccess& access) const;
  [[nodiscard]] int32_t MemoryStepRows(const PlanTableRecord& step, ExprEvaluator& evaluator, ObjectInfo& object,
                                       const TableRowAccess& access, RowIterator*& rows, IRecordSource*& records);
  // The first record of the key ranges the step is read by, 0 for none.
  static uint32_t KeyRecordsOf(const PlanTableRecord& step);
  // The tree index of the table every record of the chain from `first`
  // reads, or null when the chain cannot be read through one (then the
  // step scans).
  [[nodiscard]] int32_t IndexOfChain(ExprEvaluator& evaluator, uint32_t first, const ObjectInfo& table,
                                     IndexInfo*& index) const;
  // The memory hash index of one key column the chain reads, or null.
  [[nodiscard]] int32_t HashIndexOfChain(ExprEvaluator& evaluator, uint32_t first, const ObjectInfo& table,
                                         IndexInfo*& index) const;
  // The table's index every record of the chain reads, when `serves` it.
  [[nodiscard]] int32_t TableIndexOfChain(ExprEvaluator& evaluator, uint32_t first, const ObjectInfo& table,
                                          bool (*serves)(const IndexInfo&), IndexInfo*& index) const;
  // The one index every record of the chain reads, 0 when they read
  // several or none.
  [[nodiscard]] static int32_t IndexIdOfChain(ExprEvaluator& evaluator, uint32_t first, int32_t* index_id);

  HostStepStorageParts parts_;
  std::unique_ptr<TableStep> steps_[QueryDriver::kMaxSteps];
  uint8_t step_count_ = 0;
  // The tables this storage locked, given back at its end.
  ObjectInfo* locked_[QueryDriver::kMaxSteps] = {};
  uint8_t locked_count_ = 0;
  // The tables read through a key build's gate instead.
  ObjectInfo* through_[QueryDriver::kMaxSteps] = {};
  uint8_t through_count_ = 0;
};

}  // namespace trelun
