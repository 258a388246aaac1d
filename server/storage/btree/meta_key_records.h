#pragma once
// The key records of the string indexes of cached tables, stored once in
// the key blocks of the index file while the tree's entries carry their
// 48-bit addresses (block number x 65536 + byte offset): leaf records
// (key kind 20), trunk records (separators) and suffix records (kind 25,
// whose entries address a suffix inside the record's text), and the free
// pieces the recycle maps list. Stored format; every read of stored bytes
// stays inside the block it is given and every walk is bounded by it.
#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr int32_t kMetaKeyBlockSize = 16384;
// Where a key block's records start (the block head ends there).
inline constexpr int32_t kMetaKeyRecordsStart = 56;
// The largest record: one key block's data area.
inline constexpr int32_t kMetaKeyLargestRecord = kMetaKeyBlockSize - kMetaKeyRecordsStart;
inline constexpr int32_t kMetaKeySmallestPiece = 32;
// A piece whose rest after a split would be below this is handed out whole.
inline constexpr int32_t kMetaKeySplitRest = 64;
// Lists of a recycle map: 0/1 the deleted-key chain's head and tail, 2/3
// the current key block, 4..899 pieces of exactly 8 x list bytes, 900
// pieces of 7200 bytes and more (first fit).
inline constexpr int32_t kMetaKeyChainHead = 0;
inline constexpr int32_t kMetaKeyChainTail = 1;
inline constexpr int32_t kMetaKeyBlockWord = 2;
inline constexpr int32_t kMetaKeyCurrentBlock = 3;
inline constexpr int32_t kMetaKeyFirstSizeList = 4;
inline constexpr int32_t kMetaKeyLargeList = 900;
inline constexpr int32_t kMetaKeyMapEntries = 901;
// The trunk records' map lies this far behind the leaf records' map.
inline constexpr int32_t kMetaKeyTrunkMapOffset = 7200;

// Column type codes with a fixed stored width; 0 and 10 are NULL, 240 a
// packed decimal, any other code a text.
inline constexpr uint8_t kMetaKeyNullType = 10;
inline constexpr uint8_t kMetaKeyDecimalType = 240;

enum class MetaKeyForm : uint8_t { kLeaf, kTrunk, kSuffix };

#pragma pack(push, 1)

// The head every free piece and every leaf or trunk record starts with.
struct MetaKeyPieceHead {
  uint16_t Size;    // the piece's bytes, a multiple of 8, at least 32
  uint8_t Link[6];  // the next piece of its list, or the next deleted record
};

struct MetaKeyLeafHead {
  uint16_t Size;
  uint8_t Link[6];
  int64_t Stamp;  // the inserting transaction's, then the deleting one's
};

// The head of a suffix record, at byte R behind the record's text region.
struct MetaKeySuffixHead {
  uint16_t Size;
  uint8_t Link[6];
  int64_t Stamp;
  int32_t TextRegion;  // R: the distance back to the record start
};

#pragma pack(pop)

static_assert(sizeof(MetaKeyPieceHead) == 8);
static_assert(offsetof(MetaKeyPieceHead, Link) == 2);
static_assert(sizeof(MetaKeyLeafHead) == 16);
static_assert(offsetof(MetaKeyLeafHead, Stamp) == 8);
static_assert(sizeof(MetaKeySuffixHead) == 20);
static_assert(offsetof(MetaKeySuffixHead, Stamp) == 8);
static_assert(offsetof(MetaKeySuffixHead, TextRegion) == 16);

constexpr int64_t MetaKeyAddress(uint32_t block, int32_t offset) {
  return (static_cast<int64_t>(block) << 16) | static_cast<int64_t>(offset & 0xFFFF);
}
constexpr uint32_t MetaKeyBlockOf(int64_t address) { return static_cast<uint32_t>((address >> 16) & 0xFFFFFFFF); }
constexpr int32_t MetaKeyOffsetOf(int64_t address) { return static_cast<int32_t>(address & 0xFFFF); }

// The 48-bit link at `six` (little-endian).
int64_t LoadMetaKeyLink(const uint8_t* six);
void StoreMetaKeyLink(uint8_t* six, int64_t address);

