/*
 * Checks the helpers that place statement records in an arena, chain conditions and expressions,
 * and release the texts of cell arrays. Records are packed from the front without padding and
 * addressed by offset, so they are read with copies and not through typed pointers. The chain
 * helpers take the current head offset by reference and either complete the node there or put a
 * new one above it. A head of 0 means an empty chain, so the tests allocate a statement head first
 * to occupy that offset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/dcheck.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun {
namespace {

TEST(StatementRecords, ZeroedRecordsOfTheirSizesPackedOneAfterAnother) {
  std::vector<uint8_t> buffer(0x100000, 0xFF);  // the records must come back zeroed
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  const StatementRecord records[] = {
      StatementRecord::kStatementHead, StatementRecord::kCreateStatement, StatementRecord::kIndexDefinition,
      StatementRecord::kExprCell,      StatementRecord::kValueCell,       StatementRecord::kCreateHead,
      StatementRecord::kListNode,      StatementRecord::kAlterHead,
  };
  // The value of each enumerator is the record's size in bytes. The offsets become 0, 88, 105, 993
  // and so on up to a length of 2081; the odd ones show that nothing is aligned.
  const uint32_t sizes[] = {88, 17, 888, 25, 28, 423, 12, 600};
  uint32_t expected_offset = 0;
  for (size_t i = 0; i < std::size(records); ++i) {
    uint8_t* p = nullptr;
    // Starts at a wrong value so that the first expected offset, 0, must really be written.
    uint32_t offset = 99;
    ASSERT_EQ(AllocRecord(arena, records[i], p, offset), kOk);
    EXPECT_EQ(offset, expected_offset);
    EXPECT_EQ(static_cast<uint32_t>(records[i]), sizes[i]);
    EXPECT_EQ(std::vector<uint8_t>(p, p + sizes[i]), std::vector<uint8_t>(sizes[i], 0));
    expected_offset += sizes[i];
  }
  EXPECT_EQ(arena.Length(), expected_offset);
}

TEST(StatementRecords, NewDocumentBaseOffsetAndFullBuffers) {
  CBaseBson doc;
  uint8_t* p = nullptr;
  uint32_t offset = 7;
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, p, offset), kOk);
  EXPECT_EQ(offset, 0u);
  EXPECT_GE(doc.Capacity(), 0x10000u);
  // The next record lies 88 bytes into the buffer, right behind the head, and is reported as 88 -
  // 88 = 0.
  doc.SetBaseOffset(88);
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kFromItem, p, offset), kOk);
  EXPECT_EQ(offset, 0u);  // relative to the base offset
  doc.SetBaseOffset(0);

  // An attached work buffer that is full: 3 before the freeze.
  std::vector<uint8_t> buffer(0x48000 + 100);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 100), kOk);
  // Takes the remaining bytes to the last one, which is still accepted. After that even a small
  // record must be refused.
  ASSERT_EQ(AllocRecord(arena, arena.Capacity() - arena.Length(), p, offset), kOk);
  EXPECT_EQ(AllocRecord(arena, StatementRecord::kOrderItem, p, offset), kOutOfMemory);
}

TEST(StatementRecords, ConditionChainIsLeftDeep) {
  CBaseBson doc;
  uint8_t* p = nullptr;
  uint32_t offset = 0;
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, p, offset), kOk);
  uint32_t head = 0;
  // The head is passed by reference: it stays 0 here, then names the new node after the first real
  // value.
  ASSERT_EQ(AppendConditionNode(doc, 2, 0, '&', head), kOk);
  EXPECT_EQ(head, 0u);  // value 0 adds nothing
  ASSERT_EQ(AppendConditionNode(doc, 2, 100, '&', head), kOk);
  const uint32_t pair = head;
  ASSERT_EQ(AppendConditionNode(doc, 2, 200, '&', head), kOk);
  EXPECT_EQ(head, pair);  // the pair node completed in place
  // The pair is full, so a new node goes on top with the old head as its left side, and the chain
  // reads (100 & 200) | 300. The connective belongs to the node that receives its right operand.
  ASSERT_EQ(AppendConditionNode(doc, 0, 300, '|', head), kOk);
  ASSERT_NE(head, pair);
  auto top = LoadRecord<CondNodeRecord>(doc.ConvertOffset2Addr(head));
  EXPECT_EQ(top.left_kind, kOperandIsNode);
  EXPECT_EQ(top.left, pair);
  EXPECT_EQ(top.connective, '|');
  EXPECT_EQ(top.right_kind, 0);
  EXPECT_EQ(top.right, 300u);
  auto first = LoadRecord<CondNodeRecord>(doc.ConvertOffset2Addr(pair));
  EXPECT_EQ(first.left, 100u);
  EXPECT_EQ(first.right, 200u);
  EXPECT_EQ(first.right_kind, 2);
  EXPECT_EQ(first.connective, '&');

  uint32_t expr = 0;
  // The same shape for expressions: 11 and 22 share the inner node, and 33 becomes the right side
  // of the outer one.
  for (uint32_t v : {11u, 22u, 33u}) ASSERT_EQ(AppendExprOperand(doc, v, expr), kOk);
  auto outer = LoadRecord<ExprNodeRecord>(doc.ConvertOffset2Addr(expr));
  EXPECT_EQ(outer.left_kind, kOperandIsNode);
  EXPECT_EQ(outer.right, 33u);
  auto inner = LoadRecord<ExprNodeRecord>(doc.ConvertOffset2Addr(outer.left));
  EXPECT_EQ(inner.left, 11u);
  EXPECT_EQ(inner.right, 22u);
  EXPECT_EQ(inner.right_kind, kOperandIsValue);
}

TEST(StatementRecords, ReleaseCellTextsFreesOwnedVarcharTexts) {
  ValueCell cells[3] = {};
  cells[0].type = ValueType::Varchar;
  // Ownership decides what is released: this text comes from malloc and is marked as owned, while
  // the next cell keeps its zero owner and its static text.
  cells[0].owner = kOwnsBuffer;
  cells[0].StoreText(static_cast<char*>(std::malloc(8)));
  cells[1].type = ValueType::Varchar;  // borrowed text stays
  static const char kBorrowed[] = "kept";
  cells[1].StoreText(kBorrowed);
  cells[2].type = ValueType::Int;
  cells[2].StoreInt(5);
  // The layout is a 4-byte count followed at once by an 8-byte pointer. The pointer is not aligned
  // there, so both are copied in as bytes.
  uint8_t array[12];
  int32_t count = 3;
  ValueCell* pointer = cells;
  std::memcpy(array, &count, 4);
  std::memcpy(array + 4, &pointer, 8);
  ReleaseCellTexts(array);
  EXPECT_EQ(cells[0].Text(), nullptr);
  EXPECT_EQ(cells[1].Text(), kBorrowed);
  EXPECT_EQ(cells[2].Int(), 5);
  // With no cells behind it, the count of 3 must not be used.
  ValueCell* none = nullptr;
  std::memcpy(array + 4, &none, 8);
  ReleaseCellTexts(array);
}

#if TRELUN_DCHECK_IS_ON
TEST(StatementRecordsDeathTest, AChainHeadOutsideTheDocumentStops) {
  CBaseBson doc;
  uint8_t* p = nullptr;
  uint32_t offset = 0;
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, p, offset), kOk);
  // A head other than 0 is taken as an existing node, so an offset without an address has to stop
  // before the node is read.
  uint32_t head = 0x7FFF0000;
  EXPECT_DEATH((void)AppendConditionNode(doc, 2, 100, '&', head), "place != nullptr");
  EXPECT_DEATH((void)AppendExprOperand(doc, 100, head), "place != nullptr");
  EXPECT_DEATH(ReleaseCellTexts(nullptr), "array != nullptr");
}
#endif

}  // namespace
}  // namespace trelun
