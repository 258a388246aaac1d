/*
 * Collects 64-bit data ids and hands them back in arrival order, in ascending order without
 * repeats, or in ORDER BY order. Ids come in through AddDataID or AddRow, and are read with
 * MoveFirstId and then NextDataID until it reports no more. The sorted_ flag picks the store for
 * adding and for reading, so it has to stay the same between the two. ORDER BY rows gather in
 * sort_set_ and become readable only after BuildSortList has moved their ids into the plain list.
 */
#include "server/sql/exec/simple_data_id_set.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"

namespace trelun {
namespace {

// The sorted set orders BIGINT cells as signed numbers; a data id with its
// top bit flipped orders as the unsigned id does.
constexpr uint64_t kOrderFlip = uint64_t{1} << 63;
const uint8_t kAscendingId[1] = {CSortRowSet::kAscending};

}  // namespace

CSimpleDataID::~CSimpleDataID() = default;

int32_t CSimpleDataID::AddRow(const RowSlot* slots, const uint64_t* data_ids) {
  if (data_ids == nullptr) return kOk;
  if (!ordered_) return AddDataID(data_ids[0]);
  // The ids of ordered rows are read from the list that BuildSortList fills, so reading must not
  // turn to id_set_.
  sorted_ = false;
  // BuildSortList takes exactly one eight-byte id from each entry, so a combination of several ids
  // is refused.
  if (DataIdWords() != 1) return kBadArgument;
  ValueCell* row = NewRow();
  if (row == nullptr) return NoMemory();
  int32_t code = EvaluateSelectRow(slots, data_ids, row, nullptr, true);
  // Runs before the insert and also after a failed evaluation, so nothing the kept row needs may
  // live in key_pool_.
  key_pool_.Reset();
  if (code == kOk) code = InsertOutputRow(sort_set_, row, data_ids, SortInsertMode::kOrdered, nullptr, nullptr);
  if (code == kOk) ++row_count_;
  return code;
}

int32_t CSimpleDataID::AddDataID(uint64_t data_id) {
  const int32_t code = StoreDataID(data_id);
  // The id is stored whether or not its block could be asked for.
  if (code == kOk && prefetcher_ != nullptr) (void)PrefetchCacheBlock(data_id);
  return code;
}

void CSimpleDataID::SetCacheTable(IBlockPrefetcher* table) {
  prefetcher_ = table;
  // The remembered blocks were asked of the previous prefetcher; kept, they would suppress
  // requests the new one has not seen.
  recent_count_ = 0;
}

int32_t CSimpleDataID::PrefetchCacheBlock(uint64_t data_id) {
  if (prefetcher_ == nullptr) return kNullArgument;
  // Data id 0x0000000500000007 lies in block 5.
  const auto block = static_cast<uint32_t>(data_id >> 32);
  for (uint32_t k = 0; k < recent_count_; ++k) {
    if (recent_[k] == block) return kOk;
  }
  // Nothing is replaced once eight blocks are noted: a ninth is asked for each time it comes. A
  // block is noted before its request, so a failed request is not repeated for it.
  if (recent_count_ < kRecentBlocks) recent_[recent_count_++] = block;
  return prefetcher_->PrefetchBlock(block);
}

// In sorted mode the id is stored with its top bit flipped. Id 1 becomes the lowest signed value
// plus one and id 0x8000000000000000 becomes 0, so 1 still comes first; NextDataID flips the bit
// back.
int32_t CSimpleDataID::StoreDataID(uint64_t data_id) {
  if (!sorted_) return AppendToList(data_id);
  if (!set_ready_) {
    if (int32_t code = id_set_.InitPlain(&pool_, 1, kAscendingId, nullptr, nullptr, 0); code != kOk) return code;
    // Set only after InitPlain succeeds, so a failed start is tried again with the next id.
    set_ready_ = true;
  }
  auto* cell = static_cast<ValueCell*>(values_pool_.Alloc(sizeof(ValueCell)));
  if (cell == nullptr) return NoMemory();
  *cell = BigintCell(static_cast<int64_t>(data_id ^ kOrderFlip));
  SortInsertRequest request;
  request.row = cell;
  request.mode = SortInsertMode::kUnique;
  bool found = false;
  SortEntry* entry = nullptr;
  const int32_t code = id_set_.Insert(request, &found, &entry);
  return code == kOutOfMemory ? NoMemory() : code;
}

int32_t CSimpleDataID::AppendToList(uint64_t data_id) {
  if (!list_ready_) {
    // Copy mode matters because AddRow is given the address of a parameter that is gone after the
    // return.
    id_list_.Configure(&pool_, CRowBuffer::kModeCopy, sizeof(uint64_t), CSortRowSet::kPlainPageSize / sizeof(uint64_t));
    list_ready_ = true;
  }
  const int32_t code = id_list_.AddRow(nullptr, &data_id);
  if (code == kOutOfMemory) return NoMemory();
  mode_ = StorageMode::kDataIdList;
  return code;
}

int32_t CSimpleDataID::BuildSortList() {
  // An empty ORDER BY result also answers kNullArgument, so callers must expect that code when no
  // row was added.
  if (!ordered_ || sort_set_.Count() == 0) return kNullArgument;
  // Building again replaces the earlier list instead of appending to it.
  if (list_ready_) id_list_.Reset();
  if (int32_t code = sort_set_.StartWalk(); code != kOk) return code == kOutOfMemory ? NoMemory() : code;
  while (true) {
    void* row = nullptr;
    void* keys = nullptr;
    if (int32_t code = GetNextSortedEntry(sort_set_, &row, &keys); code != kOk) return code;
    if (row == nullptr) return kOk;
    uint64_t data_id = 0;
    // The keys of an entry are the data id words that AddRow passed in with the row.
    std::memcpy(&data_id, keys, sizeof data_id);
    if (int32_t code = AppendToList(data_id); code != kOk) return code;
  }
}

int32_t CSimpleDataID::MoveFirstId() {
  // A sorted set that never received an id has nothing to walk; NextDataID then reports the end at
  // once.
  if (sorted_) return set_ready_ ? id_set_.StartWalk() : kOk;
  id_list_.RewindRead();
  return kOk;
}

// `*data_id` is written only when `*more` becomes true; at the end or on failure it keeps its old
// value.
int32_t CSimpleDataID::NextDataID(uint64_t* data_id, bool* more) {
  *more = false;
  if (sorted_) {
    if (!set_ready_) return kOk;
    void* row = nullptr;
    void* keys = nullptr;
    if (int32_t code = GetNextSortedEntry(id_set_, &row, &keys); code != kOk) return code;
    if (row == nullptr) return kOk;
    *data_id = static_cast<uint64_t>(static_cast<const ValueCell*>(row)->Bigint()) ^ kOrderFlip;
    *more = true;
    return kOk;
  }
  const void* key = nullptr;
  const void* value = nullptr;
  if (!list_ready_) return kOk;
  if (int32_t code = id_list_.NextRow(&key, &value); code != kOk) return code;
  if (key == nullptr) return kOk;
  std::memcpy(data_id, key, sizeof *data_id);
  *more = true;
  return kOk;
}

void CSimpleDataID::Reset() {
  Unconfigure(id_set_);
  id_list_.Reset();
  CDataIDContainer::Reset();
  sorted_ = false;
  // With both flags down, the next id sets its store up again before using it.
  list_ready_ = false;
  set_ready_ = false;
  SetCacheTable(nullptr);
}

}  // namespace trelun
