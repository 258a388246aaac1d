// What a start gives back after recovery: storage of a cached table file
// that no table of the catalogue names. A DROP TABLE saves its records
// before it frees the table's entry and blocks, so a kill in between
// leaves an entry whose object is gone; a kill between a drop's Map block
// write and its header's leaves blocks of no owner that no free chain
// links. Nothing can reach them any more (recovery replays statements of
// tables the catalogue holds only, and a replay that needs such a block
// has taken it by now), and without this they stay taken for good.
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "server/storage/cache/cache_table_file.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::MapEntry;

}  // namespace

bool CCacheTableFile::CatalogHolds(int32_t object_id) const {
  return services_.catalog->FindObject(object_id) != nullptr;
}

int32_t CCacheTableFile::FreeChainMembers(uint32_t next, std::vector<bool>* listed) const {
  try {
    listed->assign(next, false);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  for (int32_t k = 0; k < formats::kDataFreeChainClasses; ++k) {
    uint32_t at = FreeChainHead(k);
    for (uint32_t steps = 0; at != 0 && at < next && steps < next && !(*listed)[at]; ++steps) {
      (*listed)[at] = true;
      const std::byte* entry = MapEntryOf(at);
      if (entry == nullptr) break;
      at = BYTE_LAYOUT_LOAD(entry, MapEntry, NextBlockNumber);
    }
  }
  return kOk;
}

int32_t CCacheTableFile::FreeUnnamedStorage(const Context& context, int32_t* entries, int32_t* blocks) {
  *entries = *blocks = 0;
  if (header_ == nullptr || services_.catalog == nullptr) return kOk;
  CSessionCriticalPtr hold(file_lock_, context.session);
  int32_t in_use = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, ObjectCount);
  const auto unnamed = [this](int32_t id) { return !CatalogHolds(id); };
  if (int32_t rc = FreeEntries(context, unnamed, &in_use, entries); rc != kOk) return rc;
  const auto next = BlockNumberEnd();
  std::vector<bool> listed;
  if (int32_t rc = FreeChainMembers(next, &listed); rc != kOk) return rc;
  for (uint32_t number = 1; number < next; ++number) {
    std::byte* entry = MapEntryOf(number);
    if (entry == nullptr || BYTE_LAYOUT_LOAD(entry, MapEntry, BlockNumber) != number) continue;
    const uint32_t owner = BYTE_LAYOUT_LOAD(entry, MapEntry, OwnerTableId);
    if (owner == 0 ? listed[number] : CatalogHolds(static_cast<int32_t>(owner))) continue;
    CTableBlock* block = FindTableBlock(number);
    if (block == nullptr || block->state().chain_mark.load(std::memory_order_acquire) != kNotChained) continue;
    if (int32_t rc = FreeUnchainedBlock(context, number, *block, listed[number]); rc != kOk) return rc;
    ++*blocks;
  }
  if (*entries == 0 && *blocks == 0) return kOk;
  BYTE_LAYOUT_STORE(header_, CachedFileHeader, ObjectCount, in_use);
  MarkHeaderChanged(context.stamp);
  SetFileModified(context);
  Trace("FreeUnnamedStorage", kLogFileFreedDirectoryEntriesObjectsSystem, int{file_number_}, *entries, *blocks);
  return kOk;
}

}  // namespace trelun
