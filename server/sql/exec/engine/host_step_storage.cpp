/*
 * Opens the row iterator and the record reader of each plan step, over a cached or a memory table.
 * StepRows finds the table, decides whether the step's key records can go through one index, takes
 * shared access to the table and appends a step object to steps_, which owns what it hands out.
 * RowLocker and ReleaseStepsAfter work on that same array later, while table locks stay in their
 * own lists until the destructor. Where no index fits, the choice yields a null index with kOk and
 * the step becomes a full scan.
 */
#include "server/sql/exec/engine/host_step_storage.h"

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/session/access_records.h"
#include "core/session/plan_records.h"
#include "core/values/cell/value_cell.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/build_read_gate.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/cached_block_context.h"
#include "server/sql/exec/engine/shared_table_lock.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/storage/cache/table_manage.h"
#include "server/storage/memfile/virtual_memory_file.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

namespace {

CCacheIndexFile* CachedFileOf(const IndexInfo& index) {
  // The file kind is tested first because the cast below is valid for this kind alone; another
  // kind gives null, which StepRows takes as no usable index.
  if (index.m_nFileType != kCachedIndexFileKind || index.m_pIndexFile == nullptr) return nullptr;
  return static_cast<CCacheIndexFile*>(index.m_pIndexFile);
}

bool IsTextKeyType(uint8_t type) {
  const auto value = static_cast<ValueType>(type);
  return value == ValueType::Varchar || value == ValueType::Char || value == ValueType::Clob;
}

// The session's note of a SELECT served by a full scan.
void NoteFullScan(const CExecuteContext* context, uint8_t used) {
  SessionInfo* session = context != nullptr && context->session != nullptr ? SessionOf(context->session) : nullptr;
  if (session != nullptr) session->no_index_used.store(used, std::memory_order_relaxed);
}

}  // namespace

void HostStepStorage::FillPrefixChars(const IndexInfo& index, uint16_t* prefix_chars) {
  // A longer bound is cut to them, so the range holds every key it matches.
  for (int k = 0; k < KeyColumnCount(index); ++k) {
    // The array is 1-based: a text column of length 10 at k = 1 sets prefix_chars[2] to 10.
    // Columns of other types keep the 0 the array started with.
    if (IsTextKeyType(index.m_nKeyType[k])) prefix_chars[k + 1] = index.m_nKeyLength[k];
  }
}

// Clearing the note here drops what an earlier statement left in the session. A step that scans
// sets it to 1, and no later step clears it again.
HostStepStorage::HostStepStorage(const HostStepStorageParts& parts) : parts_(parts) { NoteFullScan(parts.context, 0); }

// Members are destroyed only after this body has run, so the steps are reset by hand; left to
// their own destructors they would outlive the table locks.
HostStepStorage::~HostStepStorage() {
  // The scans let go of their pinned blocks and index locks before the
  // table locks go.
  for (auto& step : steps_) step.reset();
  for (uint8_t i = 0; i < locked_count_; ++i) UnlockTableShared(parts_.context, *locked_[i], parts_.queues);
  // These tables were admitted by EnterReadThrough and hold no share lock, so they must not go
  // through UnlockTableShared.
  for (uint8_t i = 0; i < through_count_; ++i) LeaveReadThrough(*through_[i]);
}

uint32_t HostStepStorage::KeyRecordsOf(const PlanTableRecord& step) {
  // A join key wins over the step's own access. The access field counts as key records only for
  // kAccessIndex; otherwise the answer is 0 and the step scans.
  if (const uint32_t join_key = JoinKeyRecordsOf(step); join_key != 0) return join_key;
  return step.access_kind == kAccessIndex ? step.access : 0;
}

// Records naming index 7, 7, 7 give 7. Records naming 7, 7, 9, or one with id 0, give 0 with kOk,
// which callers read as no single index and not as an error.
int32_t HostStepStorage::IndexIdOfChain(ExprEvaluator& evaluator, uint32_t first, int32_t* index_id) {
  *index_id = 0;
  uint32_t records = 0;
  for (uint32_t handle = first; handle != 0; ++records) {
    const uint8_t* place = evaluator.At(handle, sizeof(IndexAccessRecord));
    // The count ends a chain that loops back on itself: 4097 records pass, and the next one fails
    // with kInvalidExpression.
    if (place == nullptr || records > 4096) return kInvalidExpression;
    const auto record = LoadRecord<IndexAccessRecord>(place);
    if (record.index_id == 0 || (*index_id != 0 && record.index_id != *index_id)) {
      *index_id = 0;
      return kOk;
    }
    *index_id = record.index_id;
    handle = record.next;
  }
  return kOk;
}

