// Ownership rules of value cells. Run under AddressSanitizer, a buffer freed
// twice, leaked or read after release fails these tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

using testing::HeapText;
using testing::OwnedTextCell;

// A pool for the tests: hands out separate blocks up to a byte budget and
// frees them all at the end, as the arena pools do.
class TestPool {
 public:
  // A budget of 0 refuses every request of at least one byte, which is how the tests bring about a
  // lack of memory.
  explicit TestPool(size_t budget = 1 << 20) : budget_(budget) {}
  void* Alloc(size_t n) {
    if (n > budget_) return nullptr;
    budget_ -= n;
    // A request for zero bytes still gets a block of its own, so a null result can only mean that
    // the budget is used up.
    blocks_.push_back(std::make_unique<char[]>(n == 0 ? 1 : n));
    return blocks_.back().get();
  }
  // Counts the requests that were granted, so a test can tell a reused buffer from a new one.
  size_t allocations() const { return blocks_.size(); }

 private:
  size_t budget_;
  // Each block is a separate heap allocation. Growing the vector moves the owning pointers but not
  // the blocks handed out, and AddressSanitizer sees an overrun of any single block.
  std::vector<std::unique_ptr<char[]>> blocks_;
};

// Goes by length and not by the NUL, so a text cell's string includes the NUL that its length
// counts. Compare with std::string("ab", 3), not with "ab".
std::string TextOf(const ValueCell& cell) { return std::string(cell.Text(), cell.length); }

TEST(ValueCellLayout, DecimalLimbsOverlayPayloadLengthAndCapacity) {
  // Limb 0 shares its bytes with the payload, limb 2 with length and limb 3 with capacity. Writing
  // a decimal therefore overwrites these fields, and they mean nothing as a text's length or
  // capacity while the cell holds one.
  ValueCell cell{};
  cell.SetLimb(0, 1);
  cell.SetLimb(2, 3);
  cell.SetLimb(3, 4);
  EXPECT_EQ(cell.Int(), 1);
  EXPECT_EQ(cell.length, 3u);
  EXPECT_EQ(cell.capacity, 4u);
  // Cells sit at a 28-byte stride: the payload of the second one is only
  // 4-byte aligned and is still read and written safely.
  ValueCell pair[2] = {};
  pair[1].StoreDouble(2.5);
  EXPECT_EQ(pair[1].Double(), 2.5);
  EXPECT_EQ(reinterpret_cast<char*>(&pair[1]) - reinterpret_cast<char*>(&pair[0]), 28);
}

TEST(ValueCellOwnership, SettersReleaseOwnedText) {
  ValueCell cell = OwnedTextCell("abc");
  EXPECT_TRUE(cell.OwnsBuffer());
  SetValueInt(cell, 7);
  EXPECT_EQ(cell.type, ValueType::Int);
  EXPECT_EQ(cell.Int(), 7);
  // The owner mark has to go along with the buffer, or a later release would free the same memory
  // again.
  EXPECT_EQ(cell.owner, 0);

  // Each setter runs on a cell that owns text. No assertion sees a buffer that was not released;
  // the leak check does. The text setter takes over a new heap buffer, and its length of 4 counts
  // the NUL.
  const std::pair<const char*, void (*)(ValueCell&)> setters[] = {
      {"bigint", [](ValueCell& c) { SetValueBigint(c, 1); }},
      {"double", [](ValueCell& c) { c.SetDouble(1.5, ValueType::Double); }},
      {"int8", [](ValueCell& c) { c.SetIntFrom8(-3); }},
      {"flagged", [](ValueCell& c) { c.SetBigintFlagged(~uint64_t{0}); }},
      {"date", [](ValueCell& c) { c.SetDate(DateParts{2, 1, 2020}); }},
      {"time", [](ValueCell& c) { c.SetTime(TimeParts{0, 30, 12, 0}); }},
      {"ref", [](ValueCell& c) { c.SetStringRef("xy", 3, 9); }},
      {"blob", [](ValueCell& c) { SetBlobValue(c, "z", 1); }},
      {"text", [](ValueCell& c) { SetTextValue(c, HeapText("new"), 4); }},
      {"null", [](ValueCell& c) { SetValueNull(c); }},
  };
  for (const auto& [name, set] : setters) {
    ValueCell owned = OwnedTextCell("owned text");
    set(owned);
    EXPECT_NE(owned.type, ValueType::None) << name;
    owned.ReleaseBuffer();  // frees only what the setter left owned
  }
  ValueCell flagged{};
  flagged.SetBigintFlagged(~uint64_t{0});
  EXPECT_EQ(flagged.sign, 255);
  ValueCell small{};
  // Both setters widen to the INT payload: the 16-bit -2 keeps its sign, and the unsigned 200 must
  // not turn into -56.
  small.SetIntFrom16(-2);
  EXPECT_EQ(small.Int(), -2);
  small.SetIntFromUint8(200);
  EXPECT_EQ(small.Int(), 200);
}

