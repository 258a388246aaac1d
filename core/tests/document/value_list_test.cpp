/*
 * Puts a text and a value list into one document and checks that ConvertValueOffset2Addr turns the
 * offsets kept in the cells' capacity into pointers. Only text and blob cells that carry an offset
 * may change.
 */
#include "core/document/value_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/document/base_bson.h"

namespace trelun {
namespace {

TEST(ValueListTest, TextCellsGetPointersIntoTheDocument) {
  CBaseBson doc;
  uint32_t text_offset = 0;
  uint8_t* text = nullptr;
  ASSERT_EQ(doc.AllocBuffer(16, text_offset, text), kOk);
  text = nullptr;
  ASSERT_EQ(doc.AllocBuffer(16, text_offset, text), kOk);  // offset 0 is the head record
  std::memcpy(text, "hello", 6);
  uint32_t list_offset = 0;
  uint8_t* list_bytes = nullptr;
  ASSERT_EQ(doc.AllocBuffer(DocumentValueList::SizeFor(4), list_offset, list_bytes), kOk);
  auto& list = *reinterpret_cast<DocumentValueList*>(list_bytes);
  list.count = 4;
  ValueCell* cells = list.Cells();
  const char* const untouched = "kept";
  cells[0].type = ValueType::Varchar;
  cells[0].capacity = text_offset;
  cells[1].type = ValueType::Blob;
  cells[1].capacity = text_offset;
  cells[2].type = ValueType::Varchar;  // no offset: a pointer of its own
  cells[2].StoreText(untouched);
  cells[3].type = ValueType::Int;      // not text: bytes 20-23 mean nothing here
  cells[3].capacity = text_offset;
  cells[3].StoreInt(9);

  ConvertValueOffset2Addr(list, doc);
  EXPECT_STREQ(cells[0].Text(), "hello");
  // Comparing addresses rather than content shows that the cell points into the document and not
  // at a copy.
  EXPECT_EQ(cells[1].Text(), reinterpret_cast<const char*>(text));
  EXPECT_EQ(cells[2].Text(), untouched);
  EXPECT_EQ(cells[3].Int(), 9);

  // The cell still holds the pointer from the first conversion, so the null below shows that a bad
  // offset replaces it instead of leaving it stale.
  cells[0].capacity = 0xFFFFFF00u;  // outside the document
  ConvertValueOffset2Addr(list, doc);
  EXPECT_EQ(cells[0].Text(), nullptr);
}

}  // namespace
}  // namespace trelun
