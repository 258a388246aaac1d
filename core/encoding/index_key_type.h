#pragma once
// The key type an index gets for its columns, by the kind of index file.
//
// Index file types: 3 and 11 B-tree index files, 4 hash index files, 5 the
// fixed-key index files; 1, 2 and 10 are the system file and data files,
// which hold no keys. Key types: B-tree 11 integer-like, 12 64-bit integer,
// 13 double, 15 DECIMAL, 25 / 18 / 28 text by the index variant; hash 1
// integer-like, 2 64-bit integer, 4 text of declared length (CHAR or
// VARCHAR: a hash node holds the declared characters at their widest), 3
// (double or DECIMAL) never chosen, no hash file having its key class;
// fixed-key 5 integer, 6 fixed-length text.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr uint8_t kIndexFileUndecided = 0;
inline constexpr uint8_t kIndexFileBtree = 3;
inline constexpr uint8_t kIndexFileHash = 4;
inline constexpr uint8_t kIndexFileFixedKey = 5;
inline constexpr uint8_t kIndexFileCachedBtree = 11;

// Index variants that choose the text key and, for a multi-column key, the
// file type.
inline constexpr uint8_t kIndexVariantText25 = 2;
inline constexpr uint8_t kIndexVariantHash = 3;
inline constexpr uint8_t kIndexVariantText18 = 5;

// The key type of a one-column key of `column_type` in an index file of
// `file_type`: kOk with *key set, or kIndexFieldTypeIncorrect (the column type
// has no key of this file type), kIndexFileIsSystemOrData or
// kIndexFileNotSupported (*key unchanged).
[[nodiscard]] int32_t GetIndexKeyType(uint8_t file_type, ValueType column_type, uint8_t variant, uint8_t* key);

// The key type of one column of a multi-column key, by the column's MySQL
// protocol type code. The first column (*file_type 0) also fixes the file
// type of the whole key: a hash file for variant 3 where the type allows,
// else a B-tree file (11). `length` is the column's length in bits for BIT
// columns; `binary` marks binary blob columns, which have no key. An ENUM or
// SET column (247, 248) keys its member number or bit mask as an integer
// column does. Returns kOk or the codes of GetIndexKeyType, with *file_type
// and *key unchanged.
[[nodiscard]] int32_t GetMultiIndexKeyType(uint8_t* file_type, uint8_t mysql_type, uint8_t variant, bool binary,
                                           uint32_t length, uint8_t* key);

// The key type a B-tree key gets for its columns, the same however the key
// is declared (CREATE TABLE, ADD INDEX, CREATE INDEX). Fed column by column
// in key order: the first column's type is GetMultiIndexKeyType's for the
// key's method (its codes on failure, *key unchanged); a further column
// makes the key a multi-column key (15) unless the first chose the text
// key 25. FinishKeyType then turns a multi-column key holding a text column
// into the text-first key 28.
inline constexpr uint8_t kMultiColumnKeyType = 15;
inline constexpr uint8_t kTextKeyType25 = 25;
inline constexpr uint8_t kTextMultiColumnKeyType = 28;
// Keys that search the words or suffixes of a text (FULLTEXT and SUFFIX:
// 25, their second variant: 18). A memory table's B-tree file has no key
// class for them.
inline bool IsTextSearchKeyType(uint8_t key) { return key == kTextKeyType25 || key == 18; }
[[nodiscard]] int32_t AddKeyColumnType(uint32_t position, uint8_t mysql_type, uint8_t method, bool binary,
                                       uint32_t length, uint8_t* file_type, uint8_t* key);
[[nodiscard]] uint8_t FinishKeyType(uint8_t key, const uint8_t* mysql_types, uint32_t count);
// Whether a TEXT or BLOB column needs a prefix length to be keyed: outside
// a text index (method 2) it has no key without one.
[[nodiscard]] bool KeyNeedsPrefix(uint8_t mysql_type, int32_t prefix, uint8_t method);

}  // namespace trelun
