#include "server/host/host_step_storage.h"

#include "core/common/result_codes.h"
#include "core/session/plan_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/memfile/virtual_memory_file.h"
#include "server/host/cached_block_context.h"
#include "server/host/shared_table_lock.h"
#include "server/storage/transaction/table_manage.h"
#include "server/system/execute_context.h"

namespace trelun {

HostStepStorage::~HostStepStorage() {
  // The scans let go of their pinned blocks before the locks go.
  for (auto& step : steps_) step.reset();
  for (uint8_t i = 0; i < locked_count_; ++i) UnlockTableShared(parts_.context, *locked_[i], parts_.queues);
}

int32_t HostStepStorage::StepRows(const PlanTableRecord& step, RowIterator*& rows, IRecordSource*& records) {
  rows = nullptr;
  records = nullptr;
  if (parts_.context == nullptr || parts_.dictionary == nullptr) return kNullArgument;
  if (step_count_ >= QueryDriver::kMaxSteps) return kBadArgument;
  ObjectInfo* object = parts_.dictionary->FindObjectByID(step.object_id);
  if (object == nullptr) return kTableNotFound;
  auto* data_file = static_cast<IVirtualMemoryFile*>(object->m_pDataFile);
  if (data_file == nullptr || data_file->GetFileType() != kCachedTableFileKind) return kUnderDevelopment;
  if (step.access_kind != kAccessFullScan) return kUnderDevelopment;
  auto* file = dynamic_cast<CCacheTableFile*>(data_file);
  auto* table = dynamic_cast<CTableManage*>(static_cast<IVirtualObjectManage*>(object->m_pObjectManage));
  if (file == nullptr || table == nullptr) return kTableNotFound;
  if (parts_.cache == nullptr) return kNoBufferCache;
  if (int32_t code = LockShared(*object); code != kOk) return code;
  auto& made = steps_[step_count_];
  made.reset(new (std::nothrow) CachedStep(*file, parts_.cache, *table, ContextFor(*file, *table)));
  if (made == nullptr) return kOutOfMemory;
  ++step_count_;
  rows = &made->scan;
  records = &made->records;
  return kOk;
}

// A table read twice in one statement is locked once.
int32_t HostStepStorage::LockShared(ObjectInfo& object) {
  for (uint8_t i = 0; i < locked_count_; ++i) {
    if (locked_[i] == &object) return kOk;
  }
  if (locked_count_ >= QueryDriver::kMaxSteps) return kBadArgument;
  const int32_t code = LockTableShared(parts_.context, object, parts_.queues, parts_.stop, parts_.lock_wait_ms);
  if (code != kOk) return code;
  locked_[locked_count_++] = &object;
  return kOk;
}

BlockContext HostStepStorage::ContextFor(CCacheTableFile& file, CTableManage& table) const {
  CachedBlockParts parts;
  parts.context = parts_.context;
  parts.zone = parts_.zone;
  parts.stamps = parts_.stamps;
  return CachedBlockContext(parts, file, table);
}

}  // namespace trelun