TEST(ValueCellOwnership, NullAndClear) {
  ValueCell cell{};
  SetValueNull(cell);
  EXPECT_EQ(cell.type, ValueType::Null);
  // Setting NULL twice must not change a single byte, which is why the whole cell is compared and
  // not just its type.
  ValueCell before = cell;
  SetValueNull(cell);
  EXPECT_EQ(std::memcmp(&before, &cell, sizeof cell), 0);

  cell = OwnedTextCell("abc");
  SetValueNull(cell);
  EXPECT_EQ(cell.type, ValueType::Null);
  EXPECT_EQ(cell.length, 0u);
  EXPECT_EQ(cell.Text(), nullptr);

  ValueCell decimal = testing::DecimalCell("1.5");
  decimal.SetPrecision(10);
  // Clear resets the precision along with the type, so the next value does not inherit it.
  decimal.Clear();
  EXPECT_EQ(decimal.type, ValueType::None);
  EXPECT_EQ(decimal.Precision(), 0);

  static const char kBorrowed[] = "borrowed";
  ValueCell borrowed{};
  borrowed.SetStringRef(kBorrowed, sizeof kBorrowed, 0);
  // The text is static storage and must not be freed. Clear only drops the pointer, because
  // SetStringRef left the cell without ownership.
  borrowed.Clear();
  EXPECT_EQ(borrowed.type, ValueType::None);
  EXPECT_EQ(borrowed.length, 0u);
  EXPECT_EQ(borrowed.Text(), nullptr);

  ValueCell null_text{};
  // A null pointer makes the value NULL, whatever length comes with it.
  SetTextValue(null_text, nullptr, 5);
  EXPECT_EQ(null_text.type, ValueType::Null);
}

TEST(ValueCellOwnership, ReleaseBufferKeepsTypeAndLength) {
  ValueCell cell = OwnedTextCell("abc");
  // Type and length still describe a text of 4 bytes although the pointer is now null, so set a
  // new value before reading the cell as text.
  cell.ReleaseBuffer();
  EXPECT_EQ(cell.type, ValueType::Varchar);
  EXPECT_EQ(cell.length, 4u);
  EXPECT_EQ(cell.Text(), nullptr);
  cell.ReleaseBuffer();  // nothing owned any more

  ValueCell pair[2] = {OwnedTextCell("a"), OwnedTextCell("b")};
  ReleaseValuePair(pair);
  EXPECT_EQ(pair[0].owner, 0);
  EXPECT_EQ(pair[1].owner, 0);
}