int32_t HostStepStorage::TableIndexOfChain(ExprEvaluator& evaluator, uint32_t first, const ObjectInfo& table,
                                           bool (*serves)(const IndexInfo&), IndexInfo*& index) const {
  index = nullptr;
  int32_t index_id = 0;
  if (int32_t code = IndexIdOfChain(evaluator, first, &index_id); code != kOk || index_id == 0) return code;
  IndexInfo* found = parts_.dictionary->FindIndexByID(index_id);
  // An index that is gone, belongs to another table or has no open file leaves index null, so the
  // step scans. The dictionary is not checked here; StepRows and ReadsInKeyOrder do that before
  // they get this far.
  if (found == nullptr || found->m_nObjectID != table.m_nObjectID || found->m_pIndexFile == nullptr) return kOk;
  if (serves(*found)) index = found;
  return kOk;
}

int32_t HostStepStorage::IndexOfChain(ExprEvaluator& evaluator, uint32_t first, const ObjectInfo& table,
                                      IndexInfo*& index) const {
  return TableIndexOfChain(evaluator, first, table, [](const IndexInfo& found) {
    // Only the key kind is judged here. Callers that cast the index file must check its file type
    // themselves, as StepRows and MemoryStepRows do.
    return IsTreeKeyKind(found.m_nIndexType);
  }, index);
}

int32_t HostStepStorage::HashIndexOfChain(ExprEvaluator& evaluator, uint32_t first, const ObjectInfo& table,
                                          IndexInfo*& index) const {
  return TableIndexOfChain(evaluator, first, table, [](const IndexInfo& found) {
    return found.m_nFileType == kMemoryHashFileType && found.m_nKeyPartNum == 2 &&
           (IsHashIntKind(found.m_nIndexType) || IsHashCharKind(found.m_nIndexType));
  }, index);
}

// The checks and the index choice come before LockShared, so a step they refuse takes no lock. The
// pointers handed out lead into the stored step and are valid until ReleaseStepsAfter or the
// destructor resets it.
int32_t HostStepStorage::StepRows(const PlanTableRecord& step, ExprEvaluator& evaluator, RowIterator*& rows,
                                  IRecordSource*& records) {
  rows = nullptr;
  records = nullptr;
  if (parts_.context == nullptr || parts_.dictionary == nullptr) return kNullArgument;
  if (step_count_ >= QueryDriver::kMaxSteps) return kBadArgument;
  ObjectInfo* object = parts_.dictionary->FindObjectByID(step.object_id);
  if (object == nullptr) return kTableNotFound;
  auto* data_file = static_cast<IVirtualMemoryFile*>(object->m_pDataFile);
  if (data_file == nullptr) return kUnderDevelopment;
  if (step.access_kind != kAccessFullScan && step.access_kind != kAccessIndex) return kUnderDevelopment;
  TableRowAccess access;
  const bool known = TableRowsOf(*object, &access);
  // Memory tables branch off before the buffer cache is required, so they work without one.
  if (data_file->GetFileType() == kMemoryDataFileType && known) {
    return MemoryStepRows(step, evaluator, *object, access, rows, records);
  }
  if (data_file->GetFileType() != kCachedTableFileKind) return kUnderDevelopment;
  if (!known || access.cached == nullptr) return kTableNotFound;
  CCacheTableFile* file = access.cached;
  auto* table = static_cast<CTableManage*>(access.manager);
  if (parts_.cache == nullptr) return kNoBufferCache;
  IndexInfo* index = nullptr;
  CCacheIndexFile* index_file = nullptr;
  const uint32_t key_records = KeyRecordsOf(step);
  if (key_records != 0 && parts_.index_keys != nullptr) {
    if (int32_t code = IndexOfChain(evaluator, key_records, *object, index); code != kOk) return code;
    index_file = index != nullptr ? CachedFileOf(*index) : nullptr;
    // Dropping the index along with its file keeps the two in step: past this point a non-null
    // index means index_file can be dereferenced.
    if (index_file == nullptr) index = nullptr;
  }
  if (int32_t code = LockShared(*object); code != kOk) return code;
  auto& made = steps_[step_count_];
  made.reset(new (std::nothrow) CachedStep(*file, parts_.cache, *table, ContextFor(access), *object));
  if (made == nullptr) return kOutOfMemory;
  // The step is counted before its index is made, so if that allocation fails the step can still
  // be released by mark.
  ++step_count_;
  records = &made->records();
  if (index == nullptr) {
    NoteFullScan(parts_.context, 1);
    rows = &made->scan();
    return kOk;
  }
  IndexFileContext index_context;
  index_context.session = parts_.context->session;
  index_context.stamp = parts_.context->stamp;
  made->index.reset(new (std::nothrow) CachedIndexStep(*index_file, *parts_.index_keys, *index, index_context,
                                                       parts_.hooks, evaluator, key_records, *file,
                                                       ContextFor(access), *object));
  if (made->index == nullptr) return kOutOfMemory;
  rows = &made->index->rows();
  return kOk;
}

