#pragma once
// CDiskMetaKey: where the key records of a string index of a cached table
// live. Pieces of the index's key blocks are taken from the recycle map in
// the index's header block (free pieces listed by size, the current key
// block cut at its used end), given back to it, and the records of deleted
// leaf keys wait on the map's deleted-key chain until no snapshot can read
// them; a reclaim step then removes their tree entries and gives their
// pieces back. Leaf and suffix records use the leaf map at the header
// block's data start, trunk records the map 7200 bytes further on.
//
// Every address read from a map, a list or a record is checked to lie in a
// key block of this index, its piece inside the block's data area, before
// it is used; every list walk is bounded. The caller holds the index's
// lock pair around each call.
#include <cstdint>

#include "server/storage/btree/meta_key_records.h"

namespace trelun {

// The blocks the storage reaches, pinned for the caller's call.
class IMetaKeyBlocks {
 public:
  virtual ~IMetaKeyBlocks() = default;
  // The index's header block holding the recycle maps: null when the
  // index has none.
  virtual uint8_t* HeaderBlock() = 0;
  // The key block `number` of this index (its owner and kind checked):
  // null when the number names none.
  virtual uint8_t* KeyBlock(uint32_t number) = 0;
  // A fresh key block for the index, set up empty: 0, or the failure.
  virtual int32_t NewKeyBlock(uint32_t* number, uint8_t** data) = 0;
  // The block changed under the caller's stamp.
  virtual void BlockChanged(uint8_t* data) = 0;
};

// The end of key block `data`'s data area, or 0 when its head is not sound.
int32_t KeyBlockAreaEnd(const uint8_t* data);

// A walk along a list of free pieces: Passes(at) is false once the walk
// has met a piece again (a mark moves on at every power of two of the
// steps) or gone longer than any list can be.
class BoundedListWalk {
 public:
  bool Passes(int64_t at);

 private:
  int64_t walked_ = 0;
  int64_t mark_ = 0;
};

// How a key block that cannot take the next piece gives up its tail.
class IKeyBlockRetire {
 public:
  virtual ~IKeyBlockRetire() = default;
  virtual int32_t RetireTail(uint8_t* data, uint32_t number) = 0;
};

// Cuts `size` zeroed bytes at the used end of the map's current key block
// (word 3); when it has not room its tail is retired and a new key block
// becomes current (words 2 and 3). 0 with *address, 1089 no current key
// block, 1052 none can be had, 37, or the retirement's failure.
int32_t CarveFromCurrentKeyBlock(IMetaKeyBlocks& blocks, IKeyBlockRetire& retire, int64_t* map, int32_t size,
                                 int64_t* address);

// Nothing to reclaim now (the oldest deleted record is still visible).
inline constexpr int32_t kMetaKeyNothingToReclaim = -1;

class CDiskMetaKey final : public IKeyBlockRetire {
 public:
  // `types` are the index's `count` key column types; the leaf and suffix
  // forms keep the row's DataID as their last column.
  CDiskMetaKey(IMetaKeyBlocks& blocks, MetaKeyForm form, int32_t index_id, const uint8_t* types, int32_t count,
               int64_t stamp)
      : blocks_(blocks), form_(form), index_id_(index_id), types_(types), count_(count), stamp_(stamp) {}

  // A piece of list `list`: 0 with *address 0 when the list has none that
  // fits (a list below 4 is logged as damaged), 37 for a list entry that
  // is not a piece of this index or whose size is not its list's, 1086
  // for an exact list's piece smaller than asked. A piece is split when
  // its rest is 64 bytes or more; else *size becomes the piece's size.
  int32_t GetBufferFromRecycleMap(int32_t list, int32_t* size, int64_t* address);
  // A zeroed piece of at least *size bytes: from the lists, else cut from
  // the current key block (a new one taken when it has not room): 0,
  // 1088 no header block, 1089 no current key block, 1052, 37.
  int32_t AllocMetaKeyBuffer(int32_t* size, int64_t* address);
  // The rest of key block `data` that was never handed out goes on the
  // list of its size when it is 64 bytes or more; the used end moves past
  // it either way, so that no byte is handed out twice: 0 or 37.
  int32_t RetireTail(uint8_t* data, uint32_t number) override;
  // The record at `address` joins the deleted-key chain (list 1) or
  // becomes the head of list `list` (2 and up): 0, 1088, 37.
  int32_t LinkMetaKey(int32_t list, int64_t address);
  // Gives the piece at `address` back to the list of its size (a size
  // below 32 is logged and nothing is freed): 0 or 37.
  int32_t ClearRecycleLink(int64_t address);
  // Writes the record of `columns` (the size from MetaKeySize): 0 with its
  // address (a suffix record's: its start), 1525 for a record larger than
  // a key block's data area (nothing taken), or the allocation's failure.
  int32_t StoreMetaKey(const MetaKeyColumn* columns, int64_t* address);
  // The key of the row `data_id` goes: a leaf or suffix record waits on
  // the deleted-key chain under this stamp, a trunk record is freed at
  // once. 0 (also for address 0), 10 when the address names no record of
  // this index, 1067 when the record is another row's.
  int32_t RemoveMetaKey(int64_t address, int64_t data_id);
  // The oldest deleted record when its stamp is below `bound`: 0 with
  // *address (0: none can go yet).
  int32_t PopReclaimableMetaKey(int64_t bound, int64_t* address);
  // One reclaim step: the oldest deleted record no snapshot below `bound`
  // can read leaves the tree and its piece goes back. 0,
  // kMetaKeyNothingToReclaim, 10, or the give-back's failure (a failed
  // tree removal is logged and does not stop the step).
  int32_t ReclaimStep(int64_t bound, IMetaKeyTreeRemoval& tree);

  // Steps and views, public for tests.
  int64_t* Map();  // null without a header block
  // The data of the key block holding the piece [address, address + size):
  // null when it is not inside a key block's data area of this index.
  uint8_t* PieceBlock(int64_t address, int32_t size);

 private:
  int32_t TakeLargePiece(int64_t* map, int32_t* size, int64_t* address);
  int32_t TakeExactPiece(int64_t* map, int32_t list, int32_t* size, int64_t* address);
  int32_t SplitTaken(int64_t* map, uint8_t* data, int32_t piece_size, int32_t* size, int64_t address);
  void PushPiece(int64_t* map, uint8_t* data, int64_t address, int32_t size);
  // The record's head: its start for the leaf and trunk forms, the suffix
  // head for the suffix form (found from the text at start + 1).
  int32_t RecordHead(uint8_t* data, int32_t start, int32_t* head);
  // The block of the record at `address` with its head: null when the
  // address names no record of this index.
  uint8_t* FindRecord(int64_t address, int32_t* head);
  int32_t RemoveTreeEntries(uint8_t* data, int64_t address, int32_t head, IMetaKeyTreeRemoval& tree);

  IMetaKeyBlocks& blocks_;
  MetaKeyForm form_;
  int32_t index_id_;
  const uint8_t* types_;
  int32_t count_;
  int64_t stamp_;
};

}  // namespace trelun