TEST(ValueCellCopies, CopyValueTakesOwnedTextFromThePool) {
  TestPool pool;
  ValueCell source = OwnedTextCell("pooled");
  source.collation = kCollationBinary;
  ValueCell copy = OwnedTextCell("old owned text");  // released by the copy
  // Owned text is copied into pool memory and the copy is marked as not owning it. The copy thus
  // needs no release of its own, but it must not outlive the pool.
  CopyValue(copy, pool, source);
  EXPECT_EQ(copy.type, ValueType::Varchar);
  EXPECT_EQ(copy.owner, 0);
  EXPECT_NE(copy.Text(), source.Text());
  EXPECT_EQ(TextOf(copy), TextOf(source));
  EXPECT_EQ(copy.collation, kCollationBinary);
  EXPECT_EQ(pool.allocations(), 1u);
  // Clearing the source first shows that the copy does not share its buffer. The 7 bytes compared
  // are six letters and the NUL.
  source.Clear();
  EXPECT_EQ(TextOf(copy), std::string("pooled", 7));  // lives as long as the pool

  static const char kBorrowed[] = "shared";
  ValueCell borrowed{};
  borrowed.SetStringRef(kBorrowed, sizeof kBorrowed, 0);
  // Text that the source only borrows is passed on by pointer, so the pool count stays at 1 and
  // the copy depends on the original storage.
  CopyValue(copy, pool, borrowed);
  EXPECT_EQ(copy.Text(), kBorrowed);
  EXPECT_EQ(pool.allocations(), 1u);

  // CopyValue does not carry these types over: the destination ends up as None, and the text it
  // owned is still released.
  for (ValueType column_only : {ValueType::Char, ValueType::Clob, ValueType::TinyInt, ValueType::Enum}) {
    ValueCell odd{};
    odd.type = column_only;
    ValueCell destination = OwnedTextCell("x");
    CopyValue(destination, pool, odd);
    EXPECT_EQ(destination.type, ValueType::None);
  }

  ValueCell self = OwnedTextCell("self");
  // Source and destination are the same cell here, so releasing the destination first would
  // destroy the text about to be copied.
  CopyValue(self, pool, self);
  DuplicateValue(self, self);
  EXPECT_STREQ(self.Text(), "self");
  self.Clear();

  TestPool empty(0);
  ValueCell text = OwnedTextCell("no room");
  // CopyValue's result is not checked here: when the pool is exhausted, the destination becomes
  // NULL and does not keep its previous text.
  CopyValue(copy, empty, text);
  EXPECT_EQ(copy.type, ValueType::Null);
  text.Clear();
}

TEST(ValueCellCopies, ArenaPoolCopiesDieWithThePool) {
  CTrelunBufferPoolEx pool;
  ValueCell source = OwnedTextCell("arena copy");
  ValueCell copy{};
  CopyValue(copy, pool, source);
  EXPECT_EQ(copy.owner, 0);
  EXPECT_STREQ(copy.Text(), "arena copy");
  ValueCell variable{};
  EXPECT_EQ(AssignValueBuffered(variable, pool, source), kOk);
  EXPECT_STREQ(variable.Text(), "arena copy");
  source.Clear();
  copy.Clear();  // releases nothing: the pool owns the copy
  variable.Clear();
}

TEST(ValueCellCopies, CopyValueCarriesEnumMarkAndDecimal) {
  TestPool pool;
  int column = 0;
  ValueCell marked{};
  SetValueInt(marked, 3);
  // On an INT cell owner holds a mark and no ownership of memory. The copy has to take over both
  // the mark and the column pointer.
  marked.owner = kEnumMark;
  marked.SetColumnInfo(&column);
  ValueCell copy{};
  CopyValue(copy, pool, marked);
  EXPECT_EQ(copy.owner, kEnumMark);
  EXPECT_EQ(copy.ColumnInfo(), &column);

  DuplicateValue(copy, marked);
  EXPECT_EQ(copy.Int(), 3);

  ValueCell decimal = testing::DecimalCell("-12.345");
  ValueCell into_text = OwnedTextCell("replaced");
  // Decimal limbs share storage with the payload, so the owned text has to be released before they
  // are written; afterwards its pointer would be lost.
  CopyValue(into_text, pool, decimal);
  EXPECT_EQ(testing::DecText(into_text), "-12.345");
}

