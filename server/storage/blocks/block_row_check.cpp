// The checks index code makes against the row an index entry names: does
// the row stand in the way of a unique key (CheckUnique, with
// CheckOldKeyVersions for the keys a running writer's saved versions
// hold), and does the row a reader sees still hold the entry's key
// (CheckRecordValid). Like the reads they take no lock: they note the
// slot, decide, and decide again when the slot changed meanwhile. Every
// loop is bounded.
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/memory_file_results.h"
#include "platform/clock.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/records/stored_record_key.h"
#include "server/storage/transaction/rollback_zone.h"
#include "server/storage/transaction/rollback_zone_fields.h"
#include "server/system/execute_context.h"

namespace trelun {

namespace {

// Lookups of a migrated row's block before the check gives kInvalidRowId.
constexpr int32_t kTargetAttempts = 3;
constexpr int32_t kMaxMigrationHops = 8;
constexpr int32_t kMaxCheckRestarts = 1000;

constexpr int32_t kSlotThere = 1;
constexpr int32_t kNoImage = -1;

void LogNoImage(const char* name, LogEntry entry) { TraceText(name, entry); }

const ObjectInfo* TableOf(const BlockContext& context) {
  return context.exec() != nullptr ? context.exec()->current_object : nullptr;
}

// Runs `here` on the block of `id` and then on each block the row migrated
// to. A target block that cannot be had is looked for again from the slot
// after 1 ms; the third miss gives kInvalidRowId, as do a chain longer than
// migrations make and a block context without a file.
template <typename Here>
int32_t FollowRow(BlockContext& context, CMemoryBlock& first, DataID id, Here&& here) {
  CMemoryBlock* block = &first;
  int16_t token = 0;
  int32_t misses = 0;
  for (int32_t hops = 0; hops <= kMaxMigrationHops;) {
    RowOnward onward;
    const int32_t rc = here(*block, id, token, &onward);
    if (rc != kOk || onward.target == 0) return rc;
    // Without a file there is nowhere to look again.
    if (context.file == nullptr) return kInvalidRowId;
    CMemoryBlock* next = context.file->GetBlockByDataID(onward.target);
    if (next == nullptr) {
      if (++misses >= kTargetAttempts) return kInvalidRowId;
      platform::SleepMs(1);
      continue;
    }
    block = next;
    id = onward.target;
    token = onward.token;
    ++hops;
  }
  return kInvalidRowId;
}

// The unique-key answer for a live or deleted row whose writer is not the
// caller's transaction, in the mode that looks for the row.
void JudgeOthersRow(BlockContext& context, const RecordSlot& seen, UniqueCheck* out) {
  if (context.WriterRunning(seen.Stamp, false)) {
    out->wait_for = seen.Stamp;
  } else if (SlotState(seen) == RecordState::kLive) {
    out->not_found = 0;
  }
}

}  // namespace

int32_t CMemoryBlock::PeekSlot(DataID id, RecordSlot* entry) {
  BlockReaderGate::Stay stay(readers_);
  const uint8_t* image = GetImage();
  if (image == nullptr) return kNoImage;
  const int32_t at = FindSharedSlot(image, extent_, id);
  if (at == 0) return 0;
  *entry = LoadSlot(image + at);
  return kSlotThere;
}

int32_t CMemoryBlock::CheckUnique(BlockContext& context, DataID id, const RowKey& key, uint8_t mode,
                                  UniqueCheck* out) {
  *out = UniqueCheck{};
  if (KeyHasNull(key)) return kOk;
  return FollowRow(context, *this, id, [&](CMemoryBlock& block, DataID at, int16_t token, RowOnward* onward) {
    return block.CheckUniqueHere(context, at, token, key, mode, out, onward);
  });
}

int32_t CMemoryBlock::CheckUniqueHere(BlockContext& context, DataID id, int16_t token, const RowKey& key,
                                      uint8_t mode, UniqueCheck* out, RowOnward* onward) {
  for (int32_t restarts = 0; restarts < kMaxCheckRestarts; ++restarts) {
    *out = UniqueCheck{};
    RecordSlot seen{};
    const int32_t peek = PeekSlot(id, &seen);
    if (peek == kNoImage) {
      // Without the row nothing can be said; "no conflict" could let a
      // duplicate in.
      LogNoImage("CheckUnique", kLogCheckExistenceDataBlockPointerEmptyInCheckUnique);
      return kNullArgument;
    }
    if (peek != kSlotThere || (token != 0 && seen.CheckValue != token)) return kOk;
    if (SlotState(seen) == RecordState::kFree) return kOk;
    if (SlotState(seen) == RecordState::kMigrated) {
      *onward = RowOnward{static_cast<DataID>(seen.Link), seen.CheckValue};
      return kOk;
    }
    const bool own = seen.Stamp == context.stamp();
    if (mode == kUniqueFindRow) {
      // The caller's own deleted row no longer holds its key.
      if (!own) JudgeOthersRow(context, seen, out);
      else if (SlotState(seen) == RecordState::kLive) out->not_found = 0;
    } else if (!own && (SlotState(seen) == RecordState::kDeleted || seen.Link != 0) &&
               context.WriterRunning(seen.Stamp, false)) {
      int32_t answer = 1;
      if (const int32_t rc = CheckOldKeyVersions(context, id, seen, key, &answer); rc != kOk) return rc;
      if (answer == rollback::kTryAnotherWay) continue;
      if (answer == 0) out->wait_for = seen.Stamp;
    }
    RecordSlot now{};
    if (PeekSlot(id, &now) == kSlotThere && now.Stamp == seen.Stamp && now.State == seen.State) return kOk;
  }
  return kInvalidRowId;
}

int32_t CMemoryBlock::RemovalSettled(BlockContext& context, DataID id, int64_t horizon, bool* settled) {
  *settled = true;
  return FollowRow(context, *this, id, [&](CMemoryBlock& block, DataID at, int16_t token, RowOnward* onward) {
    RecordSlot seen{};
    const int32_t peek = block.PeekSlot(at, &seen);
    if (peek == kNoImage) {
      *settled = false;
      return kOk;
    }
    if (peek != kSlotThere || (token != 0 && seen.CheckValue != token)) return kOk;
    if (SlotState(seen) == RecordState::kFree) return kOk;
    if (SlotState(seen) == RecordState::kMigrated) {
      *onward = RowOnward{static_cast<DataID>(seen.Link), seen.CheckValue};
      return kOk;
    }
    *settled = seen.Stamp < horizon && !context.WriterRunning(seen.Stamp, false);
    return kOk;
  });
}

int32_t CMemoryBlock::CheckOldKeyVersions(BlockContext& context, DataID id, const RecordSlot& seen,
                                          const RowKey& key, int32_t* answer) {
  *answer = 1;
  const ObjectInfo* table = TableOf(context);
  if (table == nullptr || context.rows.zone == nullptr) return kNullArgument;
  // A private request: this runs only while a writer holds the row.
  RowReadRequest request;
  request.reader.check_value = static_cast<uint16_t>(seen.CheckValue);
  int64_t image_id = seen.Link;
  for (int32_t steps = 0; image_id != 0 && steps < rollback::kLongestChain; ++steps) {
    const uint8_t* image = nullptr;
    int32_t image_length = 0;
    int64_t saving = 0;
    int64_t older = 0;
    int32_t rc =
        context.rows.zone->GetRollBackDataByID(image_id, request.reader, &image, &image_length, &saving, &older);
    if (rc != kOk && rc != rollback::kTryAnotherWay) return rc;
    if (saving != seen.Stamp) break;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    if (rc == kOk && !SplitImage(image, image_length, &data, &length)) return kSnapshotTooOld;
    if (rc == rollback::kTryAnotherWay) {
      // An image saved without bytes: the row's bytes are the block's.
      request.data_id = id;
      request.mode = kReadNewest;
      request.check_value = seen.CheckValue;
      rc = ReadRowCopy(context, request, 0);
      // Another row took the slot: the caller looks again.
      if (rc == kDataTokenIncorrect) {
        *answer = rollback::kTryAnotherWay;
        return kOk;
      }
      if (rc != kOk) return rc;
      data = request.data;
      length = request.length;
    }
    bool holds = false;
    if (data != nullptr && length > 0) {
      rc = RecordHoldsKey(*table, RecordView{data, static_cast<uint32_t>(length)}, key, KeyNulls::kNeverCollide,
                          &holds);
      if (rc != kOk) return rc;
    }
    if (holds) {
      *answer = 0;
      break;
    }
    image_id = older;
  }
  RecordSlot now{};
  if (PeekSlot(id, &now) != kSlotThere || now.Stamp != seen.Stamp || now.Link != seen.Link ||
      now.State != seen.State) {
    *answer = rollback::kTryAnotherWay;
  }
  return kOk;
}

int32_t CMemoryBlock::CheckRecordValid(BlockContext& context, DataID id, const RowKey& key, uint8_t mode,
                                       RowReadRequest& read, uint8_t* valid) {
  *valid = 0;
  if (mode == kValidHoldsKey && TableOf(context) == nullptr) return kNullArgument;
  const int32_t rc = FollowRow(context, *this, id, [&](CMemoryBlock& block, DataID at, int16_t token, RowOnward* onward) {
    return block.CheckValidHere(context, at, token, key, mode, read, valid, onward);
  });
  if (rc == kInvalidRowId) *valid = 1;
  return rc;
}

int32_t CMemoryBlock::CheckValidHere(BlockContext& context, DataID id, int16_t token, const RowKey& key,
                                     uint8_t mode, RowReadRequest& read, uint8_t* valid, RowOnward* onward) {
  *valid = 0;
  read.data_id = id;
  read.mode = kReadSnapshot;
  {
    BlockReaderGate::Stay stay(readers_);
    const uint8_t* image = GetImage();
    if (image == nullptr) {
      LogNoImage("CheckRecordValid", kLogCheckExistenceDataBlockPointerEmpty);
      *valid = 1;
      return kNullArgument;
    }
    const int32_t at = FindSharedSlot(image, extent_, id);
    if (at == 0) return kOk;
    const RecordSlot entry = LoadSlot(image + at);
    if (SlotState(entry) == RecordState::kFree || (token != 0 && entry.CheckValue != token)) return kOk;
    if (SlotState(entry) == RecordState::kMigrated) {
      *onward = RowOnward{static_cast<DataID>(entry.Link), entry.CheckValue};
      return kOk;
    }
    // The copy below reads this row and no other that takes the slot.
    read.check_value = entry.CheckValue;
    if (mode == kValidExists) {
      uint8_t state = 0;
      int64_t stamp = 0;
      int32_t piece = 0;
      const int32_t rc = GetVarData(context.rows, entry, read, image, &state, &stamp, &piece);
      *valid = rc == kOk && read.data != nullptr && read.length > 0 ? 1 : 0;
      return rc;
    }
  }
  const int32_t rc = ReadRowCopy(context, read, 0);
  if (rc == kDataTokenIncorrect) return kOk;
  if (rc != kOk || read.data == nullptr || read.length == 0) return rc;
  bool holds = false;
  if (RecordHoldsKey(*TableOf(context), RecordView{read.data, static_cast<uint32_t>(read.length)}, key,
                     KeyNulls::kMatchNull, &holds) != kOk) {
    return kFailed;
  }
  *valid = holds ? 1 : 0;
  return kOk;
}

}  // namespace trelun
