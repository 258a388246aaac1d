// A materialised join side: copies of every table's row slot per row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/middle_record_container.h"
#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

// Fills a container with 600 rows of three slots, a stored record, a row of cells and an entity,
// then changes the sources and reads rows back. Bytes and cells must still hold the old content,
// while the entity slot must hold the same pointer as before.
class MiddleRecords : public testing::ExecFixture {};

TEST_F(MiddleRecords, KeepsACopyOfEachTablesRow) {
  CMiddleRecordContainer side(3);
  std::vector<uint8_t> image = {1, 2, 3, 4, 5};
  std::string text = "kept text";
  for (uint64_t r = 0; r < 600; ++r) {
    RowSlot slots[3];
    slots[0].kind = RowKind::kStoredRecord;
    slots[0].length = static_cast<int32_t>(image.size());
    slots[0].data = image.data();
    // Ids starting at 100, 200 and 300 tell the three slots of a row apart, and adding r tells the
    // rows apart.
    slots[0].data_id = 100 + r;
    slots[1] = CellRow({IntCell(static_cast<int32_t>(r)), BytesCell(ValueType::Varchar, text.data(),
                                                                    static_cast<uint32_t>(text.size()))});
    slots[1].data_id = 200 + r;
    slots[2].kind = RowKind::kEntity;
    slots[2].entity = &text;
    slots[2].data_id = 300 + r;
    ASSERT_EQ(side.AddRowFromSlots(slots), 0);
  }
  // The sources change after the rows went in: the copies do not.
  image.assign(image.size(), 0);
  text.assign(text.size(), 'X');
  ASSERT_EQ(side.GetRecordCount(), 600u);
  // The step of 599 visits just the first row, 0, and the last, 599.
  for (uint32_t r = 0; r < 600; r += 599) {
    const RowSlot* row = side.StoredRow(r);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0].data_id, 100u + r);
    EXPECT_EQ(row[1].data_id, 200u + r);
    EXPECT_EQ(row[2].data_id, 300u + r);
    // The length is asserted first because memcmp below reads five bytes.
    ASSERT_EQ(row[0].length, 5);
    EXPECT_EQ(std::memcmp(row[0].data, "\1\2\3\4\5", 5), 0);
    // In a row of cells the data begins with an int32_t, and the cells follow it.
    const auto* cells = reinterpret_cast<const ValueCell*>(static_cast<const uint8_t*>(row[1].data) + sizeof(int32_t));
    EXPECT_EQ(cells[0].Int(), static_cast<int32_t>(r));
    EXPECT_EQ(std::string(cells[1].Text(), cells[1].length), "kept text");
    EXPECT_EQ(row[2].entity, &text);
  }
  // Rows count from 0, so 600 is the first index past the end and gives null.
  EXPECT_EQ(side.StoredRow(600), nullptr);
  EXPECT_EQ(side.AddDataID(1), 1);
}

}  // namespace
}  // namespace trelun
