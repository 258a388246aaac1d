/*
 * Checks how index keys are laid out as records, ordered within a node, split, deleted, purged,
 * merged and tested against scan conditions, calling CDiskCommIndex directly on single nodes with
 * no tree above them. Most tests build nodes in a FakeIndexFile through NewNode, fill them with
 * fixed-width texts, and read them back as lists of texts from the live and the old-key area. A
 * delete only moves an entry from the first area to the second; the bytes of its record come back
 * with a later purge. The split tests go through SplitLeaf, except the one that swaps the block's
 * identity during the allocation and watches the retry and the trace output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log/trace.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/disk_comm_index.h"
#include "server/storage/btree/testing/fake_index_file.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"

namespace trelun {
namespace {

using testing::FakeIndexFile;
using testing::RowKey;

constexpr uint32_t kIndex = 3;

DiskKeyColumns Columns(std::initializer_list<DiskKeyColumn> columns) {
  DiskKeyColumns out;
  for (const DiskKeyColumn& column : columns) out.columns[out.count++] = column;
  return out;
}

// (VARCHAR, DataID): the index of a text column. Key lists refer to the
// texts they are given, which must outlive them.
DiskKeyColumns TextIndex(TextOrder order = TextOrder::kCollation) {
  return Columns({{ValueType::Varchar, order}, {ValueType::Bigint, TextOrder::kCollation}});
}

ValueCell Text(const std::string& text) {
  return BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
}

// A literal's text lives as long as the program.
ValueCell Text(const char* text) {
  return BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text)));
}

// A temporary text is good enough when the list is used within the same full expression, as in
// InsertLeafKey(node, 0, TextKey(Padded(n), n)). A list kept in a variable needs a named string
// beside it.
KeyConditionList TextKey(const std::string& text, int64_t id) { return RowKey({Text(text)}, id); }
KeyConditionList TextKey(const char* text, int64_t id) { return RowKey({Text(text)}, id); }

// A key text that sorts by the number: 40 bytes, so a node holds few.
std::string Padded(int32_t n) {
  // Six zero-padded digits make text order equal number order for 0 to 999999; a seventh digit
  // would break that. With the 34 filler bytes each text has the same length, so keys take equal
  // space.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%06d", n);
  return std::string(buffer) + std::string(34, 'x');
}

DiskIndexNode* NewNode(FakeIndexFile& file, uint8_t level, uint32_t* block) {
  EXPECT_EQ(file.AllocBlock(kIndex, level, block), kOk);
  DiskIndexNode* node = AsDiskNode(file.Block(*block));
  InitDiskNode(node, level == kLeafLevel ? kDiskLeafEntryWidth : kDiskTrunkEntryWidth, level);
  return node;
}

// Reads the first key column only. Any type other than VARCHAR, such as NULL or the maximal key,
// comes back as its type number in angle brackets, so it cannot pass for one of the padded texts.
std::string KeyText(const CDiskCommIndex& keys, const DiskIndexNode* node, int32_t entry) {
  ValueCell cell;
  EXPECT_EQ(keys.GetKeyValue(node, node->Entry(entry), 0, cell), kOk);
  return cell.type == ValueType::Varchar ? std::string(cell.Text(), cell.length) : "<" + std::to_string(int(cell.type)) + ">";
}

std::vector<std::string> NewArea(const CDiskCommIndex& keys, const DiskIndexNode* node) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < node->NewKeyCount; ++i) out.push_back(KeyText(keys, node, i));
  return out;
}

// Old entries share the entry array with the live ones, so the node itself gives their first and
// last index. The texts are returned in stored order, which is largest first.
std::vector<std::string> OldArea(const CDiskCommIndex& keys, const DiskIndexNode* node) {
  std::vector<std::string> out;
  for (int32_t i = node->OldAreaFirst(); i <= node->OldAreaLast(); ++i) out.push_back(KeyText(keys, node, i));
  return out;
}

// Ascending keys first .. until the leaf is full; returns the next number.
int32_t FillLeaf(const CDiskCommIndex& keys, DiskIndexNode* node, int32_t first, int32_t step = 1) {
  // Each key is appended behind the last live entry without a search, so first must lie above the
  // keys already present and step must be positive. The number returned is the one that was
  // refused, which makes it the natural key for a following split.
  int32_t n = first;
  while (keys.InsertLeafKey(node, node->NewKeyCount, TextKey(Padded(n), n)) == kOk) n += step;
  return n;
}

// Splits the full leaf `block` at `position` with key n; the right node.
const DiskIndexNode* SplitLeaf(FakeIndexFile& file, const CDiskCommIndex& keys, uint32_t block, int32_t position,
                               int32_t n) {
  // The split works on a leaf the caller has already pinned, hence the guard. The key's text sits
  // in a local because the list is still read during the call.
  NodeGuard guard;
  EXPECT_EQ(guard.Pin(&file, block, kLeafLevel), kOk);
  uint32_t right_block = 0;
  std::string text = Padded(n);
  KeyConditionList key = TextKey(text, n);
  EXPECT_EQ(keys.SplitAndInsert(&file, kIndex, guard, block, position, &key, 0, &right_block), kOk);
  // A right block of 0 means that no node was made; callers assert on the null pointer before they
  // look at the keys.
  return right_block == 0 ? nullptr : AsDiskNode(file.Block(right_block));
}

// One empty leaf of a text index.
class DiskLeaf : public ::testing::Test {
 protected:
  // The order of these members matters: initialisers run from top to bottom, keys takes the
  // address of columns, and NewNode needs file and writes block, which must already have been set
  // to 0 by then.
  FakeIndexFile file;
  DiskKeyColumns columns = TextIndex();
  CDiskCommIndex keys{&columns};
  uint32_t block = 0;
  DiskIndexNode* node = NewNode(file, kLeafLevel, &block);
};

// A record is a 2-byte head, a directory with one offset per column, and the data. With 247 text
// bytes the data is 250 and the length 2 + 1 + 250 = 253. One byte more makes the data 251, the
// directory entry grows to two bytes, and the length is 2 + 2 + 251 = 255, a jump of two.
TEST(DiskKeyRecord, DirectoryWidthFollowsTheRecordLength) {
  DiskKeyColumns one = Columns({{ValueType::Varchar, TextOrder::kCollation}});
  struct Case {
    size_t text;  // data bytes = text + 3
    int32_t length;
    int32_t directory;
  } cases[] = {{247, 253, 1}, {248, 255, 2}, {0, 6, 1}};
  for (const Case& c : cases) {
    KeyConditionList list;
    list.count = 1;
    std::string text(c.text, 'a');
    // A key to be stored carries its value in high; the scan conditions further down put theirs in
    // low.
    list.items[0].high = Text(text);
    int32_t length = 0;
    ASSERT_EQ(GetKeyRecordLength(one, list, &length), kOk);
    EXPECT_EQ(length, c.length);
    std::vector<uint8_t> record(static_cast<size_t>(length));
    ASSERT_EQ(BuildKeyRecord(one, list, record.data(), length), kOk);
    // A two-byte directory entry is stored low byte first. The first column's data starts right
    // behind the directory, at offset 3 or 4.
    uint16_t first_offset = c.directory == 1 ? record[2] : static_cast<uint16_t>(record[2] | record[3] << 8);
    EXPECT_EQ(first_offset, 2 + c.directory);
    ValueCell back;
    ASSERT_EQ(StoredRecordLength(one, record.data(), length), length);
    ASSERT_EQ(ReadKeyRecordField(one, record.data(), 0, back), kOk);
    EXPECT_EQ(std::string(back.Text(), back.length), std::string(c.text, 'a'));
  }
  // The length calculation already refuses an oversized key, so a caller learns of it before it
  // reserves a buffer or touches a node.
  KeyConditionList huge;
  huge.count = 1;
  std::string big(4100, 'b');
  huge.items[0].high = Text(big);
  int32_t length = 0;
  EXPECT_EQ(GetKeyRecordLength(one, huge, &length), kKeySizeInvalid);
}

TEST(DiskKeyRecord, NullTakesNoDataAndEmptyTextStaysDistinct) {
  constexpr TextOrder kFolded = TextOrder::kCollation;
  DiskKeyColumns columns = Columns({{ValueType::Varchar, kFolded}, {ValueType::Varchar, kFolded},
                                    {ValueType::Int, kFolded}, {ValueType::Bigint, kFolded}});
  KeyConditionList list = RowKey({NullCell(), Text(""), IntCell(INT32_MIN)}, 9);
  int32_t length = 0;
  ASSERT_EQ(GetKeyRecordLength(columns, list, &length), kOk);
  // Head 2, four one-byte directory entries, 3 for the empty text, 4 for the INT and 8 for the
  // BIGINT. The NULL column adds only its directory entry.
  EXPECT_EQ(length, 2 + 4 + 3 + 4 + 8);
  std::vector<uint8_t> record(static_cast<size_t>(length));
  ASSERT_EQ(BuildKeyRecord(columns, list, record.data(), length), kOk);
  // A directory offset of 0 marks NULL. The empty text has a real offset and a length of 0, which
  // keeps the two apart when they are read back.
  EXPECT_EQ(record[2], 0);
  ValueCell cell;
  ASSERT_EQ(ReadKeyRecordField(columns, record.data(), 0, cell), kOk);
  EXPECT_EQ(cell.type, ValueType::Null);
  ASSERT_EQ(ReadKeyRecordField(columns, record.data(), 1, cell), kOk);
  EXPECT_EQ(cell.type, ValueType::Varchar);
  EXPECT_EQ(cell.length, 0u);
  ASSERT_EQ(ReadKeyRecordField(columns, record.data(), 2, cell), kOk);
  EXPECT_EQ(cell.type, ValueType::Int);
  EXPECT_EQ(cell.Int(), INT32_MIN);
  // The columns are numbered 0 to 3, so 4 is the first number out of range.
  EXPECT_EQ(ReadKeyRecordField(columns, record.data(), 4, cell), kKeyLevelInvalid);

  // Text in an INT column is refused even when it spells a number; nothing is converted on the way
  // into a record.
  KeyConditionList wrong = RowKey({Text("x"), Text("y"), Text("12")}, 1);
  EXPECT_EQ(GetKeyRecordLength(columns, wrong, &length), kInvalidDataType);
}

// Three orders are run over the same pairs. The collation ignores case and trailing blanks, plain
// bytes ignore neither, and padded bytes ignore only the blanks. In the pair "abc" and "abc" plus
// tab, the shorter text counts as padded with a blank, which sorts above a tab, so both padding
// orders give 1 while plain bytes give -1.
TEST(DiskCommIndex, CollationNullsAndDataIdInComparisons) {
  FakeIndexFile file;
  uint32_t block = 0;
  DiskIndexNode* node = NewNode(file, kLeafLevel, &block);
  DiskKeyColumns folded = TextIndex(TextOrder::kCollation);
  DiskKeyColumns binary = TextIndex(TextOrder::kBytes);
  DiskKeyColumns padded = TextIndex(TextOrder::kPaddedBytes);
  struct Case {
    const char* a;
    const char* b;
    int32_t folded;
    int32_t binary;
    int32_t padded;  // a _bin collation's keys
  } cases[] = {{"abc", "ABC", 0, 1, 1},     {"abc", "abc  ", 0, -1, 0}, {"abc", "abd", -1, -1, -1},
               {"", "a", -1, -1, -1},       {"abc", "abc\t", 1, -1, 1}, {"abc ", "abc!", -1, -1, -1}};
  for (const Case& c : cases) {
    for (const DiskKeyColumns* columns : {&folded, &binary, &padded}) {
      CDiskCommIndex keys(columns);
      const int32_t expected = columns == &folded ? c.folded : columns == &binary ? c.binary : c.padded;
      // The one node serves every case and order, so it is emptied first; entries 0 and 1 are then
      // the pair under test.
      InitDiskNode(node, kDiskLeafEntryWidth, kLeafLevel);
      ASSERT_EQ(keys.InsertLeafKey(node, 0, TextKey(c.a, 1)), kOk);
      ASSERT_EQ(keys.InsertLeafKey(node, 1, TextKey(c.b, 2)), kOk);
      // 9 is no possible result, so a comparison that left the sign unset would fail the check.
      int32_t sign = 9;
      ASSERT_EQ(keys.CompareLeaveKeyPtr(node, node->Entry(0), node, node->Entry(1), kCompareValuesOnly, &sign), kOk);
      EXPECT_EQ(sign, expected) << c.a << " / " << c.b;
      ASSERT_EQ(keys.CompareLeaveKeyPtr(node, node->Entry(0), node, node->Entry(1), 0, &sign), kOk);
      EXPECT_EQ(sign, expected != 0 ? expected : -1);  // equal values: the DataID orders
    }
  }
  CDiskCommIndex keys(&folded);
  InitDiskNode(node, kDiskLeafEntryWidth, kLeafLevel);
  ASSERT_EQ(keys.InsertLeafKey(node, 0, RowKey({NullCell()}, 1)), kOk);
  ASSERT_EQ(keys.InsertLeafKey(node, 1, TextKey("", 2)), kOk);
  int32_t sign = 0;
  ASSERT_EQ(keys.CompareLeaveKeyPtr(node, node->Entry(0), node, node->Entry(1), kCompareValuesOnly, &sign), kOk);
  // NULL sorts below the empty text even when only the values are compared, so the smaller DataID
  // of the NULL row plays no part here.
  EXPECT_EQ(sign, -1);
  // The maximal key lies above every search value and reads as NoKey.
  uint16_t max_mark = 0;
  // An entry begins with the 2-byte offset of its record, so a plain uint16_t can stand for an
  // entry. Offset 0 refers to no record and means the maximal key.
  const uint8_t* max_ref = reinterpret_cast<const uint8_t*>(&max_mark);
  int32_t bound_end = 0;
  ASSERT_EQ(keys.Compare(TextKey("zzz", 9), node, max_ref, kSearchModeLower, 1, &bound_end, &sign), kOk);
  EXPECT_EQ(sign, -1);
  ValueCell cell;
  ASSERT_EQ(keys.GetKeyValue(node, max_ref, 0, cell), kOk);
  EXPECT_EQ(cell.type, ValueType::NoKey);
  // A nonzero offset that leads to no record is reported as an error and not read as a key.
  uint16_t outside = 10;
  EXPECT_EQ(keys.GetKeyValue(node, reinterpret_cast<const uint8_t*>(&outside), 0, cell), kBtreeKeyOffsetError);
}

// The refused key belongs behind the last entry, so it goes alone into the new right node and the
// left one keeps all its keys. Loading in ascending order thus leaves full leaves behind instead
// of half-empty ones.
TEST_F(DiskLeaf, AscendingInsertsLeaveAFullLeftNode) {
  int32_t next = FillLeaf(keys, node, 1);
  int32_t full = node->NewKeyCount;
  ASSERT_GT(full, 100);
  const DiskIndexNode* right = SplitLeaf(file, keys, block, full, next);
  ASSERT_NE(right, nullptr);
  uint32_t right_block = right->BlockNumber;
  EXPECT_EQ(node->NewKeyCount, full);
  EXPECT_EQ(NewArea(keys, right), std::vector<std::string>{Padded(next)});
  EXPECT_EQ(node->RightLink, right_block);
  EXPECT_EQ(right->LeftLink, block);
  EXPECT_EQ(right->MaxKey, 0);  // the rightmost node keeps the maximal key
  ValueCell max;
  ASSERT_EQ(keys.GetKeyValue(node, reinterpret_cast<const uint8_t*>(&node->MaxKey), 0, max), kOk);
  // The left node's upper bound is now its own last key, next - 1. Before the split it was the
  // rightmost node and had the maximal key there.
  EXPECT_EQ(std::string(max.Text(), max.length), Padded(next - 1));
}

// The mirror case: the new key goes in front of entry 0, so the left block keeps only that key and
// all the former keys move to the right. Filling from 10 leaves room below for key 1.
TEST_F(DiskLeaf, AKeyBelowEveryKeyStaysAloneOnTheLeft) {
  FillLeaf(keys, node, 10);
  std::vector<std::string> before = NewArea(keys, node);
  const DiskIndexNode* right = SplitLeaf(file, keys, block, 0, 1);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(NewArea(keys, node), std::vector<std::string>{Padded(1)});
  EXPECT_EQ(NewArea(keys, right), before);
}

TEST_F(DiskLeaf, SplitDividesBothAreasAtTheNewKey) {
  // Even numbers, then every fourth deleted into the old-key area.
  int32_t end = FillLeaf(keys, node, 2, 2);
  // Deletes 4, 12, 20 and so on. The entry is searched anew for each number because every delete
  // shifts the live entries behind it.
  for (int32_t n = 4; n < end; n += 8) {
    int32_t entry = 0;
    while (KeyText(keys, node, entry) != Padded(n)) ++entry;
    ASSERT_EQ(keys.DeleteKeyFromNode(node, entry, 50, 1), kOk);
  }
  int32_t middle = end / 2 + 1;  // odd: between two keys
  int32_t position = 0;
  while (position < node->NewKeyCount && KeyText(keys, node, position) < Padded(middle)) ++position;
  while (keys.InsertLeafKey(node, node->NewKeyCount, TextKey(Padded(end), end)) == kOk) end += 2;
  // The position found above still holds here, since the refill only appends larger keys behind
  // it.
  const DiskIndexNode* right = SplitLeaf(file, keys, block, position, middle);
  ASSERT_NE(right, nullptr);
  ASSERT_GT(node->OldKeyCount, 0);
  ASSERT_GT(right->OldKeyCount, 0);
  // The new key may land on either side of the cut, so the live areas are compared inclusively. It
  // never enters an old area, so those bounds are strict.
  for (const auto& text : NewArea(keys, node)) EXPECT_LE(text, Padded(middle));
  for (const auto& text : OldArea(keys, node)) EXPECT_LT(text, Padded(middle));
  for (const auto& text : NewArea(keys, right)) EXPECT_GE(text, Padded(middle));
  for (const auto& text : OldArea(keys, right)) EXPECT_GT(text, Padded(middle));
  // Read backwards, the old area must ascend, which shows that the split kept its largest-first
  // order. The right node must also take over the stamp, or its old keys could be purged at the
  // wrong time.
  std::vector<std::string> old_right = OldArea(keys, right);
  EXPECT_TRUE(std::is_sorted(old_right.rbegin(), old_right.rend()));
  EXPECT_EQ(right->OldKeyStamp, 50);
}

TEST_F(DiskLeaf, DeletedKeysWaitInTheOldAreaUntilNoTransactionIsOlder) {
  for (int32_t n : {10, 20, 30, 40}) ASSERT_EQ(keys.InsertLeafKey(node, node->NewKeyCount, TextKey(Padded(n), n)), kOk);
  int32_t free_full = DiskFreeSpace(node);
  // The entry numbers shift with each delete: without 20 the live keys are 10, 30, 40, so entry 2
  // is 40, and then entry 0 is 10. The old area ends up sorted by key, not by the order of the
  // deletes.
  ASSERT_EQ(keys.DeleteKeyFromNode(node, 1, 50, 1), kOk);   // 20
  ASSERT_EQ(keys.DeleteKeyFromNode(node, 2, 50, 1), kOk);   // 40
  ASSERT_EQ(keys.DeleteKeyFromNode(node, 0, 50, 1), kOk);   // 10
  EXPECT_EQ(NewArea(keys, node), std::vector<std::string>{Padded(30)});
  EXPECT_EQ(OldArea(keys, node), (std::vector<std::string>{Padded(40), Padded(20), Padded(10)}));
  EXPECT_EQ(DiskFreeSpace(node), free_full);  // entries moved, records stayed
  // The area goes only when its stamp is below the one passed in: 50 is not below 50, so all three
  // keys stay, while 51 drops them and frees their records.
  ASSERT_EQ(keys.PurgeOldKeyArea(node, 50), kOk);
  EXPECT_EQ(node->OldKeyCount, 3);
  ASSERT_EQ(keys.PurgeOldKeyArea(node, 51), kOk);
  EXPECT_EQ(node->OldKeyCount, 0);
  EXPECT_EQ(NewArea(keys, node), std::vector<std::string>{Padded(30)});
  EXPECT_GT(DiskFreeSpace(node), free_full);
}

// The last entry of an inner node has no key of its own: the null key gives it offset 0, the
// maximal key, and it leads to the rightmost child. Without it, search values above the other keys
// would have no child to go to.
TEST(DiskCommIndex, DeletingTheLastEntryOfAnInnerNodeChangesNothing) {
  FakeIndexFile file;
  DiskKeyColumns columns = TextIndex();
  CDiskCommIndex keys(&columns);
  uint32_t block = 0;
  DiskIndexNode* node = NewNode(file, 2, &block);
  std::string m = "m";
  KeyConditionList key = TextKey(m, 1);
  ASSERT_EQ(keys.InsertTrunkKey(node, 0, &key, 11), kOk);
  ASSERT_EQ(keys.InsertTrunkKey(node, 1, nullptr, 12), kOk);
  // The copy covers the whole block, so it shows that the refusal comes before any byte is
  // written.
  std::vector<uint8_t> before(file.Block(block), file.Block(block) + node->BlockSize);
  EXPECT_EQ(keys.DeleteKeyFromNode(node, 1, 50, 1), kBtreeKeyOffsetError);
  EXPECT_EQ(std::memcmp(before.data(), file.Block(block), before.size()), 0);
  ASSERT_EQ(keys.DeleteKeyFromNode(node, 0, 50, 1), kOk);
  ASSERT_EQ(node->NewKeyCount, 1);
  uint16_t offset;
  uint32_t child;
  // An inner entry is a 2-byte record offset followed by a 4-byte child block. What remains is the
  // entry for child 12, moved to the front.
  std::memcpy(&offset, node->Entry(0), 2);
  std::memcpy(&child, node->Entry(0) + 2, 4);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(child, 12u);
}

TEST(DiskCommIndex, NeighboursUsingSixtyPercentTogetherStayApart) {
  FakeIndexFile file;
  DiskKeyColumns columns = TextIndex();
  CDiskCommIndex keys(&columns);
  uint32_t a = 0;
  uint32_t b = 0;
  DiskIndexNode* left = NewNode(file, kLeafLevel, &a);
  DiskIndexNode* right = NewNode(file, kLeafLevel, &b);
  int32_t limit = static_cast<int32_t>(0.6 * left->BlockSize);
  int32_t n = 0;
  // Counts everything behind the node's head that is not free: the entries and the records,
  // including records of deleted keys.
  auto used = [](const DiskIndexNode* x) { return x->BlockSize - x->KeyArrayOffset - DiskFreeSpace(x); };
  while (used(left) + used(right) < limit) {
    DiskIndexNode* target = n % 2 == 0 ? left : right;
    ASSERT_TRUE(CanMergeDiskNodes(left, right));
    // Even numbers go left as they are and odd ones go right with 100000 added, so every left key
    // sorts below every right key, as it must for neighbours. Both numbers still have six digits.
    ASSERT_EQ(keys.InsertLeafKey(target, target->NewKeyCount, TextKey(Padded(n % 2 == 0 ? n : 100000 + n), n)), kOk);
    ++n;
  }
  EXPECT_FALSE(CanMergeDiskNodes(left, right));
  // Below the limit the left node's keys end up in front of the right's.
  ASSERT_EQ(keys.DeleteKeyFromNode(left, 0, 50, 1), kOk);
  // The delete alone frees nothing, because the record still counts as used. Only this purge, with
  // a stamp above the delete's 50, brings the pair below the limit again.
  ASSERT_EQ(keys.PurgeOldKeyArea(left, 51), kOk);
  ASSERT_TRUE(CanMergeDiskNodes(left, right));
  std::vector<std::string> expected = NewArea(keys, left);
  for (const std::string& text : NewArea(keys, right)) expected.push_back(text);
  // The right node is the one that survives; the left node's keys are put in front of its own.
  ASSERT_EQ(keys.MergeNode(left, right), kOk);
  EXPECT_EQ(NewArea(keys, right), expected);
  EXPECT_TRUE(IsDiskNodeHalfEmpty(NewNode(file, kLeafLevel, &a)));
}

// A stand-in whose node blocks can be replaced while a split waits for
// its new block.
class ReplacingIndexFile : public IIndexNodeFile {
 public:
  // Pinning the victim gives it back its own block number, as a fresh load from disk would, so a
  // second attempt starts from a valid block.
  int32_t PinNode(uint32_t block, uint8_t load_mode, NodeGuard& guard) override {
    if (block == victim) AsDiskNode(inner.Block(victim))->BlockNumber = victim;
    return inner.PinNode(block, load_mode, guard);
  }
  void UnpinNode(NodeGuard& guard) override { inner.UnpinNode(guard); }
  int32_t AllocBlock(uint32_t index_id, uint8_t level, uint32_t* block) override {
    // The swap happens inside the allocation, after the caller has pinned its node and before it
    // gets the new block. The caller can notice it only by checking the block number again
    // afterwards. Each swap uses up one replacement, and a victim of 0 turns the swapping off.
    if (replacements > 0 && victim != 0) {
      --replacements;
      AsDiskNode(inner.Block(victim))->BlockNumber = 0xDEAD;
    }
    return inner.AllocBlock(index_id, level, block);
  }
  int32_t FreeBlock(uint32_t index_id, uint32_t block) override { return inner.FreeBlock(index_id, block); }
  uint32_t GetRootBlock(uint32_t index_id) override { return inner.GetRootBlock(index_id); }
  int32_t SetRootBlock(uint32_t index_id, uint32_t block) override { return inner.SetRootBlock(index_id, block); }
  int32_t DropRootBlock(uint32_t index_id) override { return inner.DropRootBlock(index_id); }
  void AddModifiedBlock(uint8_t file_number, uint32_t block) override { inner.AddModifiedBlock(file_number, block); }
  int32_t BlockSize() const override { return inner.BlockSize(); }

  // Tests reach through to this file to build and inspect nodes without the swap or the repair in
  // PinNode.
  FakeIndexFile inner;
  uint32_t victim = 0;
  int32_t replacements = 0;
};

class CodeRing : public TraceRing {
 public:
  // Takes every message and keeps only the codes, so a test can tell exactly which messages were
  // written and that there were no others.
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char*) override { codes.push_back(code); }
  std::vector<MessageCode> codes;
};

// With one replacement the second attempt succeeds; with two the split gives up with kCacheExpired
// and writes one message.
TEST(DiskCommIndex, AReplacedCacheBlockIsRetriedOnce) {
  for (int32_t replacements : {1, 2}) {
    ReplacingIndexFile file;
    DiskKeyColumns columns = TextIndex();
    CDiskCommIndex keys(&columns);
    uint32_t block = 0;
    DiskIndexNode* node = NewNode(file.inner, kLeafLevel, &block);
    int32_t next = FillLeaf(keys, node, 1);
    std::vector<uint8_t> before(file.inner.Block(block), file.inner.Block(block) + node->BlockSize);
    uint32_t live = file.inner.LiveBlocks();
    // Set only after the leaf has been filled and copied, so the swaps can hit nothing but the
    // split.
    file.victim = block;
    file.replacements = replacements;
    CodeRing ring;
    InstallTraceRing(&ring);
    NodeGuard guard;
    ASSERT_EQ(guard.Pin(&file, block, kLeafLevel), kOk);
    uint32_t right_block = 0;
    std::string text = Padded(next);
    KeyConditionList key = TextKey(text, next);
    int32_t code = keys.SplitAndInsert(&file, kIndex, guard, block, node->NewKeyCount, &key, 0, &right_block);
    guard.Release();
    // The ring is a local of this iteration, so it is taken out before it goes out of scope.
    InstallTraceRing(nullptr);
    if (replacements == 1) {
      EXPECT_EQ(code, kOk);
      // Exactly one block more: the one allocated in the abandoned attempt was freed or used
      // again, not leaked.
      EXPECT_EQ(file.inner.LiveBlocks(), live + 1);
      EXPECT_TRUE(ring.codes.empty());
    } else {
      EXPECT_EQ(code, kCacheExpired);
      EXPECT_EQ(file.inner.LiveBlocks(), live);
      EXPECT_EQ(ring.codes, std::vector<MessageCode>{133001001});
      // The last swap left a foreign block number in the node. With that put back, the block must
      // equal its copy byte for byte, so the failed split changed no key, link or count.
      AsDiskNode(file.inner.Block(block))->BlockNumber = block;
      EXPECT_EQ(std::memcmp(before.data(), file.inner.Block(block), before.size()), 0);
    }
    EXPECT_EQ(file.inner.PinsHeld(), 0);
  }
}

TEST(DiskCommIndex, IsNullAndLikePrefixScanTests) {
  FakeIndexFile file;
  constexpr TextOrder kFolded = TextOrder::kCollation;
  DiskKeyColumns columns =
      Columns({{ValueType::Varchar, kFolded}, {ValueType::Varchar, kFolded}, {ValueType::Bigint, kFolded}});
  CDiskCommIndex keys(&columns);
  uint32_t block = 0;
  DiskIndexNode* node = NewNode(file, kLeafLevel, &block);
  ASSERT_EQ(keys.InsertLeafKey(node, 0, RowKey({Text("ab"), Text("x")}, 1)), kOk);
  ASSERT_EQ(keys.InsertLeafKey(node, 1, RowKey({Text("abc"), NullCell()}, 2)), kOk);
  auto check = [&](const KeyConditionList& list, int32_t entry, int32_t last_position, bool* go_on, bool* match) {
    ASSERT_EQ(keys.CheckRangeKey(list, node, node->Entry(entry), last_position, go_on, match), kOk);
  };
  KeyConditionList is_null;
  is_null.count = 2;
  is_null.items[0].kind = kKindEqual;
  is_null.items[0].low = Text("ab");
  is_null.items[1].kind = kKindIsNull;
  // Both flags start as true, so the false results below can only come from the call.
  bool go_on = true;
  bool match = true;
  check(is_null, 0, 0, &go_on, &match);  // IS NULL beyond the last position still ends
  EXPECT_FALSE(match);
  EXPECT_FALSE(go_on);

  // Without more pattern behind the prefix only the text itself matches: "abc" fails "ab", yet the
  // scan goes on because the prefix still fits. With more pattern, "abc" passes as a candidate,
  // and "AB" does too under the collation. A key that lacks the prefix, as "abc" does for "ac",
  // ends the scan.
  struct Case {
    const char* prefix;
    bool continues;
    int32_t entry;
    bool match;
    bool go_on;
  } cases[] = {{"ab", false, 0, true, true}, {"ab", false, 1, false, true}, {"ab", true, 1, true, true},
               {"AB", true, 1, true, true}, {"ac", true, 1, false, false}};
  for (const Case& c : cases) {
    KeyConditionList like;
    like.count = 1;
    like.items[0].kind = kKindLikePrefix;
    like.items[0].low = Text(c.prefix);
    like.items[0].pattern_continues = c.continues;
    check(like, c.entry, 0, &go_on, &match);
    EXPECT_EQ(match, c.match) << c.prefix << " " << c.entry;
    EXPECT_EQ(go_on, c.go_on) << c.prefix << " " << c.entry;
  }
}

}  // namespace
}  // namespace trelun
