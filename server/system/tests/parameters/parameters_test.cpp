/*
 * Checks reading and writing of numbered system parameters, which are 32-bit integers in the
 * system file's header. The fixture builds that header in plain memory, so the tests can compare
 * what the functions report with the bytes themselves. Refused numbers and a missing header are
 * told apart by result and by log code, and a write must also maintain the header's change stamp
 * and flag. The last tests cover the table of names and a manager that was never attached.
 */
#include "server/system/system_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/storage_objects.h"

namespace trelun {
namespace {

using testing::LogCapture;

class ParametersTest : public ::testing::Test {
 protected:
  // The image refers to the vector's storage, so it is made once the header bytes are in place,
  // and bytes_ must not be resized afterwards.
  ParametersTest() : bytes_(formats::testing::kSharedSystemFileSize) {
    const auto header = formats::testing::NewSharedSystemFileHeader(false);
    std::memcpy(bytes_.data(), header.data(), header.size());
    image_ = SystemFileImage(bytes_.data(), bytes_.size());
  }
  uint8_t* header() { return bytes_.data(); }

  LogCapture log_;
  std::vector<uint8_t> bytes_;
  SystemFileImage image_;
};

TEST_F(ParametersTest, ParameterNIsTheIntegerAt966Plus4N) {
  const int32_t stored = 0x12345678;
  // 966 + 4 * 59 = 1202. That offset is not a multiple of 4, hence memcpy instead of an int32_t
  // pointer.
  std::memcpy(header() + 1202, &stored, sizeof stored);
  EXPECT_EQ(ReadParameterValue(&image_, 59), stored);
  ASSERT_EQ(WriteParameterValue(&image_, 1, 1, -5), kOk);
  int32_t first = 0;
  std::memcpy(&first, header() + 970, sizeof first);
  EXPECT_EQ(first, -5);
  EXPECT_EQ(log_.Total(), 0u);
}

TEST_F(ParametersTest, NumbersOutsideTheTableAndMissingHeaderAreRefused) {
  struct Case {
    bool attached;
    int32_t n;
    int32_t write_result;
    MessageCode read_code, write_code;
  };
  // 0 and 60 lie just outside the valid range of 1 to 59. The missing header is tried with the
  // valid number 6, so that its codes can come only from the header.
  const Case cases[] = {
      {true, 0, kInvalidSystemParameterName, 100131002, 100060002},
      {true, 60, kInvalidSystemParameterName, 100131002, 100060002},
      {true, -1, kInvalidSystemParameterName, 100131002, 100060002},
      {false, 6, kSystemParametersUnavailable, 100131001, 100060001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // A capture for each case, so that the counts below start from zero.
    LogCapture log;
    const SystemFileImage* image = c.attached ? &image_ : nullptr;
    EXPECT_EQ(ReadParameterValue(image, c.n), 0);
    EXPECT_EQ(WriteParameterValue(image, 1, c.n, 9), c.write_result);
    EXPECT_EQ(log.Count(c.read_code), 1);
    EXPECT_EQ(log.Count(c.write_code), 1);
  }
}

TEST_F(ParametersTest, WriteRaisesTheStampAndSetsTheChangedFlag) {
  LAYOUT_STORE(header(), SystemFileHeader, last_change, int64_t{10});
  LAYOUT_STORE(header(), SystemFileHeader, changed, uint8_t{0});
  // Stamp 20 is above the stored 10 and replaces it. The later write with stamp 5 succeeds as well
  // but leaves 20 in place.
  ASSERT_EQ(WriteParameterValue(&image_, 20, 40, 33), kOk);
  EXPECT_EQ(ReadParameterValue(&image_, 40), 33);
  EXPECT_EQ(LAYOUT_LOAD(header(), SystemFileHeader, last_change), 20);
  EXPECT_EQ(LAYOUT_LOAD(header(), SystemFileHeader, changed), 1);
  ASSERT_EQ(WriteParameterValue(&image_, 5, 40, 34), kOk);
  EXPECT_EQ(LAYOUT_LOAD(header(), SystemFileHeader, last_change), 20);  // never lowered
}

TEST(ParameterNamesTest, NamesTurnBackIntoNumbersExactly) {
  struct Case {
    const char* name;
    int32_t number;
  };
  const Case cases[] = {
      {"SERVICE_PROCESSES", 1},   {"service_processes", 0},     {"SERVER_TRACE_LEVEL", 6},
      {"TRELUN_DEVELOP_MODE", 59}, {"TRELUN_DEVELOP_MODE ", 0}, {"", 0},
  };
  // Case and a trailing blank both count as differences, and 0 is the answer for an unknown name.
  for (const Case& c : cases) EXPECT_EQ(GetParameterNumber(c.name), c.number) << c.name;
  // The round trip also proves the names distinct, since a name used twice could give back only
  // one of its numbers.
  for (int32_t n = 1; n <= kSystemParameterCount; ++n) EXPECT_EQ(GetParameterNumber(ParameterName(n)), n);
  EXPECT_EQ(ParameterName(0), nullptr);
  EXPECT_EQ(ParameterName(60), nullptr);
}

TEST(ParameterManageTest, UnattachedManagerAnswersNotAttached) {
  LogCapture log;
  CSystemManage manage;
  EXPECT_EQ(manage.GetParameterValue(kParamTraceLevel), 0);
  EXPECT_EQ(manage.SetParameterValue(1, kParamTraceLevel, 3), kSystemParametersUnavailable);
  int32_t level = 0;
  EXPECT_FALSE(manage.TraceLevel(&level));
  // Still one after two reads: GetParameterValue logs the missing header, while TraceLevel returns
  // false without logging it again.
  EXPECT_EQ(log.Count(100131001), 1);
  EXPECT_EQ(log.Count(100060001), 1);
}

}  // namespace
}  // namespace trelun
