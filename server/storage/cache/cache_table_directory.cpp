// The object directory of a cached table file: entries made for new
// tables (two for a graph-node object), found, emptied and freed; a
// dropped or emptied table's blocks go back to the free chains of their
// size classes after their cache copies are let go; usage and statistics.
#include <algorithm>
#include <cstring>
#include <functional>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/shared_stamp.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/cache/cached_file_growth.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::MapEntry;
using formats::TableObjectEntry;

// Entries added at a time when the directory is full, so that a run of table creations does not
// grow it at each one.
constexpr int32_t kDirectoryGrowth = 511;
// Longest free-space chain the statistics count.
constexpr int32_t kCountedChainLimit = 999999;

}  // namespace

// Finds the first run of adjacent entries whose object id is 0. With entries 0 and 2 free and 1
// taken, a search for two passes over both. The last start tried is max - needed, so the run
// cannot reach past the directory's end.
int32_t CCacheTableFile::FindFreeEntries(int32_t needed, int32_t* index) {
  const int32_t max = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, MaxObjectCount);
  for (int32_t i = 0; i + needed <= max; ++i) {
    bool free = true;
    for (int32_t k = 0; k < needed && free; ++k) {
      std::byte* entry = DirectoryEntry(i + k);
      if (entry == nullptr) return kFailed;
      free = BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectId) == 0;
    }
    if (free) {
      *index = i;
      return kOk;
    }
  }
  return kFailed;
}

// The argument is the new total of entries, not the increase. Whatever goes wrong in growing, the
// caller sees kObjectsInFileFull.
int32_t CCacheTableFile::GrowDirectory(int32_t needed) {
  if (services_.space == nullptr) return kObjectsInFileFull;
  CachedFileAccess access{services_.cache->region(), header_, file_number_, &file_lock_};
  return trelun::SetFileMaxObjectNum(access, *services_.space, needed) == kOk ? kOk : kObjectsInFileFull;
}

int32_t CCacheTableFile::AddObjectEntry(const Context& context, int32_t object_id, uint8_t kind, int64_t counter_b,
                                        CTableManage** manager, CTableManage** companion) {
  *manager = nullptr;
  if (companion != nullptr) *companion = nullptr;
  if (header_ == nullptr) return kNullArgument;
  // Held to the end: the free entries found below stay free, and the count read next stays true,
  // only while nobody else changes the directory.
  CSessionCriticalPtr hold(file_lock_, context.session);
  const int32_t needed = kind == kGraphNodeKind ? 2 : 1;
  int32_t in_use = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, ObjectCount);
  // An object id is the catalogue's and names one table: an entry of it
  // here already was left by a creation of the same id that a crash cut
  // short (the id is handed out again after the restart). A second entry
  // would give the table two sets of chains, which its statements and a
  // TRUNCATE or DROP would each find a different one of.
  if (int32_t rc = FreeLeftoverEntries(context, object_id, &in_use); rc != kOk) return rc;
  const int32_t max = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, MaxObjectCount);
  // True when in_use + needed would exceed max. With max 511, 510 in use and two needed, 510 + 2 -
  // 1 = 511 reaches max and the directory grows to 1022; with one needed, 510 stays below it and
  // nothing grows.
  if (in_use + needed - 1 >= max) {
    if (int32_t rc = GrowDirectory(max + kDirectoryGrowth); rc != kOk) return rc;
  }
  int32_t index = 0;
  if (int32_t rc = FindFreeEntries(needed, &index); rc != kOk) return rc;
  ObjectInfo* object = services_.catalog != nullptr ? services_.catalog->FindObject(object_id) : nullptr;
  for (int32_t k = 0; k < needed; ++k) {
    std::byte* entry = DirectoryEntry(index + k);
    // A freed entry still has its old kind and CounterB, which ClearEntry leaves alone, so the
    // whole entry is zeroed before it is filled.
    std::memset(entry, 0, sizeof(TableObjectEntry));
    BYTE_LAYOUT_STORE(entry, TableObjectEntry, ObjectId, object_id);
    BYTE_LAYOUT_STORE(entry, TableObjectEntry, ObjectKind, k == 0 ? kind : kRelationCompanionKind);
    BYTE_LAYOUT_STORE(entry, TableObjectEntry, CounterB, k == 0 ? counter_b : int64_t{0});
    ObjectInfo* target = object == nullptr ? nullptr : k == 0 ? object : object->m_pCompanion;
    CTableManage* made = nullptr;
    if (int32_t rc = MakeManager(target, entry, &made); rc != kOk) {
      // The entry of the failing step already carries the object id, so the undo includes k
      // itself. Otherwise the directory would hold an id that ObjectCount does not cover.
      for (int32_t undo = 0; undo <= k; ++undo) ClearEntry(DirectoryEntry(index + undo), false);
      return rc;
    }
    if (k == 0) {
      *manager = made;
    } else if (companion != nullptr) {
      *companion = made;
    }
  }
  // Stored only after each manager has been made. The leftovers freed above are already taken off
  // in_use, so this one store accounts for them as well.
  BYTE_LAYOUT_STORE(header_, CachedFileHeader, ObjectCount, in_use + needed);
  // HasObject looks no further than this index, so it has to cover the last of the new entries.
  highest_index_ = std::max(highest_index_, index + needed - 1);
  SetFileModified(context);
  return kOk;
}

