#pragma once
// The rows of each plan step of a SELECT in the server: a step over a
// cached table reads the table's file, a full scan handing out the data
// ids of its blocks' rows and the read of each row in the version the
// statement's snapshot sees. Each step gets its own block context on the
// file (the statement's transaction context, the rollback zone for older
// versions, the stamps) and takes the table's share lock for the
// statement, given back when the storage goes with the statement.
//
// Not built yet, and answered as such (kUnderDevelopment): the steps of a
// memory table, and a step that reads through an index.
#include <cstdint>
#include <memory>

#include "server/sql/exec/cached_table_rows.h"
#include "server/sql/exec/planned_block.h"
#include "server/storage/blocks/block_context.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

class CDictionaryManage;
class CLockQueueManage;
class CRollbackZoneManage;
class CTableManage;
class CTimestampManage;
struct CExecuteContext;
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
};

class HostStepStorage final : public IStepStorage {
 public:
  explicit HostStepStorage(const HostStepStorageParts& parts) : parts_(parts) {}
  ~HostStepStorage() override;
  HostStepStorage(const HostStepStorage&) = delete;
  HostStepStorage& operator=(const HostStepStorage&) = delete;

  // kOk; kTableNotFound for a table the dictionary no longer has;
  // kUnderDevelopment as above; kBadArgument past the driver's steps; the
  // table lock's code.
  [[nodiscard]] int32_t StepRows(const PlanTableRecord& step, RowIterator*& rows, IRecordSource*& records) override;

 private:
  struct CachedStep {
    CachedStep(CCacheTableFile& file, CBufferCacheManage* cache, CTableManage& table, const BlockContext& context)
        : scan(file, cache, table, context), records(file, context) {}
    CachedTableScan scan;
    CachedTableRecords records;
  };

  [[nodiscard]] int32_t LockShared(ObjectInfo& object);
  BlockContext ContextFor(CCacheTableFile& file, CTableManage& table) const;

  HostStepStorageParts parts_;
  std::unique_ptr<CachedStep> steps_[QueryDriver::kMaxSteps];
  uint8_t step_count_ = 0;
  // The tables this storage locked, given back at its end.
  ObjectInfo* locked_[QueryDriver::kMaxSteps] = {};
  uint8_t locked_count_ = 0;
};

}  // namespace trelun
