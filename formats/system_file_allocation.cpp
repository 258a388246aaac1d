/*
 * Gives a kind a block with room for a write, working wholly inside the mapped system file image.
 * AllocateSystemBlock walks the kind's free-space chain first; if nothing there fits, it claims
 * the kind's OBJECTMAP entry, lays out the map block if the file has no blocks yet, and takes a
 * block from the reusable chain or the end of the file. The chains are singly linked lists of map
 * entries: heads sit in the header, links in each entry's next_entry, links are offsets from the
 * image base, and 0 ends a chain. Changed counters, chains and stamps go straight into the image,
 * so the steps depend on their order.
 */
#include "formats/system_file_allocation.h"

#include <cstdint>
#include <cstring>

#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_results.h"
#include "formats/system_file_stamp.h"

namespace trelun {
namespace {

// The chain heads are addressed as plain links, the same way as an entry's next_entry, so
// unlinking the first block needs no special case.
constexpr size_t kFreeChainAt = offsetof(ObjectMapEntry, free_chain);
constexpr size_t kFullChainAt = offsetof(ObjectMapEntry, full_chain);

uint8_t* KindEntry(const SystemFileImage& image, OBJECTID kind) { return image.header() + ObjectMapEntryOffset(kind); }
// An entry has one link for whichever chain holds it, so it must leave one chain before it joins
// another. The offset is not checked here; callers pass one that was already tested or built with
// MapEntryOffset.
uint8_t* NextLinkOf(const SystemFileImage& image, int64_t entry_offset) {
  return image.base() + entry_offset + offsetof(SystemMapEntry, next_entry);
}
int64_t LoadLink(const uint8_t* link) { return LoadUnaligned<int64_t>(link, 0); }
void StoreLink(uint8_t* link, int64_t value) { StoreUnaligned<int64_t>(link, 0, value); }

// A counter of the header plus one; a damaged counter wraps instead of
// overflowing.
int32_t CountedUp(int32_t counter) { return static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u); }

void StampMapBlock(const SystemFileImage& image, int64_t timestamp) {
  LAYOUT_STORE(image.map_block(), SystemMapBlockHead, last_change, timestamp);
}

// Whether a block that cannot take the write stays on the free-space chain.
bool StaysOnFreeChain(const uint8_t* block, OBJECTID kind) {
  // A block with 3000 bytes free that refused a 5000 byte write stays for an ordinary kind (3000
  // >= 2048) but leaves for a kind that needs large room (3000 < 32768). A block marked full
  // leaves whatever its free space.
  int32_t free = BlockFreeSpace(block);
  int32_t needed = RecordKindOf(kind).needs_large_room ? kSmallestKeptRoomLarge : kSmallestKeptRoom;
  return free >= needed && LAYOUT_LOAD(block, SystemBlockHead, full) != 1;
}

// Step 2: the first block on the kind's free-space chain with more than
// `bytes` free; blocks that cannot take it and are nearly full move to the
// head of the full chain.
int32_t FindRoomOnFreeChain(const SystemFileImage& image, OBJECTID kind, int32_t bytes, int64_t timestamp,
                            SystemBlockRef* found) {
  uint8_t* entry = KindEntry(image, kind);
  uint8_t* link = entry + kFreeChainAt;  // the link that names `current`
  int64_t current = LoadLink(link);
  // A sound chain cannot be longer than the map, so this count ends the walk of a chain that
  // loops. A damaged map gives -1, which fails on the first step of a non-empty chain.
  int32_t steps_left = MapEntryCount(image);
  bool retired = false;
  int32_t rc = kOk;
  while (current != 0) {
    if (steps_left-- <= 0) {
      rc = kSystemImageDamaged;
      break;
    }
    SystemBlockRef block;
    if ((rc = OpenMapEntryBlock(image, current, &block)) != kOk) break;
    if ((rc = CheckBlockOfKind(block.data, kind)) != kOk) break;
    // Read before the block can be retired, because retiring overwrites this same link with the
    // head of the full chain.
    int64_t next = LoadLink(NextLinkOf(image, current));
    // The comparison is strict: a block with exactly `bytes` free is passed over.
    if (BlockFreeSpace(block.data) > bytes) {
      *found = block;
      break;
    }
    if (StaysOnFreeChain(block.data, kind)) {
      // `link` advances only past a block that stays. After a retirement it still belongs to the
      // last block kept, or to the chain head, and already names `next`.
      link = NextLinkOf(image, current);
    } else {
      // With a free chain A, B, C and a full chain F, retiring B leaves A, C on the free chain and
      // B, F on the full chain.
      StoreLink(link, next);
      StoreLink(NextLinkOf(image, current), LoadLink(entry + kFullChainAt));
      StoreLink(entry + kFullChainAt, current);
      StampMapBlock(image, timestamp);
      retired = true;
    }
    current = next;
  }
  // The chains live in the header: a retirement changes it even when no
  // block is returned.
  if (retired) StampKindChange(image, kind, timestamp);
  // Blocks retired before an error stay retired; the changes are not rolled back.
  return rc;
}

// Step 3: a kind used for the first time gets its OBJECTMAP entry.
int32_t ClaimKindEntry(const SystemFileImage& image, OBJECTID kind) {
  uint8_t* entry = KindEntry(image, kind);
  OBJECTID holder = LAYOUT_LOAD(entry, ObjectMapEntry, object_id);
  // An object_id of 0 marks an unclaimed entry. One that already carries this kind is kept with
  // its chains, so repeated calls count the kind once.
  if (holder == kind) return kOk;
  if (holder != 0) return kObjectIdMismatch;
  LAYOUT_STORE(entry, ObjectMapEntry, object_id, kind);
  LAYOUT_STORE(entry, ObjectMapEntry, full_chain, int64_t{0});
  LAYOUT_STORE(entry, ObjectMapEntry, free_chain, int64_t{0});
  LAYOUT_STORE(entry, ObjectMapEntry, last_change, int64_t{0});
  LAYOUT_STORE(entry, ObjectMapEntry, reserved_28, int64_t{0});
  LAYOUT_STORE(entry, ObjectMapEntry, reserved_36, int64_t{0});
  uint8_t* header = image.header();
  LAYOUT_STORE(header, SystemFileHeader, kinds_in_use, CountedUp(LAYOUT_LOAD(header, SystemFileHeader, kinds_in_use)));
  // Both flags come after the entry and the counter, since a release store covers only the writes
  // made before it.
  KindChangedFlag(header, kind).store(1, std::memory_order_release);
  PublishHeaderFlag(header, HeaderFlag::kChanged, 1);
  return kOk;
}

// Step 5: the first block of a file lays out the map block.
void LayOutMapBlock(const SystemFileImage& image, int64_t timestamp) {
  // Runs while block_count is 0, before AppendBlock reads next_block_position. If the append then
  // fails, the count is still 0 and the next call lays the map out again.
  uint8_t* header = image.header();
  LAYOUT_STORE(header, SystemFileHeader, map_entry_size, kSystemMapEntrySize);
  LAYOUT_STORE(header, SystemFileHeader, map_block_offset, static_cast<int32_t>(kSystemMapBlockOffset));
  LAYOUT_STORE(header, SystemFileHeader, next_block_position, kSystemFirstBlockOffset);
  std::memset(image.map_block(), 0, kSystemMapLayoutHead);
  std::memcpy(image.map_block(), kSystemMapMagic, sizeof kSystemMapMagic);
  StampMapBlock(image, timestamp);
}

// The new entry takes over the old head before the head is replaced; the other way round the rest
// of the chain would be lost. The pushed block becomes the first one tried by the next search.
void PushOnFreeChain(const SystemFileImage& image, OBJECTID kind, int64_t entry_offset) {
  uint8_t* free_head = KindEntry(image, kind) + kFreeChainAt;
  StoreLink(NextLinkOf(image, entry_offset), LoadLink(free_head));
  StoreLink(free_head, entry_offset);
}

// Step 6: the first block of the reusable chain.
int32_t ReuseBlock(const SystemFileImage& image, OBJECTID kind, int64_t timestamp, SystemBlockRef* block) {
  int64_t entry_offset = LAYOUT_LOAD(image.header(), SystemFileHeader, reusable_chain);
  // All checks come before the first store, so a refused block leaves the reusable chain as it
  // was. Block and map entry counts do not change, because the block already has its entry.
  if (!IsMapEntryOffset(image, entry_offset)) return kSystemImageDamaged;
  const uint8_t* entry = image.base() + entry_offset;
  int64_t offset = LAYOUT_LOAD(entry, SystemMapEntry, block_offset);
  uint8_t* data = BlockAtOffset(image, offset);
  if (data == nullptr) return kSystemImageDamaged;
  if (LAYOUT_LOAD(data, SystemBlockHead, block_size) != kSystemBlockSize) return kReusedBlockWrongSize;
  // The reusable chain must move on first: PushOnFreeChain overwrites the link that is read here.
  LAYOUT_STORE(image.header(), SystemFileHeader, reusable_chain, LoadLink(NextLinkOf(image, entry_offset)));
  PushOnFreeChain(image, kind, entry_offset);
  StampMapBlock(image, timestamp);
  *block = SystemBlockRef{data, offset, entry_offset, LAYOUT_LOAD(entry, SystemMapEntry, block_number)};
  return kOk;
}

// Step 7: a new block at the next free position, with a new map entry.
int32_t AppendBlock(const SystemFileImage& image, OBJECTID kind, int64_t timestamp, SystemBlockRef* block) {
  uint8_t* header = image.header();
  int32_t count = MapEntryCount(image);
  int64_t offset = LAYOUT_LOAD(header, SystemFileHeader, next_block_position);
  if (count < 0 || offset < kSystemFirstBlockOffset) return kSystemImageDamaged;
  // Subtracting from the limit avoids an overflow that adding the block size to a damaged offset
  // could cause.
  if (offset > image.Limit() - kSystemBlockSize) return kSystemFileNoSpace;
  if ((offset - kSystemFirstBlockOffset) % kSystemBlockSize != 0) return kSystemImageDamaged;
  if (count >= kSystemMaxMapEntries) return kSystemFileNoSpace;
  int32_t number = LAYOUT_LOAD(header, SystemFileHeader, next_block_number);
  // INT32_MAX is refused because number + 1 is stored below as the next block number.
  if (number < 1 || number == INT32_MAX) return kSystemImageDamaged;
  // Entries are numbered from 0, so with 3 entries in use the new one gets index 3 and entry_count
  // becomes 4.
  int64_t entry_offset = MapEntryOffset(count);
  uint8_t* entry = image.base() + entry_offset;
  LAYOUT_STORE(entry, SystemMapEntry, block_number, number);
  LAYOUT_STORE(entry, SystemMapEntry, block_offset, offset);
  LAYOUT_STORE(image.map_block(), SystemMapBlockHead, entry_count, count + 1);
  PushOnFreeChain(image, kind, entry_offset);
  StampMapBlock(image, timestamp);
  LAYOUT_STORE(header, SystemFileHeader, next_block_number, number + 1);
  LAYOUT_STORE(header, SystemFileHeader, next_block_position, offset + kSystemBlockSize);
  LAYOUT_STORE(header, SystemFileHeader, block_count, CountedUp(LAYOUT_LOAD(header, SystemFileHeader, block_count)));
  *block = SystemBlockRef{image.base() + offset, offset, entry_offset, number};
  return kOk;
}

// Step 8: an empty block of the kind. A reused block may hold old records;
// its body is cleared so nothing of them can be read back or saved again.
void InitBlock(const SystemFileImage& image, const SystemBlockRef& block, OBJECTID kind, int64_t timestamp) {
  uint8_t* data = block.data;
  std::memset(data + kBlockRecordsOffset, 0, kSystemBlockSize - kBlockRecordsOffset);
  std::memcpy(data, kSystemBlockMagic, sizeof kSystemBlockMagic);
  LAYOUT_STORE(data, SystemBlockHead, block_number, block.number);
  std::memset(data + offsetof(SystemBlockHead, reserved_16), 0, sizeof(SystemBlockHead::reserved_16));
  LAYOUT_STORE(data, SystemBlockHead, block_size, kSystemBlockSize);
  LAYOUT_STORE(data, SystemBlockHead, first_record, kBlockRecordsOffset);
  LAYOUT_STORE(data, SystemBlockHead, reserved_32, uint8_t{0});
  LAYOUT_STORE(data, SystemBlockHead, file_number, LAYOUT_LOAD(image.header(), SystemFileHeader, file_number));
  LAYOUT_STORE(data, SystemBlockHead, full, uint8_t{0});
  LAYOUT_STORE(data, SystemBlockHead, object_id, kind);
  LAYOUT_STORE(data, SystemBlockHead, next_record_number, 0);
  // Records grow up from fixed_end and their data grows down from variable_start, so these values
  // make the whole body free. With a count of 0 they also meet the equation that CheckBlockHead
  // tests.
  LAYOUT_STORE(data, SystemBlockHead, fixed_end, kBlockRecordsOffset);
  LAYOUT_STORE(data, SystemBlockHead, variable_start, kSystemBlockSize);
  LAYOUT_STORE(data, SystemBlockHead, record_size, RecordKindOf(kind).record_size);
  LAYOUT_STORE(data, SystemBlockHead, record_count, 0);
  StampBlockChange(image, data, timestamp);
}

}  // namespace