// Setting the id to 0 is what frees an entry for FindFreeEntries. With keep_id the entry stays
// taken and loses only its chains and CounterA, which is what TruncateObject needs.
void CCacheTableFile::ClearEntry(std::byte* entry, bool keep_id) {
  if (entry == nullptr) return;
  if (!keep_id) BYTE_LAYOUT_STORE(entry, TableObjectEntry, ObjectId, int32_t{0});
  BYTE_LAYOUT_STORE(entry, TableObjectEntry, FullChainHead, int32_t{0});
  BYTE_LAYOUT_STORE(entry, TableObjectEntry, FreeSpaceChainHead, int32_t{0});
  BYTE_LAYOUT_STORE(entry, TableObjectEntry, CounterA, int64_t{0});
}

// The step limit ends the walk even if damaged links form a loop. A link to a number without a map
// entry counts as not found.
bool CCacheTableFile::OnFreeChain(uint32_t number, int32_t size_class, uint32_t bound) const {
  uint32_t steps = 0;
  for (uint32_t at = FreeChainHead(size_class); at != 0 && steps <= bound; ++steps) {
    if (at == number) return true;
    const std::byte* entry = MapEntryOf(at);
    if (entry == nullptr) return false;
    at = BYTE_LAYOUT_LOAD(entry, MapEntry, NextBlockNumber);
  }
  return false;
}

int32_t CCacheTableFile::RecycleBlock(const Context& context, uint32_t number, CTableBlock& block) {
  SessionTransaction* session = nullptr;  // the cache's lock records need only the core part
  void* bound = nullptr;
  uint8_t hold = 0;
  block.GetHolder(&bound, &hold);
  // The cache drops its copy before the number goes on a free chain, from which it can be handed
  // out again.
  if (bound != nullptr) services_.cache->DropCacheBlock(session, &block, file_number_, number);
  std::byte* entry = MapEntryOf(number);
  if (entry == nullptr) return kNullArgument;
  const int32_t size_class = SizeClass(block.GetBlockSize());
  // Puts the block at the front of its size class. With head 12 and block 30, entry 30 gets 12 as
  // its next and the head becomes 30. The link must be written before the head is replaced, or the
  // way to block 12 would be lost.
  BYTE_LAYOUT_STORE(entry, MapEntry, NextBlockNumber, FreeChainHead(size_class));
  BYTE_LAYOUT_STORE(entry, MapEntry, OwnerTableId, uint32_t{0});
  SetFreeChainHead(size_class, number);
  // The link and the owner lie in the map block, the chain head in the header. Only the map block
  // is marked here; marking the header is left to the callers.
  MarkMapChanged(MapBlockOf(number), context.stamp);
  block.set_object_id(0);
  block.state().relist_stamp.store(0, std::memory_order_release);
  return kOk;
}

