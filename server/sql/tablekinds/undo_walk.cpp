// ROLLBACK and ROLLBACK TO SAVEPOINT: the session's undo chain walked from
// its newest group back to the first group of the target statement, each
// recorded row change and its keys undone.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/undo_rows.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {
namespace {

constexpr uint8_t kCompanionEntry = 3;

// The items behind a group entry; they run on into the following chunks.
class UndoItemCursor {
 public:
  UndoItemCursor(const CUndoChain& chain, int32_t group_link) {
    const auto id = static_cast<uint16_t>(static_cast<uint32_t>(group_link) >> 16);
    for (const uint8_t* chunk = chain.first_chunk(); chunk != nullptr; chunk = CUndoChain::NextChunk(chunk)) {
      if (CUndoChain::ChunkId(chunk) != id) continue;
      m_chunk = chunk;
      m_offset = static_cast<uint16_t>(group_link) + static_cast<uint32_t>(kUndoEntrySize);
      break;
    }
  }
  // The next item, or false when the chain ends first.
  bool Next(UndoItemEntry* item) {
    while (m_chunk != nullptr && m_offset + kUndoEntrySize > CUndoChain::ChunkUsed(m_chunk)) {
      m_chunk = CUndoChain::NextChunk(m_chunk);
      m_offset = kUndoFirstEntry;
    }
    if (m_chunk == nullptr) return false;
    std::memcpy(item, m_chunk + m_offset, sizeof *item);
    m_offset += kUndoEntrySize;
    return true;
  }

 private:
  const uint8_t* m_chunk = nullptr;
  uint32_t m_offset = 0;
};

const IndexInfo* IndexById(const ObjectInfo* table, int32_t id) {
  for (const IndexInfo* index = table != nullptr ? table->m_pIndexList : nullptr; index != nullptr;
       index = index->m_pNext) {
    if (index->m_nIndexID == id) return index;
  }
  return nullptr;
}

void LogUndoFailure(const UndoItemEntry& item, int32_t index, int32_t code) {
  Trace("UndoByUndoManager", kLogUndoFailedRecordDataID,
        static_cast<long long>(item.RowKey), item.ChangeKind, index, code);
}

// The index step kinds whose work an undo of `change` takes back, in order.
struct UndoKinds {
  StepKind kinds[2];
  int count;
};
UndoKinds KindsOf(UndoChange change) {
  switch (change) {
    case UndoChange::kInserted:
      return {{StepKind::kInsertIndex, StepKind::kEmpty}, 1};
    case UndoChange::kDeleted:
      return {{StepKind::kDeleteIndex, StepKind::kEmpty}, 1};
    default:
      return {{StepKind::kUpdateInsertIndex, StepKind::kUpdateDeleteIndex}, 2};
  }
}

class UndoWalk {
 public:
  UndoWalk(CExecuteContext& context, IUndoRows& undo) : m_context(context), m_undo(undo) {}

  // Undoes one item. kOk also when a part failed (logged, m_incomplete).
  [[nodiscard]] int32_t Item(const UndoItemEntry& item, uint16_t step) {
    if (item.ChangeKind < 1 || item.ChangeKind > 3) return kUnderDevelopment;
    const auto change = static_cast<UndoChange>(item.ChangeKind);
    const auto data_id = static_cast<uint64_t>(item.RowKey);
    RecordView current;
    RecordView saved;
    uint64_t place = data_id;
    uint64_t saved_at = data_id;
    if (change != UndoChange::kDeleted) {
      if (const int32_t code = m_undo.ReadVersion(m_context, data_id, RowVersionKind::kCurrent, step, &current, &place);
          code != kOk) {
        return code == kRollbackTimestampFailed ? kOk : code;
      }
    }
    if (change != UndoChange::kInserted) {
      if (const int32_t code = m_undo.ReadVersion(m_context, data_id, RowVersionKind::kSaved, step, &saved, &saved_at);
          code != kOk) {
        return code == kRollbackTimestampFailed ? kOk : code;
      }
    }
    // An update that moved the row: it goes back, and its keys with it.
    if (change == UndoChange::kUpdated && place != data_id) return Move(item, place, saved, current);
    if (item.Related != 0) {
      const IndexInfo* index = IndexById(m_context.current_object, item.Value);
      if (index == nullptr) {
        Trace("UndoByUndoManager", kLogFailedGetIndexIndexId, item.Value);
        return kOk;
      }
      Keys(item, change, *index, saved, current);
      return kOk;
    }
    if (const int32_t code = m_undo.UndoRow(m_context, data_id, change, step); code != kOk) {
      LogUndoFailure(item, 0, code);
      m_incomplete = true;
    }
    for (const IndexInfo* index = m_context.current_object != nullptr ? m_context.current_object->m_pIndexList
                                                                        : nullptr;
         index != nullptr; index = index->m_pNext) {
      Keys(item, change, *index, saved, current);
    }
    return kOk;
  }