int32_t AllocateSystemBlock(const SystemFileImage& image, OBJECTID kind, int32_t bytes, int64_t timestamp,
                            SystemBlockRef* block) {
  *block = SystemBlockRef{};
  if (bytes < 1 || bytes > kLargestSystemWrite) return kAllocationSizeInvalid;
  if (!image.valid()) return kSystemImageDamaged;
  // KindEntry does not check its index, so this test must come before it. The result is kOk with
  // null data, so a caller has to look at block->data as well as the return code.
  if (kind < 1 || kind >= kObjectMapEntries) return kOk;
  uint8_t* entry = KindEntry(image, kind);
  if (LAYOUT_LOAD(entry, ObjectMapEntry, object_id) == kind) {
    LAYOUT_STORE(entry, ObjectMapEntry, last_change, int64_t{0});
    // kOk with null data means that no block on the chain has enough room, and only then does the
    // call go on to get another block.
    if (int32_t rc = FindRoomOnFreeChain(image, kind, bytes, timestamp, block); rc != kOk || block->data) return rc;
  }
  // The claim outlasts a later failure: the kind then has an entry with empty chains, which the
  // next call finds and uses.
  if (int32_t rc = ClaimKindEntry(image, kind); rc != kOk) return rc;
  if (LAYOUT_LOAD(image.header(), SystemFileHeader, block_count) == 0) LayOutMapBlock(image, timestamp);
  bool reusable = LAYOUT_LOAD(image.header(), SystemFileHeader, reusable_chain) != 0;
  // An error from the reusable chain is returned; it does not fall back to appending.
  int32_t rc = reusable ? ReuseBlock(image, kind, timestamp, block) : AppendBlock(image, kind, timestamp, block);
  if (rc != kOk) return rc;
  // The block is already on the free-space chain here, but its head is not yet valid for this
  // kind. Until InitBlock has run, a walk of the chain would stop at it with an error, so nothing
  // may return in between.
  InitBlock(image, *block, kind, timestamp);
  return kOk;
}

}  // namespace trelun