KeyOrderRead HostStepStorage::ReadsInKeyOrder(const PlanTableRecord& step, ExprEvaluator& evaluator,
                                              int32_t columns) const {
  // When a join key replaces the step's own access, the rows come by the join key, and the order
  // of the access says nothing about them.
  if (parts_.dictionary == nullptr || parts_.index_keys == nullptr || step.access_kind != kAccessIndex ||
      KeyRecordsOf(step) != step.access) {
    return KeyOrderRead::kNone;
  }
  const ObjectInfo* object = parts_.dictionary->FindObjectByID(step.object_id);
  if (object == nullptr) return KeyOrderRead::kNone;
  IndexInfo* index = nullptr;
  // A failed lookup also answers kNone: the caller then just cannot rely on the order.
  if (IndexOfChain(evaluator, step.access, *object, index) != kOk || index == nullptr) return KeyOrderRead::kNone;
  if (!OrderedIndexKind(*index) || columns > KeyColumnCount(*index)) return KeyOrderRead::kNone;
  KeyOrderRead read = KeyOrderRead::kExact;
  // The answer only gets weaker along the columns. If column 0 is an integer whose nulls share the
  // smallest key, read becomes kNullsAmongSmallest; a text column 1 of that sort makes it
  // kNullsUnplaced, and a further integer column leaves it there. A partial key column ends the
  // search with kNone.
  for (int32_t k = 0; k < columns; ++k) {
    if (PartialKeyColumn(*object, *index, k)) return KeyOrderRead::kNone;
    if (!NullSharesSmallestKey(*object, *index, k)) continue;
    if (!IntegerKeyColumn(*object, *index, k)) {
      read = KeyOrderRead::kNullsUnplaced;
    } else if (read == KeyOrderRead::kExact) {
      read = KeyOrderRead::kNullsAmongSmallest;
    }
  }
  return read;
}

IRowLocker* HostStepStorage::RowLocker(const IRecordSource* records, int32_t wait_seconds) {
  if (parts_.waits == nullptr || records == nullptr) return nullptr;
  for (uint8_t i = 0; i < step_count_; ++i) {
    TableStep& step = *steps_[i];
    if (&step.records() != records) continue;
    if (step.locker == nullptr) {
      // The waits go into a copy, so the step's own context stays as it was. The locker is made
      // once, so wait_seconds of a later call for the same step has no effect.
      BlockContext context = step.context;
      context.waits = parts_.waits;
      step.locker.reset(new (std::nothrow)
                            CachedRowLocker(step.file, context, step.object, step.records(), wait_seconds));
    }
    return step.locker.get();
  }
  return nullptr;
}

// With three steps and mark 1, steps 2 and 1 go, newest first, and step 0 stays. A mark at or
// above the count does nothing.
void HostStepStorage::ReleaseStepsAfter(uint32_t mark) {
  while (step_count_ > mark) steps_[--step_count_].reset();
}

