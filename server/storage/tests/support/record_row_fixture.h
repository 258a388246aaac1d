#pragma once
// Row blocks whose rows are stored records of a two-column table (c1 INT,
// c2 VARCHAR), and index keys over its columns, for the checks index code
// makes against rows.
#include <optional>
#include <string>
#include <string_view>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/stored_record_key.h"
#include "server/storage/tests/support/int_text_record.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"
#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::testing {

// A key over c1, or over c1 and c2 (whose text the caller keeps alive).
struct Key {
  explicit Key(std::optional<int32_t> number) : values{number ? IntCell(*number) : NullCell()}, count(1) {}
  Key(int32_t number, std::string_view name) : values{IntCell(number), TextCell(name)}, count(2) {}
  RowKey view() const { return RowKey{columns, values, count}; }

  uint32_t columns[2] = {1, 2};
  ValueCell values[2];
  int32_t count;
};

class RecordRowFixture : public RowBlockFixture {
 protected:
  RecordRowFixture() {
    table_->m_pFieldInfo = &columns_.field(0);
    table_->m_nFieldNum = 2;
    build_.columns = columns_.columns();
    build_.buffers = &record_buffers_;
    build_.pool = &pool_;
  }
  ~RecordRowFixture() override { table_->m_pFieldInfo = nullptr; }

  // The stored record of the row (c1, c2).
  std::string Record(std::optional<int32_t> number, std::string_view name) {
    return IntTextRecord(build_, number, name);
  }

  RecordTestTable columns_{{{ValueType::Int}, {ValueType::Varchar, 255}}};
  HeapRecordBuffers record_buffers_;
  CTrelunBufferPool pool_;
  RecordBuildContext build_;
};

}  // namespace trelun::testing