// Linking a listed block again would close a loop: with the chain 30, 12, putting 12 in front
// gives 12 a next of 30 while 30 still leads to 12, and whatever followed 12 is lost.
int32_t CCacheTableFile::FreeUnchainedBlock(const Context& context, uint32_t number, CTableBlock& block,
                                           bool on_free_chain) {
  if (!on_free_chain) return RecycleBlock(context, number, block);
  // Linked as free already (its owner was not written back): only the
  // owner goes, or it would be linked twice.
  if (std::byte* entry = MapEntryOf(number)) {
    BYTE_LAYOUT_STORE(entry, MapEntry, OwnerTableId, uint32_t{0});
    MarkMapChanged(MapBlockOf(number), context.stamp);
  }
  block.set_object_id(0);
  return kOk;
}

// Walks the whole Map for blocks that name the object as owner but are on none of its chains. It
// costs a pass over each block number, plus a free chain walk for each block found.
int32_t CCacheTableFile::RecycleUnchainedBlocks(const Context& context, int32_t object_id) {
  const auto owner = static_cast<uint32_t>(object_id);
  const auto next = BlockNumberEnd();
  for (uint32_t number = 1; number < next; ++number) {
    std::byte* entry = MapEntryOf(number);
    // A slot whose stored number differs from its place describes no block, so its owner field
    // means nothing.
    if (entry == nullptr || BYTE_LAYOUT_LOAD(entry, MapEntry, BlockNumber) != number ||
        BYTE_LAYOUT_LOAD(entry, MapEntry, OwnerTableId) != owner) {
      continue;
    }
    CTableBlock* block = FindTableBlock(number);
    // A block still marked as chained belongs to a manager's list and is left to the walk over
    // that list.
    if (block == nullptr || block->state().chain_mark.load(std::memory_order_acquire) != kNotChained) continue;
    const bool listed = OnFreeChain(number, SizeClass(block->GetBlockSize()), next);
    if (int32_t rc = FreeUnchainedBlock(context, number, *block, listed); rc != kOk) return rc;
  }
  return kOk;
}

// Frees the blocks in two passes: those in the manager's list, then those that only the Map gives
// to the object. The first pass sets their Map owner to 0, so the second does not meet them again.
int32_t CCacheTableFile::RecycleTableBlocks(const Context& context, CTableManage& manager) {
  int32_t rc = kOk;
  manager.VisitBlocks([&](TableBlockNode& node) {
    // The visit itself is not stopped by a failure; the test of rc makes it pass over the
    // remaining nodes.
    if (rc == kOk && node.block != nullptr) rc = RecycleBlock(context, node.block_number, *node.block);
  });
  manager.ClearBlockList();
  // A block the Map gives the table but no chain of it holds (a chain a
  // crash cut short) goes as well: the chains are rebuilt from the Map's
  // owners after an unclean stop, and would hand such a block, rows and
  // all, back to the emptied table.
  if (rc == kOk) rc = RecycleUnchainedBlocks(context, manager.object_id());
  // Done after a failure too, because blocks recycled before it have already changed the chain
  // heads in the header.
  MarkHeaderChanged(context.stamp);
  return rc;
}