TEST(ValueCellCopies, DuplicateValueOwnsItsCopy) {
  ValueCell source = OwnedTextCell("duplicate me");
  ValueCell copy{};
  SetValueNull(copy);
  // Unlike CopyValue, this gives the copy a heap buffer of its own, so no pool is involved and the
  // copy must be cleared separately.
  DuplicateValue(copy, source);
  EXPECT_TRUE(copy.OwnsBuffer());
  EXPECT_NE(copy.Text(), source.Text());
  source.Clear();
  EXPECT_STREQ(copy.Text(), "duplicate me");
  copy.Clear();

  // A length shorter than the buffer: the copy holds exactly the length and
  // a NUL; nothing past the length is read.
  char* partial = static_cast<char*>(std::malloc(3));
  // The three letters fill the allocation and leave no room for a NUL, so a copy guided by strlen
  // would read past its end.
  std::memcpy(partial, "abc", 3);
  SetTextValue(source, partial, 2);
  DuplicateValue(copy, source);
  EXPECT_STREQ(copy.Text(), "ab");
  source.Clear();
  copy.Clear();

  // The zero in the middle would end a C string early, so the bytes are compared with memcmp.
  static const unsigned char kBytes[] = {1, 0, 2};
  ValueCell blob{};
  SetBlobValue(blob, kBytes, 3);
  DuplicateValue(copy, blob);
  EXPECT_EQ(copy.Text(), reinterpret_cast<const char*>(kBytes));  // borrowed stays borrowed
  EXPECT_EQ(copy.owner, 0);
  char* owned_bytes = static_cast<char*>(std::malloc(3));
  std::memcpy(owned_bytes, kBytes, 3);
  // Turns the borrowing blob into an owning one by hand. The owner mark may be set only together
  // with a heap pointer, because Clear later frees what is stored; the length of 3 still applies.
  blob.owner = kOwnsBuffer;
  blob.StoreText(owned_bytes);
  DuplicateValue(copy, blob);
  EXPECT_TRUE(copy.OwnsBuffer());
  EXPECT_EQ(std::memcmp(copy.Text(), kBytes, 3), 0);
  blob.Clear();
  copy.Clear();
}

TEST(ValueCellCopies, AssignValueBufferedReusesItsBuffer) {
  TestPool pool;
  ValueCell variable{};
  ValueCell first = OwnedTextCell("first");
  // The first text takes 6 bytes with its NUL, yet a buffer of the full kept size is allocated,
  // and capacity records it. That lets the next text go into the same memory, as the unchanged
  // pointer and allocation count show.
  ASSERT_EQ(AssignValueBuffered(variable, pool, first), kOk);
  const char* buffer = variable.Text();
  EXPECT_EQ(variable.capacity, kKeptBufferSize);
  ValueCell second = OwnedTextCell("second");
  ASSERT_EQ(AssignValueBuffered(variable, pool, second), kOk);
  EXPECT_EQ(variable.Text(), buffer);
  EXPECT_EQ(pool.allocations(), 1u);

  ValueCell number{};
  SetValueInt(number, 5);
  // A value that is not text ends the reuse: capacity falls to 0, which says that no buffer is
  // kept, so the following text has to allocate.
  ASSERT_EQ(AssignValueBuffered(variable, pool, number), kOk);
  EXPECT_EQ(variable.capacity, 0u);
  ASSERT_EQ(AssignValueBuffered(variable, pool, second), kOk);
  EXPECT_EQ(pool.allocations(), 2u);  // a fresh buffer after the INT
  EXPECT_EQ(TextOf(variable), TextOf(second));

  // A text longer than the kept buffer gets a buffer of its own size.
  std::string long_text(300, 'x');
  ValueCell long_value = OwnedTextCell(long_text.c_str());
  ASSERT_EQ(AssignValueBuffered(variable, pool, long_value), kOk);
  // The length is 301, for 300 letters and the NUL, and capacity matches it exactly.
  EXPECT_EQ(variable.capacity, long_value.length);
  EXPECT_EQ(TextOf(variable), TextOf(long_value));

  ValueCell bytes{};
  SetBlobValue(bytes, "\1\2", 2);
  ASSERT_EQ(AssignValueBuffered(variable, pool, bytes), kOk);
  EXPECT_EQ(variable.type, ValueType::Blob);
  EXPECT_EQ(variable.owner, 0);

  TestPool empty(0);
  ValueCell untouched{};
  SetValueInt(untouched, 9);
  // On failure the destination must stay as it was, unlike CopyValue, which turns it into NULL.
  EXPECT_EQ(AssignValueBuffered(untouched, empty, first), kOutOfMemory);
  EXPECT_EQ(untouched.Int(), 9);
  first.Clear();
  second.Clear();
  long_value.Clear();
}

