/*
 * Appends 16-byte entries to a linked list of chunks: BeginGroup writes a group entry and keeps a
 * pointer to its item count, and AddItem adds rows behind it and raises that count. Groups form a
 * backward list of their own through links made of chunk id and offset, which still hold when a
 * chunk is loaded at another address. A dump writes the used bytes of each chunk with a record
 * head over the chunk head; loading clears the chain, rebuilds the chunks and reopens the newest
 * group. The pending queue is changed under its lock pair, the chunks and savepoints without one.
 */
#include "server/storage/transaction/undo_chain.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "formats/layout_field.h"

namespace trelun {

namespace {

constexpr size_t kSavepointNameBytes = 63;
constexpr size_t kStatementStepAt = 12;

bool ChunkFull(const uint8_t* chunk) {
  // Used starts at 24 and grows by 16: at 65512 one more entry still fits and brings it to 65528,
  // where the chunk counts as full with 4094 entries. Used therefore never outgrows its 16 bits.
  return LAYOUT_LOAD(chunk, UndoChunkHead, Used) + kUndoEntrySize >= kUndoChunkSize;
}

// A record head that can be loaded: the tag, room for the chunk head, and
// whole entries. Its count of used bytes cannot pass the chunk's end.
static_assert(std::numeric_limits<decltype(UndoRecordHead::Used)>::max() <= kUndoChunkSize);
bool RecordIsSound(const UndoRecordHead& head) {
  // Used = 56 passes as two entries after the head; 60 fails, since 36 is no multiple of 16.
  return std::memcmp(head.Tag, kUndoDumpTag, 4) == 0 && head.Used >= kUndoFirstEntry &&
         (head.Used - kUndoFirstEntry) % kUndoEntrySize == 0;
}

uint16_t StatementStep(const PendingStatement& node) {
  // A copy too short to hold bytes 12 and 13 counts as step 0, so DropItemsFromStep does not begin
  // its cut there unless asked for step 0.
  if (!node.statement || node.length < kStatementStepAt + 2) return 0;
  return LoadUnaligned<uint16_t>(node.statement.get(), kStatementStepAt);
}

}  // namespace

CUndoChain::~CUndoChain() { Clear(); }

uint8_t* CUndoChain::NewChunk(uint16_t id) {
  auto* chunk = static_cast<uint8_t*>(std::malloc(kUndoChunkSize));
  if (chunk == nullptr) return nullptr;
  // Only the head is cleared. Entry bytes stay uninitialised until BeginGroup or AddItem fills all
  // 16 of them, which keeps stray memory out of the dumps.
  std::memset(chunk, 0, kUndoFirstEntry);
  LAYOUT_STORE(chunk, UndoChunkHead, ChunkId, id);
  LAYOUT_STORE(chunk, UndoChunkHead, Used, kUndoFirstEntry);
  return chunk;
}

void CUndoChain::AppendChunk(uint8_t* chunk) {
  LAYOUT_STORE(chunk, UndoChunkHead, Next, static_cast<uint8_t*>(nullptr));
  LAYOUT_STORE(chunk, UndoChunkHead, Previous, current_);
  if (current_ != nullptr) {
    LAYOUT_STORE(current_, UndoChunkHead, Next, chunk);
  } else {
    first_ = chunk;
  }
  current_ = chunk;
}

uint8_t* CUndoChain::ChunkWithRoom() {
  if (current_ != nullptr && !ChunkFull(current_)) return current_;
  uint8_t* chunk = NewChunk(next_chunk_id_);
  if (chunk == nullptr) return nullptr;
  // Advanced only once the chunk exists, so a failed allocation uses up no id.
  ++next_chunk_id_;
  AppendChunk(chunk);
  return chunk;
}

// The entry lies in current_ whether or not a chunk was added, and BeginGroup relies on that for
// its offset. Used already covers the entry on return, so the caller must fill it completely.
uint8_t* CUndoChain::TakeEntry() {
  uint8_t* chunk = ChunkWithRoom();
  if (chunk == nullptr) return nullptr;
  const uint16_t used = LAYOUT_LOAD(chunk, UndoChunkHead, Used);
  LAYOUT_STORE(chunk, UndoChunkHead, Used, static_cast<uint16_t>(used + kUndoEntrySize));
  return chunk + used;
}

int32_t CUndoChain::BeginGroup(int32_t object_id, uint8_t object_byte, uint16_t step) {
  uint8_t* entry = TakeEntry();
  if (entry == nullptr) return kOutOfMemory;
  std::memset(entry, 0, kUndoEntrySize);
  LAYOUT_STORE(entry, UndoGroupEntry, ObjectId, object_id);
  LAYOUT_STORE(entry, UndoGroupEntry, ObjectByte, object_byte);
  LAYOUT_STORE(entry, UndoGroupEntry, StatementStep, step);
  // Stored before group_link_ moves on, so it names the group before this one, or 0 for the first.
  // The new link for chunk 1, offset 24 is (1 << 16) | 24 = 65560; as offsets start at 24, no
  // group's link is 0.
  LAYOUT_STORE(entry, UndoGroupEntry, PreviousGroup, group_link_);
  group_count_ = entry + offsetof(UndoGroupEntry, ItemCount);
  group_link_ = UndoGroupLink(LAYOUT_LOAD(current_, UndoChunkHead, ChunkId), static_cast<uint16_t>(entry - current_));
  return kOk;
}

int32_t CUndoChain::AddItem(int64_t row_key, uint8_t change_kind, uint8_t related, int32_t value) {
  if (group_count_ == nullptr) return kBadArgument;
  // The count of a group loaded from a dump may be anything: one that
  // cannot count another item is damage, never a wrap.
  const int32_t count = LoadUnaligned<int32_t>(group_count_, 0);
  if (count < 0 || count == std::numeric_limits<int32_t>::max()) return kBadArgument;
  // Taken after the count check, so a refused item uses no entry. The item may land in a later
  // chunk than its group; group_count_ stays valid because chunks are not moved.
  uint8_t* entry = TakeEntry();
  if (entry == nullptr) return kOutOfMemory;
  LAYOUT_STORE(entry, UndoItemEntry, RowKey, row_key);
  LAYOUT_STORE(entry, UndoItemEntry, ChangeKind, change_kind);
  LAYOUT_STORE(entry, UndoItemEntry, Related, related);
  StoreUnaligned<uint16_t>(entry, offsetof(UndoItemEntry, Unused10), 0);
  LAYOUT_STORE(entry, UndoItemEntry, Value, value);
  // Raised last, so a failed allocation leaves the count matching the items written.
  StoreUnaligned<int32_t>(group_count_, 0, count + 1);
  return kOk;
}

void CUndoChain::Clear() {
  for (uint8_t* chunk = first_; chunk != nullptr;) {
    uint8_t* next = LAYOUT_LOAD(chunk, UndoChunkHead, Next);
    std::free(chunk);
    chunk = next;
  }
  first_ = current_ = nullptr;
  group_count_ = nullptr;
  group_link_ = 0;
  next_chunk_id_ = 1;
  // The queue is detached under the lock and freed after it, which keeps the time the lock is held
  // short.
  EnterLockPair(pending_lock_);
  PendingStatement* pending = pending_head_;
  pending_head_ = pending_tail_ = nullptr;
  LeaveLockPair(pending_lock_);
  FreePending(pending);
  savepoints_.Reset();
}

void CUndoChain::FreePending(PendingStatement* node) {
  while (node != nullptr) {
    PendingStatement* next = node->next;
    delete node;
    node = next;
  }
}

// The queue takes over the node, which must come from new because FreePending deletes it.
void CUndoChain::PushItem(PendingStatement* node) {
  node->next = nullptr;
  EnterLockPair(pending_lock_);
  if (pending_tail_ != nullptr) {
    pending_tail_->next = node;
  } else {
    pending_head_ = node;
  }
  pending_tail_ = node;
  LeaveLockPair(pending_lock_);
}

PendingStatement* CUndoChain::PopItem() {
  EnterLockPair(pending_lock_);
  PendingStatement* node = pending_head_;
  if (node != nullptr) {
    pending_head_ = node->next;
    // Without this, the next PushItem would link its node behind one that the caller now owns.
    if (pending_head_ == nullptr) pending_tail_ = nullptr;
    node->next = nullptr;
  }
  LeaveLockPair(pending_lock_);
  return node;
}

// Cuts the queue at the first node whose step is not below `step`; the nodes behind it go too,
// whatever their own steps. With steps 1, 4, 2 and a cut at 3, only 1 remains.
void CUndoChain::DropItemsFromStep(uint16_t step) {
  EnterLockPair(pending_lock_);
  PendingStatement* before = nullptr;
  PendingStatement* node = pending_head_;
  while (node != nullptr && StatementStep(*node) < step) {
    before = node;
    node = node->next;
  }
  if (node != nullptr) {
    if (before != nullptr) {
      before->next = nullptr;
    } else {
      pending_head_ = nullptr;
    }
    pending_tail_ = before;
  }
  LeaveLockPair(pending_lock_);
  FreePending(node);
}

int32_t CUndoChain::AddSavepoint(const char* name, uint16_t step) {
  char key[kSavepointNameBytes + 1] = {};
  // The array is zeroed and one byte longer than the copy, so the key is always terminated. Names
  // alike in their first 63 bytes are the same savepoint.
  std::strncpy(key, name, kSavepointNameBytes);
  uint32_t held = 0;
  if (savepoints_.Lookup(key, &held)) return kSetTransactionSavePointFailed;
  return savepoints_.SetAt(key, step) == kOk ? kOk : kSetTransactionSavePointFailed;
}

int32_t CUndoChain::FindSavepoint(const char* name, uint16_t* step) const {
  char key[kSavepointNameBytes + 1] = {};
  std::strncpy(key, name, kSavepointNameBytes);
  uint32_t held = 0;
  if (!savepoints_.Lookup(key, &held)) return kSavePointNotFound;
  *step = static_cast<uint16_t>(held);
  return kOk;
}

int32_t CUndoChain::RemoveSavepoint(const char* name) {
  char key[kSavepointNameBytes + 1] = {};
  std::strncpy(key, name, kSavepointNameBytes);
  uint32_t held = 0;
  if (!savepoints_.Lookup(key, &held)) return kSavePointNotFound;
  (void)savepoints_.RemoveKey(key);  // the value, known already
  return kOk;
}

// For chunks in memory only: in a dumped record these eight bytes hold NextRecord and GroupLink.
const uint8_t* CUndoChain::NextChunk(const uint8_t* chunk) { return LAYOUT_LOAD(chunk, UndoChunkHead, Next); }
uint16_t CUndoChain::ChunkId(const uint8_t* chunk) { return LAYOUT_LOAD(chunk, UndoChunkHead, ChunkId); }
uint16_t CUndoChain::ChunkUsed(const uint8_t* chunk) { return LAYOUT_LOAD(chunk, UndoChunkHead, Used); }

// Link 131112 is chunk 2, offset 40: 40 - 24 is one whole entry, so it resolves if that chunk's
// Used is at least 56. Link 0 fails the first test. Going through unsigned keeps ids from 32768 up
// right, whose links are negative.
const UndoGroupEntry* CUndoChain::GroupAt(int32_t link) const {
  const auto id = static_cast<uint16_t>(static_cast<uint32_t>(link) >> 16);
  const auto offset = static_cast<uint16_t>(link);
  if (offset < kUndoFirstEntry || (offset - kUndoFirstEntry) % kUndoEntrySize != 0) return nullptr;
  for (const uint8_t* chunk = first_; chunk != nullptr; chunk = NextChunk(chunk)) {
    if (ChunkId(chunk) != id) continue;
    if (offset + kUndoEntrySize > ChunkUsed(chunk)) return nullptr;
    return reinterpret_cast<const UndoGroupEntry*>(chunk + offset);
  }
  return nullptr;
}

// ---- dumps ----

static UndoRecordHead MakeRecordHead(const uint8_t* chunk, uint32_t next, int32_t link) {
  // Zeroed so that Unused16 goes out as zeros. Both dumps lay this head over the whole chunk head,
  // so neither Next nor Previous is written out.
  UndoRecordHead head{};
  head.ChunkId = CUndoChain::ChunkId(chunk);
  head.Used = CUndoChain::ChunkUsed(chunk);
  std::memcpy(head.Tag, kUndoDumpTag, 4);
  head.NextRecord = next;
  head.GroupLink = link;
  return head;
}

int32_t CUndoChain::DumpToFile(FILE* file) {
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kUndoChunkSize]);
  if (!scratch) return kOutOfMemory;
  for (const uint8_t* chunk = first_; chunk != nullptr; chunk = NextChunk(chunk)) {
    const uint16_t used = ChunkUsed(chunk);
    const off_t position = ftello(file);
    if (position < 0) return 1;
    // Counted from the start of the file, not of the dump: a 56-byte record at 100 names 156.
    // LoadFromFile takes the same kind of position and treats 0 as no record.
    const uint32_t next = NextChunk(chunk) != nullptr ? static_cast<uint32_t>(position + used) : 0;
    std::memcpy(scratch.get(), chunk, used);
    const UndoRecordHead head = MakeRecordHead(chunk, next, group_link_);
    std::memcpy(scratch.get(), &head, sizeof head);
    if (std::fwrite(scratch.get(), 1, used, file) != used) return 1;
  }
  return std::fflush(file) == 0 ? kOk : 1;
}