// Frees each directory entry whose id the predicate picks and lowers the caller's count, leaving
// ObjectCount in the header for the caller to store. Ids of 0 are passed over before the predicate
// is asked.
int32_t CCacheTableFile::FreeEntries(const Context& context, const std::function<bool(int32_t)>& chosen,
                                    int32_t* in_use, int32_t* freed) {
  *freed = 0;
  const int32_t max = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, MaxObjectCount);
  for (int32_t i = 0; i < max; ++i) {
    std::byte* entry = DirectoryEntry(i);
    if (entry == nullptr) return kFailed;
    const int32_t id = BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectId);
    if (id == 0 || !chosen(id)) continue;
    // An entry without a manager is cleared below all the same, but its blocks keep their owner in
    // the Map. That is why FreeLeftoverEntries sweeps the Map afterwards.
    for (ManagedEntry& managed : managers_) {
      if (managed.entry != entry) continue;
      if (int32_t rc = RecycleTableBlocks(context, *managed.manager); rc != kOk) return rc;
      managed.entry = nullptr;  // no lookup finds it once the entry is free
    }
    ClearEntry(entry, false);
    *in_use = *in_use > 0 ? *in_use - 1 : 0;  // a damaged count may be anything
    ++*freed;
  }
  return kOk;
}

int32_t CCacheTableFile::FreeLeftoverEntries(const Context& context, int32_t object_id, int32_t* in_use) {
  int32_t freed = 0;
  if (int32_t rc = FreeEntries(context, [object_id](int32_t id) { return id == object_id; }, in_use, &freed);
      rc != kOk) {
    return rc;
  }
  // With no leftover entry, the usual case, the costly pass over the Map is skipped.
  if (freed == 0) return kOk;
  Trace("AddObjectEntry", kLogDirectoryHeldEntryObjectInAddObjectEntry, object_id);
  // Blocks of the entry that no manager walked (a table the catalogue did
  // not know at the open).
  return RecycleUnchainedBlocks(context, object_id);
}

int32_t CCacheTableFile::DropObject(const Context& context, int32_t object_id) {
  ObjectInfo* object = services_.catalog != nullptr ? services_.catalog->FindObject(object_id) : nullptr;
  if (object == nullptr || header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr hold(file_lock_, context.session);
  const uint8_t kind = object->m_nObjectType;
  CTableManage* manager = ManagerOf(object_id, kind);
  if (manager == nullptr) return kNullArgument;
  // The entry is cleared only after its blocks have been recycled. If that fails, the object id
  // stays in the directory and the entry is not given to another table.
  auto drop = [&](CTableManage& part) {
    std::byte* entry = part.entry();
    const int32_t rc = RecycleTableBlocks(context, part);
    if (rc == kOk) ClearEntry(entry, false);
    return rc;
  };
  if (int32_t rc = drop(*manager); rc != kOk) return rc;
  int32_t removed = 1;
  if (kind == kGraphNodeKind) {
    if (CTableManage* companion = ManagerOf(object_id, kRelationCompanionKind)) {
      if (int32_t rc = drop(*companion); rc != kOk) return rc;
      ++removed;
    }
  }
  // A graph-node object may have taken up two entries, so the count goes down by the number
  // dropped, and it stops at 0 if the stored count was too low.
  BYTE_LAYOUT_STORE(header_, CachedFileHeader, ObjectCount,
                    std::max(0, BYTE_LAYOUT_LOAD(header_, CachedFileHeader, ObjectCount) - removed));
  SetFileModified(context);
  return kOk;
}

// Empties the object but keeps its directory entries and managers. For a graph-node object the
// companion is emptied after the main part and has to exist, whereas DropObject accepts a missing
// one.
int32_t CCacheTableFile::TruncateObject(const Context& context, int32_t object_id) {
  ObjectInfo* object = services_.catalog != nullptr ? services_.catalog->FindObject(object_id) : nullptr;
  if (object == nullptr || header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr hold(file_lock_, context.session);
  const uint8_t kind = object->m_nObjectType;
  for (uint8_t part : {kind, kRelationCompanionKind}) {
    if (part == kRelationCompanionKind && kind != kGraphNodeKind) break;
    CTableManage* manager = ManagerOf(object_id, part);
    if (manager == nullptr) return kNullArgument;
    std::byte* entry = manager->entry();
    if (int32_t rc = RecycleTableBlocks(context, *manager); rc != kOk) return rc;
    // Keeping the id also keeps the kind and CounterB, so lookups by id and kind still find the
    // entry.
    ClearEntry(entry, true);
    // The blocks statements were filling are gone.
    if (TableTransSlot* slots = manager->insert_slots()) {
      for (int32_t i = 0; i < kTableTransSlotCount; ++i) slots[i].m_nFillBlock = 0;
    }
    manager->set_free_space_hint(0);
  }
  object->m_nNextBlock = 0;
  // RecycleTableBlocks marked the header before ClearEntry changed the entry, so the header is
  // marked once more after the last change.
  MarkHeaderChanged(context.stamp);
  return kOk;
}

// Goes on after a failed drop and returns the first failure, so one bad table does not keep the
// others from being dropped.
int32_t CCacheTableFile::DropAllObjects(const Context& context) {
  if (header_ == nullptr) return kOk;
  const int32_t max = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, MaxObjectCount);
  int32_t first_failure = kOk;
  for (int32_t i = 0; i < max; ++i) {
    std::byte* entry = DirectoryEntry(i);
    if (entry == nullptr) break;
    const int32_t id = BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectId);
    // A companion entry has the same id as its main entry, and DropObject takes both, so visiting
    // it as well would ask for the same drop twice.
    if (id == 0 || BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectKind) == kRelationCompanionKind) continue;
    const int32_t rc = services_.catalog != nullptr ? services_.catalog->DropObjectById(context, id) : DropObject(context, id);
    if (rc != kOk && first_failure == kOk) first_failure = rc;
  }
  return first_failure;
}

