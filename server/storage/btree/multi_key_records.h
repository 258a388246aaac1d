#pragma once
// The key records of the multi-column string keys (key kinds 16 and 18,
// whose column-0 text is entered under each of its suffixes) and of the
// common string keys (kind 19), in key blocks of a cached index file. Both
// begin with column 0's text region (a zero byte, the text, its zero, zero
// bytes up to R) and keep their head at R, found again from any byte of the
// text by the every-fourth-byte walk; the multi-key head keeps one-byte
// value offsets under a 223-byte budget. A freed record becomes a free
// piece marked by byte 0 = 1. Stored format: every read of stored bytes
// stays inside the block's data area it is given.
#include <cstddef>
#include <cstdint>

#include "server/storage/btree/meta_key_records.h"

namespace trelun {

// Column 0 keeps at most this many bytes with its zero.
inline constexpr int32_t kMultiKeyTextCut = 12288;
inline constexpr int32_t kMultiKeyValueBudget = 223;
inline constexpr int32_t kMultiKeyMostColumns = 9;  // column 0 and eight more

enum class MultiKeyForm : uint8_t { kMultiKey, kCommonString };

#pragma pack(push, 1)

struct MultiKeyHead {
  uint8_t ValueOffsets[8];  // columns 1..n-1 from the head, 0 for NULL
  int32_t Size;
  int32_t TextRegion;       // R
  int64_t Stamp;
  int64_t Link;             // the next record of the deleted-record chain
};

struct CommonStringHead {
  int32_t Size;
  int32_t TextRegion;
  int64_t Stamp;
  int64_t Link;
};

struct KeyBlockFreePiece {
  uint8_t Mark;  // 1; a record starts with 0
  uint8_t Zero[3];
  int32_t Size;
  int64_t Link;
  int64_t Word16;  // 1 for a reclaimed record
  int64_t Word24;  // 2 for a reclaimed record
};

#pragma pack(pop)

static_assert(sizeof(MultiKeyHead) == 32);
static_assert(offsetof(MultiKeyHead, Size) == 8);
static_assert(offsetof(MultiKeyHead, TextRegion) == 12);
static_assert(offsetof(MultiKeyHead, Stamp) == 16);
static_assert(offsetof(MultiKeyHead, Link) == 24);
static_assert(sizeof(CommonStringHead) == 24);
static_assert(offsetof(CommonStringHead, Stamp) == 8);
static_assert(offsetof(CommonStringHead, Link) == 16);
static_assert(sizeof(KeyBlockFreePiece) == 32);
static_assert(offsetof(KeyBlockFreePiece, Size) == 4);
static_assert(offsetof(KeyBlockFreePiece, Link) == 8);

// The collation order of two suffixes of a text column (negative, 0,
// positive), by which a multi-key record lists their starts.
using SuffixOrder = int (*)(const uint8_t* a, int32_t a_length, const uint8_t* b, int32_t b_length);

// The server's text order (letter case as the case-sensitivity setting
// says, trailing spaces ignored, ideographs by reading), never a column's
// binary rule: the order suffix positions are listed in.
int CollationSuffixOrder(const uint8_t* a, int32_t a_length, const uint8_t* b, int32_t b_length);

// Writes the character starts of a text of at most 255 bytes (bytes that
// are not UTF-8 continuation bytes) into `positions`, sorted by `order`
// (null: CollationSuffixOrder) of the suffixes that start there, equal
// suffixes in position order: their count.
int32_t SortSuffixPositions(const uint8_t* text, int32_t length, uint8_t* positions, SuffixOrder order);

// The bytes column 0 keeps: all of them when they count at most 12287,
// else cut at 12288 and moved back to the start of a UTF-8 character.
int32_t CutKeyText(const uint8_t* text, int32_t length);

// The record a key needs, its texts cut as they will be stored
// (`columns` is changed: each text's length becomes its stored length,
// as the key's value cells take it): the piece size (a multiple of 8;
// never a multiple of 256 for the common-string form). A size above a
// key block's data area is refused by the caller with 1525.
int64_t PrepareMultiKey(MultiKeyForm form, MetaKeyColumn* columns, int32_t count);

// Writes the prepared key into the `size` bytes at `at` of `block`, whose
// data area is [start, end): 0, or 37 when the record or a value would
// leave the piece or the area, 25 for a column-0 text holding a zero byte.
int32_t WriteMultiKey(MultiKeyForm form, uint8_t* block, int32_t start, int32_t end, int32_t at, int32_t size,
                      const MetaKeyColumn* columns, int32_t count, int64_t stamp, SuffixOrder order);

// The record a tree entry's address offset (inside the record's text)
// names: 0 with its start and head, 37 when none lies in [start, end).
int32_t FindMultiKeyRecord(MultiKeyForm form, const uint8_t* block, int32_t start, int32_t end, int32_t key_offset,
                           int32_t* record, int32_t* head);

// Column `column` (1 and up) of the record whose head is at `head`: 0 with
// the value (pointing into the block), 37 when it leaves the record.
int32_t ReadMultiKeyColumn(MultiKeyForm form, const uint8_t* block, int32_t end, int32_t head, const uint8_t* types,
                           int32_t count, int32_t column, MetaKeyColumn* value);

// The key of row `data_id` at `key_offset` is deleted under `stamp`: 0
// with the record's start (for the deleted-record chain), 1067 when the
// record holds another row (nothing changes), 37.
int32_t RemoveMultiKey(MultiKeyForm form, uint8_t* block, int32_t start, int32_t end, int32_t key_offset,
                       const uint8_t* types, int32_t count, int64_t data_id, int64_t stamp, int32_t* record);

// The record of row `data_id`: 0 with its start and size, 1067, 37.
int32_t LocateMultiKey(MultiKeyForm form, const uint8_t* block, int32_t start, int32_t end, int32_t key_offset,
                       const uint8_t* types, int32_t count, int64_t data_id, int32_t* record, int32_t* size);

// The reclaim of a deleted record at `record`: its tree entries go
// through `tree` (the multi-key form once per suffix start, the
// common-string form once; failures are logged and do not stop it), then
// its piece becomes a free piece and *list names the list it goes on. A
// record of 24 bytes or less is logged and kept (*list 0). 0 or 37.
int32_t ReclaimMultiKey(MultiKeyForm form, uint8_t* block, int32_t start, int32_t end, int32_t record,
                        uint32_t block_number, const uint8_t* types, int32_t count, IMetaKeyTreeRemoval& tree,
                        int32_t* list);

}  // namespace trelun
