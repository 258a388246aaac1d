// What the redo reader takes from the system file: the group count and
// size parameters, the database id, the open group and the checkpoint;
// figures that cannot describe a redo ring are refused.
#include <gtest/gtest.h>

#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_image.h"
#include "server/storage/transaction/redo_parse.h"

namespace trelun {
namespace {

TEST(RedoReadSetupOfSystemFile, TakesTheFiguresAndRefusesOnesThatCannotDescribeARing) {
  struct Case {
    const char* name;
    int32_t count;
    int32_t size;
    uint8_t open_group;
    int32_t result;
    int32_t kept_count;
  };
  const Case cases[] = {
      {"usable", 5, 1 << 20, 4, kOk, 5},
      {"too many groups are clamped", 100, 1 << 20, 7, kOk, 64},
      {"too few groups are clamped", 1, 1 << 20, 2, kOk, 3},
      {"no groups", 0, 1 << 20, 0, kBadArgument, 0},
      {"groups too small for one entry", 5, 60, 0, kBadArgument, 0},
      {"open group beyond the count", 5, 1 << 20, 5, kBadArgument, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(static_cast<size_t>(kSystemFirstBlockOffset));
    SystemFileImage image(bytes.data(), bytes.size());
    WriteSystemFileGeometry(image, static_cast<int64_t>(bytes.size()), 1);
    ASSERT_EQ(WriteSystemParameter(image, 20, c.count, 1), kOk);
    ASSERT_EQ(WriteSystemParameter(image, 21, c.size, 1), kOk);
    LAYOUT_STORE(bytes.data(), SystemFileHeader, database_id, uint16_t{9});
    LAYOUT_STORE(bytes.data(), SystemFileHeader, redo_group, c.open_group);
    LAYOUT_STORE(bytes.data(), SystemFileHeader, checkpoint_timestamp, int64_t{1234});
    RedoReadSetup setup;
    EXPECT_EQ(ReadRedoReadSetup(image, &setup), c.result);
    if (c.result != kOk) continue;
    EXPECT_EQ(setup.group_count, c.kept_count);
    EXPECT_EQ(setup.group_size, c.size);
    EXPECT_EQ(setup.database_id, 9);
    EXPECT_EQ(setup.open_group, c.open_group);
    EXPECT_EQ(setup.checkpoint_stamp, 1234);
  }
  RedoReadSetup setup;
  EXPECT_EQ(ReadRedoReadSetup(SystemFileImage(nullptr, 0), &setup), kNullArgument);
}

}  // namespace
}  // namespace trelun