TEST(ValueCellCopies, CopiesDoNotInheritAKeptBuffer) {
  TestPool pool;
  ValueCell variable{};
  ValueCell short_text = OwnedTextCell("ab");
  ASSERT_EQ(AssignValueBuffered(variable, pool, short_text), kOk);
  ASSERT_EQ(variable.capacity, kKeptBufferSize);
  // A copy refers to the variable's buffer; it must not believe it keeps
  // that buffer, or assigning to the copy would overwrite the variable.
  ValueCell copy{};
  CopyValue(copy, pool, variable);
  // The variable's text belongs to the pool and not to the cell, so CopyValue treats it as
  // borrowed and shares the pointer. Resetting capacity is what keeps the two cells apart.
  EXPECT_EQ(copy.Text(), variable.Text());
  EXPECT_EQ(copy.capacity, 0u);
  std::string long_text(90, 'y');
  ValueCell long_value = OwnedTextCell(long_text.c_str());
  // If the copy had kept the capacity, this assignment could write into the shared buffer and
  // change the variable; the check of ab below would catch that.
  ASSERT_EQ(AssignValueBuffered(copy, pool, long_value), kOk);
  EXPECT_EQ(TextOf(copy), TextOf(long_value));
  EXPECT_EQ(TextOf(variable), std::string("ab", 3));
  ValueCell duplicate{};
  DuplicateValue(duplicate, variable);
  // The duplicate must drop the capacity as well, for the same reason.
  EXPECT_EQ(duplicate.capacity, 0u);
  short_text.Clear();
  long_value.Clear();
}

TEST(ValueCellCopies, PlainIntegerClearsAStaleEnumMark) {
  TestPool pool;
  int column = 0;
  ValueCell destination{};
  SetValueInt(destination, 2);
  destination.owner = kEnumMark;
  destination.SetColumnInfo(&column);
  ValueCell plain{};
  SetValueInt(plain, 9);
  // The plain source has owner 0, and that has to replace the mark left in the destination.
  // Otherwise the 9 would still pass for a value of the earlier enum column.
  CopyValue(destination, pool, plain);
  EXPECT_EQ(destination.owner, 0);
  // The same rule for the other mark and the other copy function.
  destination.owner = kSetMark;
  DuplicateValue(destination, plain);
  EXPECT_EQ(destination.owner, 0);
}

TEST(ValueCellQueries, StorageClasses) {
  EXPECT_EQ(GetTypeStorageClass(ValueType::Decimal), kStorageFixed);
  EXPECT_EQ(GetTypeStorageClass(ValueType::Clob), kStorageVariable);
  EXPECT_EQ(GetTypeStorageClass(ValueType::Null), kStorageNull);
  // Json has none of the storage classes named above, and the result is 0.
  EXPECT_EQ(GetTypeStorageClass(ValueType::Json), 0);
}

TEST(ValueCellArrays, FreeReleasesEveryOwnedText) {
  ValueArray array{};
  ASSERT_TRUE(array.Allocate(3));
  SetTextValue(array.cells[0], HeapText("a"), 2);
  SetValueInt(array.cells[1], 4);
  SetTextValue(array.cells[2], HeapText("c"), 2);
  // Releases the texts and resets the cells but keeps the array's storage, so the cells can be
  // filled again right away.
  FreeValueCellArray(array);
  EXPECT_EQ(array.cells[0].type, ValueType::None);
  SetTextValue(array.cells[2], HeapText("again"), 6);
  // Free also releases the text set just before, then drops the storage. The null pointer it
  // leaves makes a second call harmless.
  array.Free();
  EXPECT_EQ(array.cells, nullptr);
  array.Free();  // no storage any more
}

}  // namespace
}  // namespace trelun