// Tests the id alone, so either entry of a graph-node object will do. Free entries hold id 0, so
// the caller has to pass a real id. Absence is reported as kNullArgument, and kFailed means that
// an entry could not be reached.
int32_t CCacheTableFile::HasObject(int32_t object_id) {
  for (int32_t i = 0; i <= highest_index_; ++i) {
    std::byte* entry = DirectoryEntry(i);
    if (entry == nullptr) return kFailed;
    if (BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectId) == object_id) return kOk;
  }
  return kNullArgument;
}

// Hands out pointers into the directory entry itself, not copies, so a write through them changes
// the cached header. They are of use only while the entry stays where it is and belongs to the
// object.
int32_t CCacheTableFile::FindObjectEntry(int32_t object_id, uint8_t kind, int64_t** row_counter,
                                         int64_t** second_counter, uint8_t** entry) {
  *row_counter = *second_counter = nullptr;
  *entry = nullptr;
  if (header_ == nullptr) return kNullArgument;
  const int32_t max = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, MaxObjectCount);
  for (int32_t i = 0; i < max; ++i) {
    std::byte* at = DirectoryEntry(i);
    if (at == nullptr) return kFailed;
    if (BYTE_LAYOUT_LOAD(at, TableObjectEntry, ObjectId) != object_id ||
        BYTE_LAYOUT_LOAD(at, TableObjectEntry, ObjectKind) != kind) {
      continue;
    }
    // The counters sit at unaligned offsets: callers go through memcpy.
    *row_counter = reinterpret_cast<int64_t*>(at + offsetof(TableObjectEntry, CounterA));
    // For a companion entry the second counter stays null, so callers have to test that pointer.
    if (kind != kRelationCompanionKind) {
      *second_counter = reinterpret_cast<int64_t*>(at + offsetof(TableObjectEntry, CounterB));
    }
    *entry = reinterpret_cast<uint8_t*>(at);
    return kOk;
  }
  return kFailed;
}