  bool incomplete() const { return m_incomplete; }

 private:
  // The row lies at `place`, its keys name it there: it goes back to the
  // row the item names. Every key moves, equal or not, as the row's place
  // is part of its key entries.
  [[nodiscard]] int32_t Move(const UndoItemEntry& item, uint64_t place, RecordView saved, RecordView current) {
    const auto data_id = static_cast<uint64_t>(item.RowKey);
    if (item.Related == 0) {
      if (const int32_t code = m_undo.UndoMove(m_context, data_id, place); code != kOk) {
        LogUndoFailure(item, 0, code);
        m_incomplete = true;
      }
    }
    for (const IndexInfo* index = m_context.current_object != nullptr ? m_context.current_object->m_pIndexList
                                                                        : nullptr;
         index != nullptr; index = index->m_pNext) {
      if (item.Related != 0 && index->m_nIndexID != item.Value) continue;
      // An empty other image makes the key change whatever it holds.
      MovedKey(item, m_undo.UndoIndexChange(m_context, place, StepKind::kUpdateInsertIndex, *index, {}, current),
               *index);
      MovedKey(item, m_undo.UndoIndexChange(m_context, data_id, StepKind::kUpdateDeleteIndex, *index, saved, {}),
               *index);
    }
    return kOk;
  }
  void MovedKey(const UndoItemEntry& item, int32_t code, const IndexInfo& index) {
    if (code == kOk) return;
    LogUndoFailure(item, index.m_nIndexID, code);
    m_incomplete = true;
  }

  void Keys(const UndoItemEntry& item, UndoChange change, const IndexInfo& index, RecordView saved,
            RecordView current) {
    const UndoKinds kinds = KindsOf(change);
    for (int k = 0; k < kinds.count; ++k) {
      const int32_t code = m_undo.UndoIndexChange(m_context, static_cast<uint64_t>(item.RowKey), kinds.kinds[k],
                                                  index, saved, current);
      if (code != kOk) {
        LogUndoFailure(item, index.m_nIndexID, code);
        m_incomplete = true;
      }
    }
  }

  CExecuteContext& m_context;
  IUndoRows& m_undo;
  bool m_incomplete = false;
};

}  // namespace

int32_t CCommonMemObject::ExecuteUndoByUndoManager(CExecuteContext& context, uint16_t position) {
  if (context.services == nullptr || context.services->undo_rows == nullptr) return kNullArgument;
  IUndoRows& undo = *context.services->undo_rows;
  CUndoChain* chain = undo.Chain(context);
  if (chain == nullptr) return kNullArgument;
  const TakingBackScope taking_back(context.session);
  UndoWalk walk(context, undo);
  for (int32_t link = chain->current_group_link(); link != 0;) {
    const UndoGroupEntry* group = chain->GroupAt(link);
    if (group == nullptr) return kFailed;
    UndoGroupEntry entry;
    std::memcpy(&entry, group, sizeof entry);
    if (entry.StatementStep < position) {
      chain->RewindTo(link);
      return walk.incomplete() ? kStatementRevertIncomplete : kOk;
    }
    // A stop leaves the chain at the group it could not finish: the groups
    // after it are undone and must not be undone again.
    const auto stop = [&](int32_t code) {
      chain->RewindTo(link);
      return code;
    };
    // Groups are written in chain order, so each names an earlier one; a
    // chain loaded from elsewhere that does not is damaged (and could loop).
    if (entry.PreviousGroup != 0 && static_cast<uint32_t>(entry.PreviousGroup) >= static_cast<uint32_t>(link)) {
      return stop(kFailed);
    }
    if (const int32_t code = undo.BindObject(context, entry.ObjectId, entry.ObjectByte == kCompanionEntry);
        code != kOk) {
      return stop(code);
    }
    UndoItemCursor items(*chain, link);
    for (int32_t i = 0; i < entry.ItemCount; ++i) {
      UndoItemEntry item;
      if (!items.Next(&item)) return stop(kFailed);
      if (const int32_t code = walk.Item(item, entry.StatementStep); code != kOk) return stop(code);
    }
    link = entry.PreviousGroup;
  }
  // Every group was undone: nothing is left for a later rollback.
  chain->RewindTo(0);
  return walk.incomplete() ? kStatementRevertIncomplete : kOk;
}

}  // namespace trelun