void CUndoChain::AdoptRecord(const UndoRecordHead& head, uint8_t* chunk) {
  std::memset(chunk, 0, kUndoFirstEntry);
  LAYOUT_STORE(chunk, UndoChunkHead, ChunkId, head.ChunkId);
  LAYOUT_STORE(chunk, UndoChunkHead, Used, head.Used);
  // MakeRecordHead puts the same link in each record of a dump, so the first one settles it. The
  // next id is kept above those loaded: after id 7 comes 8.
  if (group_link_ == 0) group_link_ = head.GroupLink;
  if (head.ChunkId >= next_chunk_id_) next_chunk_id_ = static_cast<uint16_t>(head.ChunkId + 1);
  AppendChunk(chunk);
}

int32_t CUndoChain::LoadFromFile(FILE* file, int64_t offset) {
  Clear();
  while (offset != 0) {
    UndoRecordHead head{};
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) break;
    if (std::fread(&head, 1, kUndoRecordHeadRead, file) != kUndoRecordHeadRead) break;
    if (!RecordIsSound(head)) return 1;
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(kUndoChunkSize));
    if (chunk == nullptr) return 1;
    // Reads the record again from its start, head included, so that entries keep the offsets the
    // group links name.
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fread(chunk, 1, head.Used, file) != head.Used) {
      std::free(chunk);
      return 1;
    }
    AdoptRecord(head, chunk);
    // Records follow one another, so a link that does not lead forward is
    // damage (and would loop).
    if (head.NextRecord != 0 && head.NextRecord <= offset) return 1;
    offset = head.NextRecord;
  }
  group_count_ = nullptr;
  // Reopens the newest group so that AddItem can go on counting in it; a link that names no entry
  // leaves none open.
  if (const UndoGroupEntry* group = GroupAt(group_link_)) {
    group_count_ = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(group)) + offsetof(UndoGroupEntry, ItemCount);
  }
  return kOk;
}

