// COUNT(*) of a whole table through its row-counting index: the step is
// made as an index step over no range (the table's share lock, the
// statement's block and index contexts), and its source counts the keys.
#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/plan_records.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/host_step_storage.h"
#include "server/sql/exec/engine/row_counting_index.h"
#include "server/storage/memfile/virtual_memory_file.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {

// Answers in two ways: an error code, or kOk with `made` telling whether there is a step. kOk with
// `made` null means this table or index cannot be counted here, and CountTableRows then leaves
// `counted` false. The caller has already checked that `step_count_` is below
// QueryDriver::kMaxSteps, which the slot access below relies on.
int32_t HostStepStorage::MakeCountStep(ObjectInfo& object, IndexInfo& index, ExprEvaluator& evaluator,
                                       TableStep*& made) {
  made = nullptr;
  auto* data_file = static_cast<IVirtualMemoryFile*>(object.m_pDataFile);
  TableRowAccess access;
  if (data_file == nullptr || !TableRowsOf(object, &access)) return kOk;
  const bool memory = data_file->GetFileType() == kMemoryDataFileType;
  // A cached table needs its row access and the host's cache as well as the file kind, because
  // CachedStep is built from both.
  const bool cached = data_file->GetFileType() == kCachedTableFileKind && access.cached != nullptr &&
                      parts_.cache != nullptr;
  // A table's keys live in the index file kind of its rows' file.
  if (!(memory && index.m_nFileType == kMemoryBTreeFileType) &&
      !(cached && index.m_nFileType == kCachedIndexFileKind)) {
    return kOk;
  }
  // The lock comes after every test that can decline, so a table that cannot be counted takes no
  // lock here, and before any step is built on the table's rows.
  if (int32_t code = LockShared(object); code != kOk) return code;
  auto& step = steps_[step_count_];
  if (memory) {
    step.reset(new (std::nothrow) MemoryStep(access, ContextFor(access), object));
  } else {
    step.reset(new (std::nothrow) CachedStep(*access.cached, parts_.cache, *static_cast<CTableManage*>(access.manager),
                                             ContextFor(access), object));
  }
  if (step == nullptr) return kOutOfMemory;
  // The slot counts as used only once it holds a step. With two steps open, the new one sits in
  // steps_[2] and the count becomes 3. If the index part then fails to allocate, the row step
  // stays in its counted slot while the error goes up.
  ++step_count_;
  IndexFileContext index_context;
  index_context.session = parts_.context->session;
  index_context.stamp = parts_.context->stamp;
  if (memory) {
    auto* file = static_cast<CMemoryBTreeFile*>(static_cast<CBaseIndexFile*>(index.m_pIndexFile));
    step->index.reset(new (std::nothrow) MemoryIndexStep(*file, *parts_.index_keys, index, index_context,
                                                         parts_.hooks, evaluator, 0, *access.rows,
                                                         ContextFor(access), object));
  } else {
    auto* file = static_cast<CCacheIndexFile*>(index.m_pIndexFile);
    step->index.reset(new (std::nothrow) CachedIndexStep(*file, *parts_.index_keys, index, index_context,
                                                         parts_.hooks, evaluator, 0, *access.cached,
                                                         ContextFor(access), object));
  }
  if (step->index == nullptr) return kOutOfMemory;
  made = step.get();
  return kOk;
}

// `count` means something only when `counted` is true. kOk with `counted` false sends the block
// down its ordinary path, while an error code ends the attempt.
int32_t HostStepStorage::CountTableRows(const PlanTableRecord& step, ExprEvaluator& evaluator, uint32_t hints,
                                        bool& counted, uint64_t& count) {
  counted = false;
  count = 0;
  if (parts_.context == nullptr || parts_.dictionary == nullptr || parts_.index_keys == nullptr) return kOk;
  // Only a full scan qualifies, since another access kind may read just part of the table.
  if (step.access_kind != kAccessFullScan || step_count_ >= QueryDriver::kMaxSteps) return kOk;
  ObjectInfo* object = parts_.dictionary->FindObjectByID(step.object_id);
  if (object == nullptr) return kOk;  // the scan tells
  IndexInfo* index = RowCountingIndex(*object, evaluator, hints);
  if (index == nullptr) return kOk;
  TableStep* made = nullptr;
  if (int32_t code = MakeCountStep(*object, *index, evaluator, made); code != kOk) {
    return code;
  }
  IndexRangeSource* source = made != nullptr ? made->index->ranges() : nullptr;
  if (source == nullptr) return kOk;
  // Without a snapshot low stamp no leaf is trusted: every key's row is read.
  const SessionTransaction* session = parts_.context->session;
  // With no session the low stamp is 0, the value that makes CountRows read each key's row.
  const int64_t low = session != nullptr ? session->snapshot.low : 0;
  if (int32_t code = source->CountRows(made->records(), low, count); code != kOk) return code;
  // Set last, so a failed CountRows never leaves a partial figure marked as usable.
  counted = true;
  return kOk;
}

}  // namespace trelun
