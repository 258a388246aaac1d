/*
 * Checks which key type an index uses for a column, given the index file kind, the column type and
 * the index variant. GetIndexKeyType serves keys of one column in a known file.
 * GetMultiIndexKeyType takes the file kind by pointer: the first column of a key turns an
 * undecided file into a hash or B-tree file, and later columns must fit that choice.
 * AddKeyColumnType adds columns by position and switches to a common key type from the second one
 * on. Columns therefore have to be passed in key order with the same file variable.
 */
#include "core/encoding/index_key_type.h"

#include <gtest/gtest.h>

namespace trelun {
namespace {

// The codes in the tables: 0 kOk, 318 kIndexFieldTypeIncorrect (no key of
// the column type in this file), 319 kIndexFileIsSystemOrData, 320
// kIndexFileNotSupported.
static_assert(kIndexFieldTypeIncorrect == 318 && kIndexFileIsSystemOrData == 319 && kIndexFileNotSupported == 320);

TEST(IndexKeyTypeTest, OneColumnKeys) {
  // Files 3 and 11 give the same keys, and there the variant picks the text key: 1 gives 28, 2
  // gives 25 and 5 gives 18. Files 4 and 5 have their own numbers and take fewer types, so Bigint
  // is 2 in file 4 and 5 in file 5, and Double fits file 3 but not file 4.
  struct Case {
    uint8_t file;
    ValueType type;
    uint8_t variant;
    int32_t code;
    uint8_t key;
  } cases[] = {
      {3, ValueType::Int, 0, 0, 11},        {11, ValueType::SmallInt, 0, 0, 11}, {3, ValueType::Date, 0, 0, 11},
      {3, ValueType::Bigint, 0, 0, 12},     {11, ValueType::DateTime, 0, 0, 13}, {3, ValueType::Double, 0, 0, 13},
      {3, ValueType::Decimal, 0, 0, 15},    {3, ValueType::Varchar, 2, 0, 25},   {11, ValueType::Char, 5, 0, 18},
      {3, ValueType::Clob, 1, 0, 28},       {3, ValueType::Blob, 0, 318, 0},     {3, ValueType::Json, 0, 318, 0},
      {4, ValueType::TinyInt, 0, 0, 1},     {4, ValueType::Bigint, 0, 0, 2},     {4, ValueType::Char, 0, 0, 4},
      {4, ValueType::Varchar, 0, 0, 4},     {4, ValueType::Double, 0, 318, 0},   {5, ValueType::Bigint, 0, 0, 5},
      {5, ValueType::Time, 0, 0, 5},        {5, ValueType::Char, 0, 0, 6},       {5, ValueType::Decimal, 0, 318, 0},
      {1, ValueType::Int, 0, 319, 0},       {2, ValueType::Int, 0, 319, 0},      {10, ValueType::Int, 0, 319, 0},
      {0, ValueType::Int, 0, 320, 0},       {6, ValueType::Int, 0, 320, 0},      {12, ValueType::Int, 0, 320, 0},
  };
  for (const Case& c : cases) {
    uint8_t key = 0;
    EXPECT_EQ(GetIndexKeyType(c.file, c.type, c.variant, &key), c.code)
        << int{c.file} << " " << int(c.type) << " " << int{c.variant};
    EXPECT_EQ(key, c.key) << int{c.file} << " " << int(c.type) << " " << int{c.variant};
  }
}

// One call for one column. The file is both input and output, so the case holds its value before
// and after.
struct MultiCase {
  uint8_t file;
  // MySQL's own column type codes, such as 3 for INT, 8 for BIGINT and 253 for VAR_STRING.
  uint8_t mysql_type;
  uint8_t variant;
  bool binary;
  // Matters for BIT (16) in a hash file: up to 32 bits use the integer key 1, and 33 need the
  // wider key 2.
  uint32_t length;
  int32_t code;
  uint8_t file_after;
  uint8_t key;
};

TEST(IndexKeyTypeTest, MultiColumnKeys) {
  // The same column can fare differently by position. As first column with variant 3, a DOUBLE (5)
  // falls back to B-tree file 11 with key 13, but in a key already fixed to hash file 4 it is
  // refused. BIT (16) and VAR_STRING (253) start a hash key yet can't join one later. BIGINT (8)
  // with variant 2 is refused first and accepted in B-tree file 3. A refusal leaves the file as it
  // was, so an undecided one stays 0.
  const MultiCase cases[] = {
      // First column: variant 3 makes a hash key where the type allows.
      {0, 3, 3, false, 0, 0, 4, 1},     {0, 3, 1, false, 0, 0, 11, 11},   {0, 3, 2, false, 0, 318, 0, 0},
      {0, 1, 3, false, 0, 0, 4, 1},     {0, 8, 3, false, 0, 0, 4, 2},     {0, 8, 1, false, 0, 0, 11, 12},
      {0, 8, 2, false, 0, 318, 0, 0},   {0, 16, 3, false, 32, 0, 4, 1},   {0, 16, 3, false, 33, 0, 4, 2},
      {0, 16, 2, false, 64, 0, 11, 12}, {0, 10, 3, false, 0, 0, 4, 1},    {0, 13, 2, false, 0, 0, 11, 11},
      {0, 5, 3, false, 0, 0, 11, 13},   {0, 12, 1, false, 0, 0, 11, 13},  {0, 246, 3, false, 0, 0, 11, 15},
      // Hash files have no class for floating, DECIMAL or DATETIME keys.
      {0, 4, 3, false, 0, 0, 11, 13},   {0, 7, 3, false, 0, 0, 11, 13},   {0, 12, 3, false, 0, 0, 11, 13},
      {0, 0, 1, false, 0, 0, 11, 15},   {0, 252, 3, true, 0, 318, 0, 0},  {0, 252, 3, false, 0, 0, 11, 28},
      {0, 250, 5, false, 0, 0, 11, 18}, {0, 253, 3, false, 0, 0, 4, 4},   {0, 15, 2, false, 0, 0, 11, 25},
      {0, 15, 3, false, 0, 0, 4, 4},    {0, 253, 1, false, 0, 0, 11, 28},
      {0, 254, 3, false, 0, 0, 4, 4},   {0, 254, 5, false, 0, 0, 11, 18}, {0, 245, 1, false, 0, 318, 0, 0},
      {0, 6, 3, false, 0, 318, 0, 0},
      // Later columns of a B-tree key.
      {11, 1, 1, false, 0, 0, 11, 11},  {3, 8, 2, false, 0, 0, 3, 12},    {11, 16, 1, false, 40, 0, 11, 12},
      {11, 14, 1, false, 0, 0, 11, 13}, {11, 246, 1, false, 0, 0, 11, 15}, {11, 251, 2, false, 0, 0, 11, 25},
      {11, 251, 2, true, 0, 318, 11, 0}, {3, 254, 5, false, 0, 0, 3, 18},  {11, 245, 1, false, 0, 318, 11, 0},
      // Later columns of a hash key.
      {4, 2, 3, false, 0, 0, 4, 1},     {4, 11, 3, false, 0, 0, 4, 1},    {4, 8, 3, false, 0, 0, 4, 2},
      {4, 254, 3, false, 0, 0, 4, 4},   {4, 5, 3, false, 0, 318, 4, 0},   {4, 246, 3, false, 0, 318, 4, 0},
      {4, 16, 3, false, 8, 318, 4, 0},  {4, 253, 3, false, 0, 318, 4, 0}, {4, 252, 3, false, 0, 318, 4, 0},
      // Files that hold no such keys.
      {1, 3, 1, false, 0, 319, 1, 0},   {10, 3, 1, false, 0, 319, 10, 0}, {5, 3, 1, false, 0, 320, 5, 0},
      {7, 3, 1, false, 0, 320, 7, 0},
  };
  for (const MultiCase& c : cases) {
    // The call may change the file, so it gets a copy and the messages below still show the
    // starting value.
    uint8_t file = c.file;
    uint8_t key = 0;
    EXPECT_EQ(GetMultiIndexKeyType(&file, c.mysql_type, c.variant, c.binary, c.length, &key), c.code)
        << int{c.file} << " " << int{c.mysql_type} << " " << int{c.variant};
    EXPECT_EQ(file, c.file_after) << int{c.file} << " " << int{c.mysql_type};
    EXPECT_EQ(key, c.key) << int{c.file} << " " << int{c.mysql_type} << " " << int{c.variant};
  }
}

// ENUM (247) and SET (248) columns key their member number and bit mask:
// the integer keys of every file kind, at every position of a key, and the
// text search keys have none for them.
TEST(IndexKeyTypeTest, EnumAndSetColumnsKeyAsIntegersAtEveryPositionOfAKey) {
  struct Case {
    uint8_t variant;
    uint8_t start;
    int32_t code;
    uint8_t file_after;
    uint8_t key;
  };
  const Case cases[] = {
      {0, kIndexFileUndecided, kOk, kIndexFileCachedBtree, 11},
      {1, kIndexFileUndecided, kOk, kIndexFileCachedBtree, 11},
      {kIndexVariantHash, kIndexFileUndecided, kOk, kIndexFileHash, 1},
      {kIndexVariantText25, kIndexFileUndecided, kIndexFieldTypeIncorrect, kIndexFileUndecided, 7},
      {0, kIndexFileCachedBtree, kOk, kIndexFileCachedBtree, 11},
      {0, kIndexFileBtree, kOk, kIndexFileBtree, 11},
      {kIndexVariantHash, kIndexFileHash, kOk, kIndexFileHash, 1},
  };
  for (const uint8_t type : {uint8_t{247}, uint8_t{248}}) {
    for (const Case& c : cases) {
      uint8_t file = c.start;
      // The refused row expects this 7 back, which shows that the key isn't touched. Starting from
      // 0 couldn't tell untouched from cleared.
      uint8_t key = 7;
      EXPECT_EQ(GetMultiIndexKeyType(&file, type, c.variant, false, 16, &key), c.code)
          << int{type} << " " << int{c.variant} << " " << int{c.start};
      EXPECT_EQ(file, c.file_after) << int{type} << " " << int{c.variant};
      EXPECT_EQ(key, c.key) << int{type} << " " << int{c.variant};
    }
    // A later column makes the key a multi-column key, as an integer does.
    uint8_t file = kIndexFileUndecided;
    uint8_t key = 0;
    // Position 0 is a CHAR (254), so the ENUM or SET comes second here. Further down the order is
    // reversed, with an INT after it.
    ASSERT_EQ(AddKeyColumnType(0, 254, 0, false, 0, &file, &key), kOk);
    ASSERT_EQ(AddKeyColumnType(1, type, 0, false, 16, &file, &key), kOk);
    EXPECT_EQ(key, kMultiColumnKeyType);
    // The key above has already fixed the file. Without the reset, the next first column would be
    // matched against that file instead of choosing one.
    file = kIndexFileUndecided;
    ASSERT_EQ(AddKeyColumnType(0, type, 0, false, 16, &file, &key), kOk);
    EXPECT_EQ(key, 11);
    ASSERT_EQ(AddKeyColumnType(1, 3, 0, false, 0, &file, &key), kOk);
    EXPECT_EQ(key, kMultiColumnKeyType);
  }
}

TEST(IndexKeyTypeTest, FirstColumnFixesTheFileOfTheWholeKey) {
  uint8_t file = kIndexFileUndecided;
  uint8_t key = 0;
  ASSERT_EQ(GetMultiIndexKeyType(&file, 8, kIndexVariantHash, false, 64, &key), 0);
  EXPECT_EQ(file, kIndexFileHash);
  EXPECT_EQ(key, 2);
  // A DOUBLE would have got a B-tree file as first column. After the BIGINT fixed the hash file it
  // is refused, and the key keeps its 2.
  EXPECT_EQ(GetMultiIndexKeyType(&file, 5, kIndexVariantHash, false, 64, &key), kIndexFieldTypeIncorrect);
  EXPECT_EQ(key, 2);
}

}  // namespace
}  // namespace trelun