int32_t CCacheTableFile::GetFileUsage(const Context& context, FileUsage* usage) {
  *usage = FileUsage{};
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr hold(file_lock_, context.session);
  const int64_t size = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, FileSize);
  // Free space is the part beyond UsedEnd plus the blocks on the free chains. With a size of 1000,
  // a used end of 700 and 50 on the chains, 300 + 50 = 350 is free and 650 used.
  int64_t free = size - BYTE_LAYOUT_LOAD(header_, CachedFileHeader, UsedEnd);
  const uint32_t bound = static_cast<uint32_t>(blocks_.Count()) + 1;
  for (int32_t k = 0; k < formats::kDataFreeChainClasses; ++k) {
    uint32_t at = FreeChainHead(k);
    for (uint32_t steps = 0; at != 0 && steps <= bound; ++steps) {
      const std::byte* entry = MapEntryOf(at);
      // A block with an owner does not belong on a free chain, so the walk of this class stops
      // there and does not count space in use as free.
      if (entry == nullptr || BYTE_LAYOUT_LOAD(entry, MapEntry, OwnerTableId) != 0) break;
      free += BYTE_LAYOUT_LOAD(entry, MapEntry, Size);
      at = BYTE_LAYOUT_LOAD(entry, MapEntry, NextBlockNumber);
    }
  }
  *usage = FileUsage{size, size - free, free};
  return kOk;
}

// Adds up the main part and, for a graph-node object, its companion. The empty count is the length
// of the free-space chains, so it includes each block linked there, whatever it holds.
int32_t CCacheTableFile::GetObjectBlockCounts(const Context& context, int32_t object_id, uint8_t kind,
                                              int32_t* blocks, int32_t* empty_blocks, int64_t* bytes) {
  *blocks = *empty_blocks = 0;
  *bytes = 0;
  CSessionCriticalPtr hold(file_lock_, context.session);
  for (uint8_t part : {kind, kRelationCompanionKind}) {
    if (part == kRelationCompanionKind && kind != kGraphNodeKind) break;
    CTableManage* manager = ManagerOf(object_id, part);
    if (manager == nullptr) return kNullArgument;
    *blocks += static_cast<int32_t>(manager->GetBlockCount());
    *bytes += manager->total_size();
    auto at = static_cast<uint32_t>(BYTE_LAYOUT_LOAD(manager->entry(), TableObjectEntry, FreeSpaceChainHead));
    // The limit ends the count if the chain's links form a loop.
    for (int32_t count = 0; at != 0 && count < kCountedChainLimit; ++count) {
      const std::byte* entry = MapEntryOf(at);
      if (entry == nullptr) break;
      ++*empty_blocks;
      at = BYTE_LAYOUT_LOAD(entry, MapEntry, NextBlockNumber);
    }
  }
  return kOk;
}

// The amounts go to the context's manager only. The companion of a graph-node object is updated
// with zeros, so the same rows are not counted twice.
int32_t CCacheTableFile::AdjustObjectCounters(BlockContext& context, int64_t added, int64_t subtracted) {
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr || header_ == nullptr) return kNullArgument;
  manager->UpdateObjectCounters(context.exec(), added, subtracted);
  if (manager->object_kind() == kGraphNodeKind) {
    if (CTableManage* companion = ManagerOf(manager->object_id(), kRelationCompanionKind)) {
      companion->UpdateObjectCounters(context.exec(), 0, 0);
    }
  }
  MarkHeaderChanged(context.stamp());
  return kOk;
}

// Compares the header's newest change with the context's stamp. A stamp of 0 means no change is
// recorded, and the context's own change is nothing to wait for, so neither leads to a call of
// WriterRunning.
void CCacheTableFile::SyncFileStamp(BlockContext& context) {
  if (header_ == nullptr) return;
  CSessionCriticalPtr hold(file_lock_, CoreOf(context.exec() != nullptr ? context.exec()->session : nullptr));
  const int64_t newest = LoadSharedStamp(reinterpret_cast<const uint8_t*>(header_) + offsetof(CachedFileHeader, NewestChange));
  if (newest != 0 && newest != context.stamp()) (void)context.WriterRunning(newest, true);  // records the wait only
}

}  // namespace trelun