// The list a piece of `size` bytes goes on.
constexpr int32_t MetaKeyListOf(int32_t size) {
  return size > 8 * kMetaKeyLargeList + 7 ? kMetaKeyLargeList : size / 8;
}

// One key column's value: NULL (type 0 or 10), a fixed-width value of its
// type's width, a packed decimal of `length` bytes, or a text of `length`
// bytes without its terminator.
struct MetaKeyColumn {
  uint8_t type = kMetaKeyNullType;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
};

bool MetaKeyColumnIsNull(uint8_t type);
// The stored width of a fixed-width type (4, 8, 1, 2), else 0.
int32_t MetaKeyFixedWidth(uint8_t type);
// The stored bytes of a column's value: 4, 8, 1, 2, the packed length, or
// 2 + length + 1 for a text.
int32_t MetaKeyValueBytes(const MetaKeyColumn& column);
// R of a suffix record whose text counts `text_with_zero` bytes with its
// terminator: L + 1 when that is a multiple of 4, else the next multiple
// of 4 above it.
int32_t SuffixTextRegion(int32_t text_with_zero);
// The piece a record of the form needs (a multiple of 8, at least 32; a
// suffix record never a multiple of 256); the suffix form's column 0 is
// its text. Sizes past any block are returned as computed.
int64_t MetaKeySize(MetaKeyForm form, const MetaKeyColumn* columns, int32_t count);

// Writes the record into the `size` bytes at `at` of `block` (whose data
// area ends at `end`): 0, or 37 when a value would pass the piece, 25 for
// a suffix text holding a zero byte (its head could not be found again).
int32_t WriteMetaKey(MetaKeyForm form, uint8_t* block, int32_t end, int32_t at, int32_t size,
                     const MetaKeyColumn* columns, int32_t count, int64_t stamp);

// The zero byte that ends the text region around byte `at`: every fourth
// byte from the 4-byte unit of `at` on, three bytes in, until one is zero;
// -1 when none is before `end`. The head begins right after it.
int32_t TextRegionEnd(const uint8_t* block, int32_t end, int32_t at);

// The suffix record around a byte of its text at `at`: 0 with the head's
// offset and the suffix's length (from `at` to the text's last byte), or
// 37 when no head lies inside the block's data area [start, end).
int32_t FindSuffixHead(const uint8_t* block, int32_t start, int32_t end, int32_t at, int32_t* head,
                       int32_t* suffix_length);

// Column `column` of the record at `at` (a leaf or trunk record; for a
// suffix record the head's offset and column >= 1): 0 with the value (its
// bytes point into the block), 37 when the directory or the value leaves
// the record.
int32_t ReadMetaKeyColumn(MetaKeyForm form, const uint8_t* block, int32_t end, int32_t at, const uint8_t* types,
                          int32_t count, int32_t column, MetaKeyColumn* value);

// A value of value->type at `place` that is not a text, inside the
// record ending at `limit`: 0 with bytes and length, 37 when it passes
// the end, kMetaKeyTextValue for a text (the caller reads it).
inline constexpr int32_t kMetaKeyTextValue = -1;
int32_t ReadNonTextValue(const uint8_t* block, int64_t place, int64_t limit, MetaKeyColumn* value);

// The starts of the suffixes a suffix record's text is entered under:
// every byte that is neither a UTF-8 continuation byte nor a separator
// (zero, tab, line feed, carriage return, space , . : ;). The count (at
// most `capacity` starts are written).
int32_t SuffixStarts(const uint8_t* text, int32_t length, int32_t* starts, int32_t capacity);
bool IsSuffixStart(uint8_t byte);

// The tree entry of a reclaimed record goes (the suffix forms: once per
// suffix, column 0 holding the suffix).
class IMetaKeyTreeRemoval {
 public:
  virtual ~IMetaKeyTreeRemoval() = default;
  virtual int32_t RemoveKey(const MetaKeyColumn* columns, int32_t count, int64_t address) = 0;
};

}  // namespace trelun