size_t CUndoChain::DumpSize() const {
  size_t size = 0;
  // Both kinds of head take 24 bytes, so a group with two items gives 24 + 48 = 72 either way.
  for (const uint8_t* chunk = first_; chunk != nullptr; chunk = NextChunk(chunk)) size += ChunkUsed(chunk);
  return size;
}

// The buffer must hold DumpSize() bytes, taken while the chain is in the same state.
void CUndoChain::DumpToMemory(uint8_t* buffer) const {
  size_t position = 0;
  for (const uint8_t* chunk = first_; chunk != nullptr; chunk = NextChunk(chunk)) {
    const uint16_t used = ChunkUsed(chunk);
    const uint32_t next = NextChunk(chunk) != nullptr ? static_cast<uint32_t>(position + used) : 0;
    std::memcpy(buffer + position, chunk, used);
    const UndoRecordHead head = MakeRecordHead(chunk, next, group_link_);
    std::memcpy(buffer + position, &head, sizeof head);
    position += used;
  }
}

void CUndoChain::LoadFromMemory(const uint8_t* buffer, size_t length) {
  Clear();
  size_t offset = 0;
  bool whole = false;
  while (offset + kUndoRecordHeadRead <= length) {
    UndoRecordHead head{};
    std::memcpy(&head, buffer + offset, kUndoRecordHeadRead);
    if (!RecordIsSound(head) || offset + head.Used > length) break;
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(kUndoChunkSize));
    if (chunk == nullptr) break;
    std::memcpy(chunk, buffer + offset, head.Used);
    AdoptRecord(head, chunk);
    if (head.NextRecord == 0 || head.NextRecord == length) {
      whole = true;
      break;
    }
    if (head.NextRecord <= offset || head.NextRecord >= length) break;
    offset = head.NextRecord;
  }
  // The chunks adopted so far stay, but no link leads into them.
  if (!whole) group_link_ = 0;
  group_count_ = nullptr;
  if (const UndoGroupEntry* group = GroupAt(group_link_)) {
    group_count_ = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(group)) + offsetof(UndoGroupEntry, ItemCount);
  }
}

}  // namespace trelun
