#pragma once
// Stored records built by the insert record builder: of any record test
// table, and of a row (c1 INT, c2 VARCHAR) of a two-column one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/tests/support/record_test_values.h"

namespace trelun::testing {

// The record of one cell per column slot of the build's table.
inline std::string BuiltRecord(RecordBuildContext& build, const ValueCell* cells) {
  CInsertRecordBuilder builder(build);
  uint32_t length = 0;
  EXPECT_EQ(builder.RecordSizeOf(cells, kHeadKindNone, &length), kOk);
  RecordDescriptor out;
  out.head_kind = kHeadKindNone;
  EXPECT_EQ(builder.BuildFromValues(cells, length, out), kOk);
  return std::string(reinterpret_cast<const char*>(out.record), out.length);
}

// c1 NULL when `number` is empty.
inline std::string IntTextRecord(RecordBuildContext& build, std::optional<int32_t> number, std::string_view name) {
  const ValueCell cells[2] = {number ? IntCell(*number) : NullCell(), TextCell(name)};
  return BuiltRecord(build, cells);
}

}  // namespace trelun::testing