// A table read twice in one statement is locked once.
int32_t HostStepStorage::LockShared(ObjectInfo& object) {
  for (uint8_t i = 0; i < locked_count_; ++i) {
    if (locked_[i] == &object) return kOk;
  }
  for (uint8_t i = 0; i < through_count_; ++i) {
    if (through_[i] == &object) return kOk;
  }
  // Room is checked before either kind of access is taken, since a lock that could not be listed
  // would never be given back.
  if (locked_count_ >= QueryDriver::kMaxSteps || through_count_ >= QueryDriver::kMaxSteps) return kBadArgument;
  if (parts_.reads_through_builds && EnterReadThrough(object)) {
    through_[through_count_++] = &object;
    return kOk;
  }
  const int32_t code = LockTableShared(parts_.context, object, parts_.queues, parts_.stop, parts_.lock_wait_ms);
  if (code != kOk) return code;
  // Listed only after the lock succeeded, so the destructor does not unlock a table that was never
  // locked.
  locked_[locked_count_++] = &object;
  return kOk;
}

BlockContext HostStepStorage::ContextFor(const TableRowAccess& access) const {
  CachedBlockParts parts;
  parts.context = parts_.context;
  parts.zone = parts_.zone;
  parts.stamps = parts_.stamps;
  return TableBlockContext(parts, access);
}

// A memory table's step: its key ranges through a memory B-tree index,
// anything else by a full scan of the table.
int32_t HostStepStorage::MemoryStepRows(const PlanTableRecord& step, ExprEvaluator& evaluator, ObjectInfo& object,
                                        const TableRowAccess& access, RowIterator*& rows, IRecordSource*& records) {
  IndexInfo* index = nullptr;
  const uint32_t key_records = KeyRecordsOf(step);
  if (key_records != 0 && parts_.index_keys != nullptr) {
    if (int32_t code = IndexOfChain(evaluator, key_records, object, index); code != kOk) return code;
    if (index != nullptr && index->m_nFileType != kMemoryBTreeFileType) index = nullptr;
  }
  IndexInfo* hash = nullptr;
  // A hash index is looked for only when no memory B-tree serves the chain, so index and hash are
  // never both set.
  if (index == nullptr && key_records != 0 && parts_.index_keys != nullptr) {
    if (int32_t code = HashIndexOfChain(evaluator, key_records, object, hash); code != kOk) return code;
  }
  if (int32_t code = LockShared(object); code != kOk) return code;
  auto& made = steps_[step_count_];
  made.reset(new (std::nothrow) MemoryStep(access, ContextFor(access), object));
  if (made == nullptr) return kOutOfMemory;
  ++step_count_;
  records = &made->records();
  IndexFileContext index_context;
  index_context.session = parts_.context->session;
  index_context.stamp = parts_.context->stamp;
  if (hash != nullptr) {
    // The casts rest on HashIndexOfChain, which accepts only indexes of kMemoryHashFileType.
    auto* file = static_cast<CMemoryHashFile*>(static_cast<CBaseIndexFile*>(hash->m_pIndexFile));
    // The hash step keeps the table's full scan at hand, which lives in the same step object; this
    // path does not note a full scan in the session.
    made->index.reset(new (std::nothrow) HashStep(*file, *hash, index_context, evaluator, key_records, made->scan()));
    if (made->index == nullptr) return kOutOfMemory;
    rows = &made->index->rows();
    return kOk;
  }
  if (index == nullptr) {
    NoteFullScan(parts_.context, 1);
    rows = &made->scan();
    return kOk;
  }
  // The cast holds because an index of another file type than kMemoryBTreeFileType was set to null
  // above.
  made->index.reset(new (std::nothrow) MemoryIndexStep(*static_cast<CMemoryBTreeFile*>(static_cast<CBaseIndexFile*>(index->m_pIndexFile)),
                                                       *parts_.index_keys, *index, index_context, parts_.hooks,
                                                       evaluator, key_records, *access.rows, ContextFor(access),
                                                       object));
  if (made->index == nullptr) return kOutOfMemory;
  rows = &made->index->rows();
  return kOk;
}

}  // namespace trelun
